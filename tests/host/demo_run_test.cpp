// The demo host run as a user runs it: a short scene and the sound fixture
// end in a passing summary, and every way of starting it wrongly ends with
// its own exit status and a message that says what was wrong.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

// The PNG reader's functions stay private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "hostile_streams.h"

namespace {

// RunQxhost fills this in. A status of -1 matches none of the exit codes the tests expect (0 to
// 3), so a crash or a failed start fails a test by itself; whatever output was written before a
// crash is still collected.
struct ProgramRun {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, with no error reported, so callers check
// the size before they index into the result. Binary mode keeps the bytes exactly as they are on
// disk.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes have left its buffer
// before a child process is started on the file. An existing file is overwritten, and a failed
// write goes unreported here.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Unique to this process: ctest runs the tests of this file side by side.
std::string TempPath(const std::string& name) {
    // The process id separates parallel test processes, and the name separates files within one
    // process. Two calls with the same name give the same path, so files that must exist together
    // need different names.
    return ::testing::TempDir() + "qxhost_" + std::to_string(getpid()) + "_" + name;
}

// Removes the file when it goes out of scope.
struct ScopedFile {
    // Takes over a path but creates nothing; the file may be written later, by the test or by the
    // child, or not at all. A failed removal is ignored for that reason. A copy of this object
    // would remove the same path too, so the tests pass the path around by reference.
    explicit ScopedFile(std::string file) : path(std::move(file)) {}
    ~ScopedFile() { std::remove(path.c_str()); }
    const std::string path;
};

// Runs qxhost with args and collects its exit status and both outputs; with
// stack_bytes, its stack is limited to that (as `ulimit -s` would).
ProgramRun RunQxhost(const std::vector<std::string>& args, rlim_t stack_bytes = 0) {
    const ScopedFile out_file(TempPath("stdout.txt"));
    const ScopedFile err_file(TempPath("stderr.txt"));
    const std::string& out_path = out_file.path;
    const std::string& err_path = err_file.path;
    std::vector<char*> argv{const_cast<char*>(QXHOST_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        const rlimit stack{stack_bytes, stack_bytes};
        if (stack_bytes != 0 && setrlimit(RLIMIT_STACK, &stack) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProgramRun run;
    int wait_status = 0;
    if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    run.out = ReadFile(out_path);
    run.err = ReadFile(err_path);
    return run;
}

std::string Describe(const ProgramRun& run) {
    return "stdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// Reads four bytes, lowest first, by starting at the highest: 80 BB 00 00 builds up 0, 0, 0xBB,
// 0xBB80, which is 48000. The cast to unsigned char matters where char is signed, because a byte
// such as 0xBB would otherwise spread its sign over the upper bits. The caller must make sure that
// at + 3 is inside the string.
std::uint32_t Le32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The same order for two bytes: 10 00 gives 16. The shift binds tighter than the |, so only the
// second byte moves up.
std::uint16_t Le16(const std::string& bytes, size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

constexpr std::int64_t fixture_frames = 480000;  // 10 s of 48 kHz stereo

TEST(DemoRun, ShortRunDecodesTheSoundWritesItAndPassesItsChecks) {
    const ScopedFile wav_file(TempPath("decoded.wav"));
    const std::string& wav = wav_file.path;
    const ProgramRun run =
        RunQxhost({"--frames", "90", "--bodies", "12", "--workers", "2", "--wav", wav});
    ASSERT_EQ(run.status, 0) << Describe(run);
    for (const char* expected : {
             "\"Bullet Dynamics\" 2.83, interface IPhysicSystemPlugin v1",
             "\"stb_vorbis\" 1.04, interface IAudioCodec v1",
             "2 channel(s), 48000 Hz, 16-bit samples",
             "duration 10.000 s: 480000 samples per channel",
             "seek to   5.000 s: first samples from 5.000 s (sample 240000), ok",
             "sound ok: 480000 samples per channel, timestamps right, 4 of 4 seeks landed",
             "12 bodies in the pile, a chain of 8 on spherical joints",
             "\n  1.00 s ",  // a line per simulated second, and one for the last frame
             "\n  1.50 s ",
             "summary after 90 frames (1.50 s simulated",
             "ground: nothing fell through",
             "physics ok",
             "qxhost: all checks passed",
         })
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << Describe(run);
    EXPECT_EQ(run.err, "");
    // The plug-ins' log reaches the host's output.
    EXPECT_NE(
        run.out.find("[debug] Vorbis 'sound/sine_48k_stereo_10s.ogg' - 48000hz 16bit 2 channel(s)"),
        std::string::npos);

    const std::string bytes = ReadFile(wav);
    const std::uint32_t data_bytes = fixture_frames * 2 * 2;
    ASSERT_EQ(bytes.size(), 44u + data_bytes);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le16(bytes, 20), 1) << "PCM";
    EXPECT_EQ(Le16(bytes, 22), 2) << "channels";
    EXPECT_EQ(Le32(bytes, 24), 48000u);
    EXPECT_EQ(Le32(bytes, 28), 48000u * 4) << "bytes per second";
    EXPECT_EQ(Le16(bytes, 32), 4) << "bytes per frame";
    EXPECT_EQ(Le16(bytes, 34), 16) << "bits per sample";
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(Le32(bytes, 40), data_bytes);
    int loudest = 0;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        loudest = std::max(loudest, std::abs(static_cast<std::int16_t>(Le16(bytes, at))));
    EXPECT_GT(loudest, 4000) << "the samples are the sine, not silence";
}

// A decoded picture, RGBA rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    const unsigned char* At(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
    // Pixels of the rectangle [x0, x1) x [y0, y1) that pass the test.
    template <typename Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(At(x, y));
        return n;
    }
};

Picture DecodePng(const std::string& bytes) {
    Picture picture;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
        &picture.width, &picture.height, &channels, 4);
    if (!pixels) return {};
    picture.rgba.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 4);
    stbi_image_free(pixels);
    return picture;
}

// The demo's picture: the background, the bowl's green wireframe below the
// horizon, the pile's bodies and contact points (not green) in the middle,
// and the debug panel's text at the bottom left.
TEST(DemoRun, PictureShowsTheSceneFromAboveWithThePanelOverIt) {
    const ScopedFile png_file(TempPath("scene.png"));
    const int width = 1024, height = 576;
    const ProgramRun run = RunQxhost({"-q", "--frames", "120", "--bodies", "12", "--workers", "2",
                                      "--png", png_file.path, "--png-width", std::to_string(width),
                                      "--png-height", std::to_string(height)});
    ASSERT_EQ(run.status, 0) << Describe(run);
    EXPECT_NE(
        run.out.find("picture: 1024 x 576, debug visuals and panel, written to " + png_file.path),
        std::string::npos)
        << run.out;

    const std::string bytes = ReadFile(png_file.path);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const Picture picture = DecodePng(bytes);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);

