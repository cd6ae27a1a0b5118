#pragma once
// The command line of qxhost: what to simulate and which sound to decode.
#include <string>

namespace qx::demo {

struct DemoOptions {
    int frames = 1200;  // simulated at 60 Hz: twenty seconds
    int bodies = 120;   // dropped onto the ground
    int workers = 4;    // scheduler threads; 0 runs every task on the main thread
    std::string sound;  // Ogg Vorbis file to decode
    std::string wav;    // where to write the decoded samples; empty for nowhere
    std::string png;    // where to write the picture of the physics scene; empty for nowhere
    int png_width = 960;
    int png_height = 540;
    std::string kinetra;
    std::string chimewell;
    bool quiet = false;  // only the plug-in records, the summaries and errors
    bool help = false;
};

// The defaults above, with the plug-ins and the sound of the build tree.
DemoOptions DefaultOptions();

struct ParsedOptions {
    DemoOptions options;
    std::string error;  // empty when the command line was understood
};

// Reads argv[1..argc-1] over the defaults. The first unknown option, missing
// value or value out of range ends the parse with a message naming it.
ParsedOptions ParseOptions(int argc, const char* const* argv);

// The --help text.
std::string Usage(const char* program);

}  // namespace qx::demo
