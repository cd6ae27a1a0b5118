/*
 * Turns the command line into a DemoOptions, driven by two tables that pair an option's name with
 * a pointer to the member it sets. ParseOptions starts from DefaultOptions, looks each argument up
 * in the tables and stops at the first one it cannot use, leaving a message in the result's error.
 * Usage takes the defaults it prints from DefaultOptions too, so the help text follows a changed
 * default.
 */
#include "host/demo/demo_options.h"

#include <cstring>

namespace qx::demo {

namespace {

// Both bounds are inclusive. They are long like the value ParseInt builds up, but max has to fit
// an int, because the result is narrowed to one.
struct IntOption {
    const char* name;
    int DemoOptions::*field;
    long min;
    long max;
};

// A further numeric option needs a row here and a line in Usage, which spells out some of these
// ranges by hand, such as 0 to 2000 for the bodies.
constexpr IntOption int_options[] = {
    {"--frames", &DemoOptions::frames, 1, 1000000},
    {"--bodies", &DemoOptions::bodies, 0, 2000},
    {"--workers", &DemoOptions::workers, 0, 64},
    {"--png-width", &DemoOptions::png_width, 64, 4096},
    {"--png-height", &DemoOptions::png_height, 64, 4096},
};

struct TextOption {
    const char* name;
    std::string DemoOptions::*field;
};

constexpr TextOption text_options[] = {
    {"--ogg", &DemoOptions::sound},
    {"--wav", &DemoOptions::wav},
    {"--png", &DemoOptions::png},
    {"--kinetra", &DemoOptions::kinetra},
    {"--chimewell", &DemoOptions::chimewell},
};

// Plain decimal digits (no sign, no spaces) naming a number within [min,
// max]; false for anything else. strtol alone would take leading spaces and a
// sign.
bool ParseInt(const char* text, long min, long max, int& out) {
    // Without this an empty text would skip the loop and count as 0, which is in range for
    // --bodies and --workers.
    if (!*text) return false;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // With max 2000, "20000" gets as far as 2000 and is refused at its fifth digit. No value
        // above max is ever multiplied again, so a long text cannot overflow.
        if (value > max) return false;  // also before it could overflow
    }
    // Has to wait for the last digit: with min 64, "640" passes through 6 on its way. The output
    // is written only after this test, so a refused text leaves the default in place.
    if (value < min) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

DemoOptions DefaultOptions() {
    DemoOptions options;
    // wav and png are not set here and stay empty, which turns both outputs off.
    options.sound = QX_DEMO_SOUND;
    options.kinetra = QX_KINETRA_PATH;
    options.chimewell = QX_CHIMEWELL_PATH;
    return options;
}

ParsedOptions ParseOptions(int argc, const char* const* argv) {
    ParsedOptions parsed{DefaultOptions(), {}};
    DemoOptions& options = parsed.options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Flags take no value, so they continue before the extra step at the loop's end. Help does
        // not end the parse either: a bad option after it still gives an error.
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            options.help = true;
            continue;
        }
        if (!std::strcmp(arg, "--quiet") || !std::strcmp(arg, "-q")) {
            options.quiet = true;
            continue;
        }
        // Null when the option is the last argument. Otherwise the next argument is the value
        // whatever it looks like, so "--bodies --quiet" fails as a bad number.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool known = false;
        for (const IntOption& option : int_options) {
            if (std::strcmp(arg, option.name)) continue;
            known = true;
            if (!value || !ParseInt(value, option.min, option.max, options.*option.field)) {
                // "--workers 65" gives "--workers needs a whole number from 0 to 64, not '65'";
                // with no value the message ends after the 64.
                parsed.error = std::string(option.name) + " needs a whole number from " +
                               std::to_string(option.min) + " to " + std::to_string(option.max) +
                               (value ? std::string(", not '") + value + "'" : std::string());
                return parsed;
            }
        }
        for (const TextOption& option : text_options) {
            if (std::strcmp(arg, option.name)) continue;
            known = true;
            // An empty path is refused because an empty wav or png already means that nothing is
            // written.
            if (!value || !*value) {
                parsed.error = std::string(option.name) + " needs a path";
                return parsed;
            }
            options.*option.field = value;
        }
        if (!known) {
            parsed.error = std::string("unknown option '") + arg + "'";
            return parsed;
        }
        // The loop's own increment passes the name, this one its value: for "--bodies 5 -q", i
        // goes from 1 to 3.
        ++i;  // the value
    }
    return parsed;
}

std::string Usage(const char* program) {
    const DemoOptions defaults = DefaultOptions();
    std::string text = std::string("usage: ") + program + " [options]\n";
    text +=
        "\n"
        "Loads the kinetra (physics) and chimewell (Ogg Vorbis) plug-ins, decodes a sound\n"
        "through the host file system, then drops a pile of bodies onto a triangle-mesh\n"
        "ground next to a jointed chain and a limited 6-DOF joint, and reports each\n"
        "simulated second. Exits with 0 when everything checked out, 1 when a check\n"
        "failed (a body fell through the ground, a joint came apart, a seek missed) or\n"
        "an output file could not be written whole (then nothing is left at its path),\n"
        "2 for a bad command line, 3 when a plug-in or the sound file cannot be loaded.\n"
        "\n"
        "options:\n";
    text += "  --frames N      frames to simulate at 60 Hz (default " +
            std::to_string(defaults.frames) + ")\n";
    text += "  --bodies N      bodies dropped onto the ground, 0 to 2000 (default " +
            std::to_string(defaults.bodies) + ")\n";
    text +=
        "  --workers N     scheduler worker threads, 0 runs tasks on the main thread (default " +
        std::to_string(defaults.workers) + ")\n";
    text += "  --ogg PATH      Ogg Vorbis file to decode (default " + defaults.sound + ")\n";
    text += "  --wav OUT       also write the decoded samples to OUT as a 16-bit WAV file\n";
    text +=
        "  --png OUT       switch the physics debug visuals on and write a picture of the scene's\n"
        "                  last frame, with the debug panel over it, to OUT as a PNG file\n";
    text +=
        "  --png-width N, --png-height N\n                  the picture's size in pixels, 64 to "
        "4096 (default " +
        std::to_string(defaults.png_width) + " x " + std::to_string(defaults.png_height) + ")\n";
    text += "  --kinetra PATH  the physics plug-in (default " + defaults.kinetra + ")\n";
    text += "  --chimewell PATH\n                  the audio plug-in (default " +
            defaults.chimewell + ")\n";
    text += "  -q, --quiet     print only the plug-in records, summaries and errors\n";
    text += "  -h, --help      print this text\n";
    return text;
}

}  // namespace qx::demo