    const auto background = [](const unsigned char* p) {
        return p[0] == 24 && p[1] == 26 && p[2] == 32;
    };
    const auto drawn = [&](const unsigned char* p) { return !background(p); };
    const auto green_line = [](const unsigned char* p) {
        return p[1] > 60 && p[1] > 3 * p[0] && p[1] > 3 * p[2];
    };
    const auto not_green = [&](const unsigned char* p) { return drawn(p) && p[0] > 100; };
    const auto text = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };

    // Above the bowl's far rim there is only the background.
    const int sky_rows = height / 20;
    EXPECT_EQ(picture.Count(0, 0, width, sky_rows, drawn), 0);
    // The bowl's grid fills the lower right, which the panel leaves free.
    const int x_right = width * 6 / 10, y_low = height / 2;
    const int lower_right = (width - x_right) * (height - y_low);
    EXPECT_GT(picture.Count(x_right, y_low, width, height, green_line), lower_right / 50);
    // The pile rests in the middle: white, cyan or sleeping-green bodies and
    // yellow contact crosses.
    EXPECT_GT(picture.Count(width * 4 / 10, height * 35 / 100, width * 6 / 10, height * 65 / 100,
                            not_green),
              100);
    // The panel at the bottom left holds lines of white text; the scene
    // beside it holds none.
    const int panel_top = height - 10 - 190;
    EXPECT_GT(picture.Count(10, panel_top, 350, height - 10, text), 800);
    EXPECT_LT(picture.Count(x_right, panel_top, width, height - 10, text), 50);
}

// A small file system of its own, mounted over a fresh folder in a mount
// namespace private to this test process (which needs the rights to make one)
// and filled to the last byte. Unmounted when it goes out of scope.
class FullFileSystem {
public:
    FullFileSystem() : folder_(TempPath("full")) {
        if (unshare(CLONE_NEWNS) != 0) return;
        // Mounts made here must not reach the rest of the machine.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        if (mkdir(folder_.c_str(), 0755) != 0) return;
        if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            rmdir(folder_.c_str());
            return;
        }
        mounted_ = true;
        const int fd = open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'x');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {}
        if (fd >= 0) close(fd);
    }
    ~FullFileSystem() {
        if (!mounted_) return;
        umount2(folder_.c_str(), MNT_DETACH);
        rmdir(folder_.c_str());
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Folder() const { return folder_; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

// An output that runs out of room is reported with the system's reason and
// leaves nothing behind: not the cut-off file, not the temporary one. The
// device that is always full is written in place and stays a device.
TEST(DemoRun, OutputsThatRunOutOfRoomFailWithTheReasonAndLeaveNoFile) {
    const FullFileSystem full;
    std::vector<std::string> targets{"/dev/full"};
    if (full.Mounted())
        targets.push_back(full.Folder() + "/out");
    else
        std::printf("no file system of its own could be mounted here; only /dev/full is tried\n");
    for (const std::string& target : targets) {
        for (const char* option : {"--wav", "--png"}) {
            SCOPED_TRACE(std::string(option) + " " + target);
            const ProgramRun run = RunQxhost({"-q", "--frames", "2", "--bodies", "0", "--png-width",
                                              "64", "--png-height", "64", option, target});
            EXPECT_EQ(run.status, 1) << Describe(run);
            EXPECT_NE(run.err.find("cannot write '" + target + "': No space left on device"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.out.find("qxhost: some checks FAILED"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("all checks passed"), std::string::npos) << run.out;
        }
    }
    struct stat device;
    ASSERT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    if (full.Mounted()) {
        EXPECT_EQ(full.Names(), std::vector<std::string>{"filler"});
    }
}

// Checked before anything runs, so that a bad path fails at once.
TEST(DemoRun, AnOutputThatCannotBeCreatedFailsBeforeTheRun) {
    const std::string folder = TempPath("a_folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--png", "/nonexistent/folder/out.png"},
         "cannot create '/nonexistent/folder/out.png': No such file or directory"},
        {{"--wav", "/nonexistent/folder/out.wav"},
         "cannot create '/nonexistent/folder/out.wav': No such file or directory"},
        {{"--wav", folder}, "cannot create '" + folder + "': Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-q", "--frames", "1", "--bodies", "0"});
        const ProgramRun run = RunQxhost(args);
        EXPECT_EQ(run.status, 1) << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing loads or runs";
    }
    rmdir(folder.c_str());
}

TEST(DemoRun, QuietRunWithoutWorkersPrintsOnlyTheSummaries) {
    const ProgramRun run =
        RunQxhost({"--quiet", "--workers", "0", "--frames", "30", "--bodies", "3"});
    ASSERT_EQ(run.status, 0) << Describe(run);
    EXPECT_NE(run.out.find("0 worker(s)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sound ok:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("summary after 30 frames"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("qxhost: all checks passed"), std::string::npos) << run.out;
    for (const char* hidden : {"time  awake", "seek to", "[debug]", "\n  0.50 s "})
        EXPECT_EQ(run.out.find(hidden), std::string::npos) << hidden << "\n" << run.out;
}

TEST(DemoRun, TruncatedSoundDecodesWhatItHoldsAndSeeksWithinIt) {
    const std::string whole = ReadFile(QX_DEMO_SOUND);
    ASSERT_GT(whole.size(), 20000u);
    const ScopedFile truncated_file(TempPath("truncated.ogg"));
    const std::string& truncated = truncated_file.path;
    WriteFile(truncated, whole.substr(0, 20000));
    const ProgramRun run = RunQxhost({"-q", "--frames", "1", "--bodies", "0", "--ogg", truncated});
    ASSERT_EQ(run.status, 0) << Describe(run);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match,
                                  std::regex("sound ok: (\\d+) samples per channel, timestamps "
                                             "right, 4 of 4 seeks landed")))
        << run.out;
    const std::int64_t frames = std::stoll(match[1]);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, fixture_frames);
}

// Valid files whose ends tripped the timestamps up: a last long block cut
// short by the last page, and a chained file (its first stream plays).
TEST(DemoRun, FilesWithUnusualEndsPassTheirChecks) {
    const std::string folder =
        std::string(QX_DEMO_SOUND).substr(0, std::string(QX_DEMO_SOUND).rfind('/') + 1);
    struct Case {
        const char* file;
        const char* summary;
    };
    for (const Case& c :
         {Case{"click_44k_stereo_6s.ogg", "sound ok: 264600 samples per channel, timestamps right"},
          Case{"chained_44k_stereo.ogg",
               "sound ok: 220500 samples per channel, timestamps right"}}) {
        SCOPED_TRACE(c.file);
        const ProgramRun run =
            RunQxhost({"-q", "--frames", "1", "--bodies", "0", "--ogg", folder + c.file});
        EXPECT_EQ(run.status, 0) << Describe(run);
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
    }
}

TEST(DemoRun, BadCommandLinesAreRefusedBeforeAnythingLoads) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--frames", "0"}, "--frames needs a whole number from 1 to 1000000, not '0'"},
        {{"--frames", "12x"}, "--frames needs a whole number from 1 to 1000000, not '12x'"},
        {{"--bodies", "2001"}, "--bodies needs a whole number from 0 to 2000, not '2001'"},
        {{"--workers", "-1"}, "--workers needs a whole number from 0 to 64, not '-1'"},
        {{"--workers", "99999999999999999999"}, "--workers needs a whole number from 0 to 64"},
        // Plain digits only, for every number.
        {{"--frames", " 5"}, "--frames needs a whole number from 1 to 1000000, not ' 5'"},
        {{"--frames", "5 "}, "--frames needs a whole number from 1 to 1000000, not '5 '"},
        {{"--bodies", "+7"}, "--bodies needs a whole number from 0 to 2000, not '+7'"},
        {{"--workers", "\t2"}, "--workers needs a whole number from 0 to 64"},
        {{"--png-width", "0x100"}, "--png-width needs a whole number from 64 to 4096, not '0x100'"},
        {{"--bodies"}, "--bodies needs a whole number from 0 to 2000"},
        {{"--ogg"}, "--ogg needs a path"},
        {{"--wav", ""}, "--wav needs a path"},
        {{"--png"}, "--png needs a path"},
        {{"--png-width", "63"}, "--png-width needs a whole number from 64 to 4096, not '63'"},
        {{"--png-height", "4097"}, "--png-height needs a whole number from 64 to 4096, not '4097'"},
        {{"--frames", "10", "--fast"}, "unknown option '--fast'"},
        {{"extra"}, "unknown option 'extra'"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunQxhost(c.args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(run.status, 2) << Describe(run);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(DemoRun, HelpListsTheOptionsAndTheirDefaults) {
    const ProgramRun run = RunQxhost({"--frames", "5", "--help"});
    ASSERT_EQ(run.status, 0) << Describe(run);
    for (const char* expected :
         {"usage: ", "--frames N", "(default 1200)", "--bodies N", "--workers N", "--ogg PATH",
          "--wav OUT", "--png OUT", "--png-width N", "(default 960 x 540)", "--quiet",
          "--kinetra PATH", "--chimewell PATH", QX_DEMO_SOUND})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
}

TEST(DemoRun, MissingOrWrongPluginsAndUnreadableSoundsStopTheRun) {
    const ScopedFile junk_file(TempPath("junk.ogg"));
    const std::string& junk = junk_file.path;
    WriteFile(junk, std::string(3000, 'x'));
    const ScopedFile empty_file(TempPath("empty.ogg"));
    const std::string& empty = empty_file.path;
    WriteFile(empty, "");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--kinetra", "/nonexistent/libkinetra.so"},
         "cannot load plug-in '/nonexistent/libkinetra.so'"},
        {{"--chimewell", "/nonexistent/libchimewell.so"},
         "cannot load plug-in '/nonexistent/libchimewell.so'"},
        {{"--kinetra", QX_CHIMEWELL_PATH},
         "implements 'IAudioCodec', expected 'IPhysicSystemPlugin'"},
        {{"--chimewell", "libm.so.6"},
         "does not export PluginGetDescription, PluginLoad, PluginUnload"},
        {{"--ogg", "/nonexistent/sound.ogg"}, "sound file '/nonexistent/sound.ogg' not found"},
        {{"--ogg", ::testing::TempDir()}, "is not a regular file"},
        {{"--ogg", junk}, "is not an Ogg Vorbis stream that codec STB can open"},
        {{"--ogg", empty}, "is not an Ogg Vorbis stream that codec STB can open"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "1", "--bodies", "0"});
        const ProgramRun run = RunQxhost(args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(run.status, 3) << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("physics:"), std::string::npos)
            << "no scene runs after a load failure";
    }
}

TEST(DemoRun, SoundProblemsAfterOpeningFailTheChecksButTheSceneStillRuns) {
    std::string bytes = ReadFile(QX_DEMO_SOUND);
    ASSERT_GT(bytes.size(), 22000u);
    for (size_t i = 20000; i < 22000; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    const ScopedFile damaged_file(TempPath("damaged.ogg"));
    const std::string& damaged = damaged_file.path;
    WriteFile(damaged, bytes);
    struct Case {
        std::vector<std::string> args;
        const char* message;  // a regular expression
    };
    const Case cases[] = {
        // Samples go missing in the damaged pages: the timestamps run ahead.
        // The report names the call, the timestamp and the samples.
        {{"--ogg", damaged},
         "\\d+ timestamps disagree with the samples returned; the first at decode call \\d+: "
         "timestamp "
         "\\d+\\.\\d{3} s after \\d+ samples per channel \\(\\d+\\.\\d{3} s\\)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-q", "--frames", "1", "--bodies", "0"});
        const ProgramRun run = RunQxhost(args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(run.status, 1) << Describe(run);
        EXPECT_TRUE(std::regex_search(run.err, std::regex(c.message))) << run.err;
        EXPECT_EQ(run.err.find("damaged"), std::string::npos)
            << "the run reports what it saw, not a cause";
        EXPECT_NE(run.out.find("physics ok"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("qxhost: some checks FAILED"), std::string::npos) << run.out;
    }
}

// Hand-built hostile sounds, with the 512 KB stack the demo is run with:
// each run ends with the host's own status (the sound refused at open: 3;
// decoded: 0, or 1 when its checks fail), never by a signal.
TEST(DemoRun, HostileSoundsEndWithTheHostsOwnStatusOnA512KStack) {
    for (const vorbis_fixture::HostileStream& stream : vorbis_fixture::HostileStreams()) {
        SCOPED_TRACE(stream.name);
        const ScopedFile sound_file(TempPath(stream.name + ".ogg"));
        WriteFile(sound_file.path, std::string(stream.bytes.begin(), stream.bytes.end()));
        const ProgramRun run = RunQxhost(
            {"-q", "--frames", "1", "--bodies", "0", "--workers", "0", "--ogg", sound_file.path},
            512 * 1024);
        if (stream.expect == vorbis_fixture::HostileStream::Expect::Refused) {
            EXPECT_EQ(run.status, 3) << Describe(run);
        } else {
            EXPECT_TRUE(run.status == 0 || run.status == 1) << Describe(run);
        }
    }
}

}  // namespace
