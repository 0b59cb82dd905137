#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/Cli.h"
#include "host/OutputTransaction.h"
#include "host/SignalGuard.h"
#include "misc/io/ImageFiles.h"
#include "structs/colors/Rgb.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/CliRun.h"
#include "tests/support/ExrFile.h"
#include "utils/adt/Bitmap.h"

namespace {

// A small, deterministic render of the Cornell box: one thread, fixed seed, few passes.
std::vector<std::string> smallRender(const std::string& scene, const std::string& output) {
    return {"render", scene,       "-o", output,   "--passes", "2", "--resolution",
            "24x20",  "--threads", "1",  "--seed", "7",        "-q"};
}

// Width and height from a PNG's header chunk.
void pngSize(const std::string& path, int& width, int& height) {
    const std::string bytes = ScratchDir::read(path);
    ASSERT_GE(bytes.size(), 24u) << path;
    ASSERT_EQ(bytes.substr(1, 3), "PNG") << path;
    const auto be32 = [&](std::size_t at) {
        return int((unsigned char)bytes[at]) << 24 | int((unsigned char)bytes[at + 1]) << 16 |
               int((unsigned char)bytes[at + 2]) << 8 | int((unsigned char)bytes[at + 3]);
    };
    width = be32(16);
    height = be32(20);
}

TEST(RenderCommand, WritesTheLinearExrWithEveryChannelAndThePreview) {
    ScratchDir dir;
    const CliRun run = rarazo(smallRender(CORNELL, dir.path("c.exr")));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");  // quiet

    int w = 0, h = 0;
    const auto planes = readExr(dir.path("c.exr"), w, h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 20);
    for (const char* name : {"R", "G", "B", "A"}) EXPECT_EQ(planes.count(name), 1u) << name;
    // Most pixels see the box (alpha 1), the light makes the picture bright somewhere.
    float brightest = 0.f, coverage = 0.f;
    for (float a : planes.at("A")) {
        EXPECT_TRUE(a >= 0.f && a <= 1.f) << a;
        coverage += a / float(planes.at("A").size());
    }
    EXPECT_GT(coverage, 0.8f);
    for (float r : planes.at("R")) {
        ASSERT_TRUE(std::isfinite(r));
        brightest = std::max(brightest, r);
    }
    EXPECT_GT(brightest, 0.5f);

    int pw = 0, ph = 0;
    pngSize(dir.path("c.png"), pw, ph);
    EXPECT_EQ(pw, 24);
    EXPECT_EQ(ph, 20);
    EXPECT_EQ(dir.entries(), 2u) << "only the two outputs, no temporary files";
}

// The engine's own export of every demo scene, read back, renders the same picture as the scene
// it came from: same seed, one thread, every channel of every pixel within 1e-5.
TEST(RenderCommand, ExportedScenesRenderTheSameImage) {
    const std::filesystem::path scenes = std::filesystem::path(CORNELL).parent_path().parent_path();
    int scenesSeen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scenes)) {
        const std::filesystem::path scn =
            entry.path() / (entry.path().filename().string() + ".scn");
        if (!std::filesystem::exists(scn)) continue;
        SCOPED_TRACE(scn.string());
        ++scenesSeen;
        ScratchDir dir;
        const CliRun exported = rarazo({"export", scn.string(), "-o", dir.path("exported"), "-q"});
        ASSERT_EQ(exported.code, 0) << exported.err;
        for (const char* file : {"export.scn", "export.obj", "export.mtl", "export.conf"}) {
            EXPECT_TRUE(std::filesystem::exists(dir.dir / "exported" / file)) << file;
        }

        const CliRun original = rarazo(smallRender(scn.string(), dir.path("original.exr")));
        ASSERT_EQ(original.code, 0) << original.err;
        const CliRun again =
            rarazo(smallRender(dir.path("exported/export.scn"), dir.path("roundtrip.exr")));
        ASSERT_EQ(again.code, 0) << again.err;

        int w1, h1, w2, h2;
        const auto a = readExr(dir.path("original.exr"), w1, h1);
        const auto b = readExr(dir.path("roundtrip.exr"), w2, h2);
        ASSERT_EQ(w1, w2);
        ASSERT_EQ(h1, h2);
        ASSERT_EQ(a.size(), b.size());
        for (const auto& [name, plane] : a) {
            ASSERT_EQ(b.count(name), 1u) << name;
            const std::vector<float>& other = b.at(name);
            int differing = 0;
            float worst = 0.f;
            for (std::size_t i = 0; i < plane.size(); ++i) {
                const float difference = std::fabs(plane[i] - other[i]);
                if (!(difference <= 1e-5f)) ++differing;
                if (!(difference <= worst)) worst = difference;
            }
            EXPECT_EQ(differing, 0) << "channel " << name << ", largest difference " << worst;
        }
    }
    EXPECT_GE(scenesSeen, 4);
}

extern "C" void ignoreSignal(int) {}

/// Sends `signal` to this process every 100 ms while it lives, for as long as a render runs.
/// Signals that arrive before the command installs its own handler, or after it restored this
/// one, must not end the test program, so the signal is ignored meanwhile.
class Interrupter {
public:
    explicit Interrupter(int signal = SIGINT)
        : signal(signal), previous(std::signal(signal, ignoreSignal)), thread([this] {
              while (!done) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  if (!done) ::kill(::getpid(), this->signal);
              }
          }) {}
    ~Interrupter() { stop(); }
    void stop() {
        done = true;
        if (thread.joinable()) thread.join();
        std::signal(signal, previous);
    }

private:
    const int signal;
    void (*previous)(int);
    std::atomic<bool> done{false};
    std::thread thread;
};

// Ctrl-C ends the frame early, the picture so far is still written, and the exit code tells a
// script that the image is partial.
TEST(RenderCommand, InterruptWritesThePartialImage) {
    ScratchDir dir;
    Interrupter interrupter;
    const CliRun run = rarazo({"render", CORNELL, "-o", dir.path("i.exr"), "--passes", "9999",
                               "--resolution", "16x16", "-q"});
    interrupter.stop();

    EXPECT_EQ(run.code, 130) << run.err;
    int w = 0, h = 0;
    EXPECT_EQ(readExr(dir.path("i.exr"), w, h).count("R"), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir.path("i.png")));
}

// A volume fractal whose counts would keep one camera sample busy for minutes: the counts are
// capped with a warning, and Ctrl-C still stops the render at once (the march polls the flag):
// the partial image is written, no temporary file stays, the exit code is 130. The time limit
// only ends a run that ignored the signal.
TEST(RenderCommand, InterruptStopsARayMarchedFractal) {
    ScratchDir dir;
    dir.write("f.obj",
              "#RARAZO volumeFractal transform 1 0 0 0 0 1 0 0 0 0 1 0 "
              "raymarchingSteps 2147483647 maxIterations 2147483647\n");
    const std::string scene =
        dir.write("f.scn", "include obj f.obj\ncamera perspective origin 0 -5 0 target 0 0 0\n");
    Interrupter interrupter;
    // The warnings go to the process's standard error, through the console logger.
    testing::internal::CaptureStderr();
    CliRun run = rarazo({"render", scene, "-o", dir.path("f.exr"), "--passes", "9999", "--time",
                         "60", "--resolution", "16x16", "--threads", "1", "-q"});
    run.err += testing::internal::GetCapturedStderr();
    interrupter.stop();

    EXPECT_EQ(run.code, 130) << run.err;
    EXPECT_NE(run.err.find("raymarchingSteps 2147483647 is above the cap of 1048576"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("maxIterations 2147483647 is above the cap of 4096"), std::string::npos)
        << run.err;
    int w = 0, h = 0;
    EXPECT_EQ(readExr(dir.path("f.exr"), w, h).count("R"), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir.path("f.png")));
    EXPECT_EQ(dir.entries(), 4u) << "the scene, the mesh and the two outputs: no temporary file";
}

struct BadRender {
    const char* name;
    std::vector<std::string> args;  // after "render <scene> -o <dir>/out.exr -q"
    int code;
    const char* message;
};

// Every refused input gives a one-line error naming it, and nothing is written: an output that
// existed before the run keeps its bytes.
TEST(RenderCommand, BadInputsNameTheInputAndWriteNothing) {
    const BadRender cases[] = {
        {"unknown key", {"--set", "image.wdth=5"}, 2, "unknown property \"image.wdth\""},
        {"not key=value", {"--set", "image.width"}, 2, "is not key=value"},
        {"wrong type", {"--set", "image.width=wide"}, 2, "image.width: \"wide\" is not an integer"},
        {"wrong bool", {"--set", "renderstamp.use=maybe"}, 2, "is not true or false"},
        {"out of limits", {"--set", "image.width=-3"}, 2, "image.width"},
        {"malformed resolution", {"--resolution", "640by480"}, 2, "is not WIDTHxHEIGHT"},
        {"malformed region", {"--region", "0,0,4"}, 2, "is not x0,y0,x1,y1"},
        {"resolution beyond memory", {"--resolution", "200000x200000"}, 2, "would need"},
        {"missing configuration", {"--conf", "/nonexistent/a.conf"}, 2, "/nonexistent/a.conf"},
        {"negative passes", {"--passes", "-2"}, 2, "--passes"},
        {"mapped dump in a missing directory", {"--mapped-exr", "/nonexistent/dir/x.exr"}, 1,
         "no such directory: /nonexistent/dir"},
        {"preview in a missing directory", {"--preview", "/nonexistent/dir/x.png"}, 1,
         "no such directory: /nonexistent/dir"},
    };
    for (const BadRender& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string kept = dir.write("out.exr", "an earlier render");
        std::vector<std::string> args = {"render", CORNELL, "-o", kept, "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = rarazo(args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Refused by the host rather than by the option parser: one line.
        if (run.err.rfind("rarazo: ", 0) == 0) {
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        }
        EXPECT_EQ(ScratchDir::read(kept), "an earlier render");
        EXPECT_EQ(dir.entries(), 1u);
    }
}

TEST(RenderCommand, MissingSceneAndUnwritableDirectory) {
    const CliRun missing = rarazo({"render", "/nonexistent/scene.scn"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("/nonexistent/scene.scn"), std::string::npos) << missing.err;

    const CliRun exportMissing = rarazo({"export", "/nonexistent/scene.scn", "-o", "/tmp"});
    EXPECT_EQ(exportMissing.code, 1);

    // A directory without write permission (root may write anywhere: nothing to see then).
    if (::geteuid() != 0) {
        ScratchDir dir;
        std::filesystem::create_directory(dir.dir / "locked");
        std::filesystem::permissions(dir.dir / "locked", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
        const CliRun locked = rarazo({"render", CORNELL, "-o", dir.path("locked/x.exr"), "-q"});
        EXPECT_EQ(locked.code, 1);
        EXPECT_NE(locked.err.find("directory not writable"), std::string::npos) << locked.err;
        std::filesystem::permissions(dir.dir / "locked", std::filesystem::perms::owner_all);
    }
}

// A copy of the Cornell box that reads a file of every kind: the scene, its configuration, MTL
// and OBJ includes, a material file named by the OBJ file, an instanced OBJ file and a texture.
struct SceneCopy {
    ScratchDir dir;
    std::string scene;

    SceneCopy() {
        const std::filesystem::path from = std::filesystem::path(CORNELL).parent_path();
        for (const char* name : {"cornell.conf", "cornell.mtl", "cornell.obj"}) {
            std::filesystem::copy_file(from / name, dir.dir / name);
        }
        append("cornell.mtl", "\nnewmtl textured\nKd 1 1 1\nmap_Kd texture.exr\n");
        append("cornell.obj",
               "\nmtllib extra.mtl\n"
               "#RARAZO instance gem.obj transform 1 0 0 0 0 1 0 0 0 0 1 0\n");
        dir.write("extra.mtl", "newmtl extra\nKd 0.5 0.5 0.5\n");
        dir.write("gem.obj", "v 1 1 1\nv 1.1 1 1\nv 1 1.1 1\nf 1 2 3\n");
        dir.write("more.conf", "int image.width = 24\n");
        saveExr(Rarazo::Bitmap<Rgb>(2, 2, Rgb(0.5f, 0.25f, 0.125f)), dir.path("texture.exr"));
        std::ifstream scn(CORNELL);
        std::string text((std::istreambuf_iterator<char>(scn)), std::istreambuf_iterator<char>());
        scene = dir.write("scene.scn", text);
    }

    void append(const char* name, const std::string& text) const {
        std::ofstream(dir.path(name), std::ios::app) << text;
    }

    // Every entry of the directory tree and its bytes (a link as "-> target"), to see that a
    // refused or failed run changed nothing and left no temporary file.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.dir)) {
            const std::string name = entry.path().lexically_relative(dir.dir).string();
            if (entry.is_symlink()) {
                files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
            } else if (entry.is_regular_file()) {
                files[name] = ScratchDir::read(entry.path().string());
            } else {
                files[name] = "(other)";
            }
        }
        return files;
    }
};

std::vector<std::string> smallArgs() {
    return {"--passes", "1", "--resolution", "12x10", "--threads", "1", "--seed", "7", "-q"};
}

struct Clash {
    const char* name;
    std::vector<std::string> args;  // after "render <dir>/scene.scn", names relative to the dir
    const char* output;             // the output the message names
    const char* other;              // the input or output it clashes with
};

// An output that is an input, or another output, is refused before anything is rendered: both
// names in the message, every file as it was. The paths are compared by real files, so links and
// other spellings of a name are caught too.
TEST(RenderCommand, RefusesOutputsThatAreInputsOrEachOther) {
    const Clash cases[] = {
        {"the scene", {"-o", "scene.scn"}, "scene.scn", "scene.scn"},
        {"the model", {"-o", "cornell.obj"}, "cornell.obj", "cornell.obj"},
        {"the material file", {"-o", "cornell.mtl"}, "cornell.mtl", "cornell.mtl"},
        {"the configuration", {"-o", "cornell.conf"}, "cornell.conf", "cornell.conf"},
        {"a material file the model names", {"-o", "extra.mtl"}, "extra.mtl", "extra.mtl"},
        {"an instanced model", {"-o", "gem.obj"}, "gem.obj", "gem.obj"},
        {"the texture", {"-o", "texture.exr"}, "texture.exr", "texture.exr"},
        {"the --conf file",
         {"-o", "x.exr", "--conf", "more.conf", "--mapped-exr", "more.conf"},
         "more.conf",
         "more.conf"},
        {"the preview is the scene",
         {"-o", "x.exr", "--preview", "scene.scn"},
         "scene.scn",
         "scene.scn"},
        {"--preview equal to -o", {"-o", "x.exr", "--preview", "x.exr"}, "--preview", "-o"},
        {"--mapped-exr equal to -o",
         {"-o", "x.exr", "--mapped-exr", "x.exr"},
         "--mapped-exr",
         "-o"},
        {"--mapped-exr equal to the default preview",
         {"-o", "x.exr", "--mapped-exr", "x.png"},
         "--mapped-exr",
         "x.png"},
        {"a symbolic link to the scene", {"-o", "link.exr"}, "link.exr", "scene.scn"},
        {"a hard link to the model", {"-o", "hard.exr"}, "hard.exr", "cornell.obj"},
        {"the scene through a linked directory",
         {"-o", "linked/scene.scn"},
         "linked/scene.scn",
         "scene.scn"},
        {"another spelling of -o",
         {"-o", "x.exr", "--preview", "sub/../x.exr"},
         "sub/../x.exr",
         "x.exr"},
        {"a dangling link to -o",
         {"-o", "x.exr", "--preview", "dangling.png"},
         "dangling.png",
         "x.exr"},
    };
    for (const Clash& c : cases) {
        SCOPED_TRACE(c.name);
        SceneCopy copy;
        std::filesystem::create_symlink("scene.scn", copy.dir.dir / "link.exr");
        std::filesystem::create_hard_link(copy.dir.dir / "cornell.obj", copy.dir.dir / "hard.exr");
        std::filesystem::create_directory_symlink(copy.dir.dir, copy.dir.dir / "linked");
        std::filesystem::create_directory(copy.dir.dir / "sub");
        std::filesystem::create_symlink("x.exr", copy.dir.dir / "dangling.png");
        const auto before = copy.snapshot();

        std::vector<std::string> args = {"render", copy.scene};
        for (const std::string& a : c.args) {
            args.push_back(a.rfind('-', 0) == 0 ? a : copy.dir.path(a));
        }
        for (const std::string& a : smallArgs()) args.push_back(a);
        const CliRun run = rarazo(args);
        // Exit 2 once the command line's errors all exit so; the refusal is what matters here.
        EXPECT_NE(run.code, 0) << run.err;
        EXPECT_NE(run.err.find("Illegal settings"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.other), std::string::npos) << run.err;
        EXPECT_EQ(copy.snapshot(), before);
    }
}

// "-o x.png" would make the default preview x.png as well: the preview is x.preview.png, and the
// run says so.
TEST(RenderCommand, PngOutputGetsADistinctPreviewName) {
    ScratchDir dir;
    std::vector<std::string> args = {"render", CORNELL, "-o", dir.path("x.png")};
    for (const std::string& a : smallArgs()) args.push_back(a);
    testing::internal::CaptureStderr();
    const CliRun run = rarazo(args);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(log.find("the preview is written to " + dir.path("x.preview.png")), std::string::npos)
        << log;
    EXPECT_EQ(ScratchDir::read(dir.path("x.png")).substr(0, 4), "\x76\x2f\x31\x01") << "EXR";
    EXPECT_EQ(ScratchDir::read(dir.path("x.preview.png")).substr(1, 3), "PNG");
    EXPECT_EQ(dir.entries(), 2u);
}

// A FIFO opened for reading before the run, so that the writer finds a reader; everything the
// run writes into it is read back afterwards without blocking.
struct FifoReader {
    int fd = -1;
    explicit FifoReader(const std::string& path) {
        if (::mkfifo(path.c_str(), 0600) == 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~FifoReader() {
        if (fd >= 0) ::close(fd);
    }
    std::string drain() const {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, std::size_t(n));
        return bytes;
    }
};

bool isCharDevice(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Outputs that are not regular files are written in place, and links stay links: the system's
// null device discards the image, a full device is a clear error, a FIFO gets the bytes.
TEST(RenderCommand, DevicesFifosAndLinksAreWrittenThrough) {
    ScratchDir dir;
    // Links into /dev, so that a writer that replaced its target would replace the link, never
    // the device itself.
    std::filesystem::create_symlink("/dev/null", dir.dir / "null.exr");
    std::filesystem::create_symlink("/dev/full", dir.dir / "full.png");
    const std::string real = dir.write("real.exr", "an earlier render");
    std::filesystem::create_symlink("real.exr", dir.dir / "link.exr");
    const FifoReader fifo(dir.path("fifo.exr"));
    ASSERT_GE(fifo.fd, 0);

    const auto run = [&](const std::string& output, const std::string& preview) {
        std::vector<std::string> args = {"render",         CORNELL,     "-o",
                                         dir.path(output), "--preview", dir.path(preview)};
        for (const std::string& a : smallArgs()) args.push_back(a);
        return rarazo(args);
    };

    const CliRun discarded = run("null.exr", "p.png");
    EXPECT_EQ(discarded.code, 0) << discarded.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.dir / "null.exr"));
    EXPECT_TRUE(isCharDevice("/dev/null"));

    const CliRun full = run("x.exr", "full.png");
    EXPECT_EQ(full.code, 1);
    EXPECT_NE(full.err.find("full.png (No space left on device)"), std::string::npos) << full.err;
    EXPECT_FALSE(std::filesystem::exists(dir.dir / "x.exr")) << "all or nothing";
    EXPECT_TRUE(std::filesystem::is_symlink(dir.dir / "full.png"));
    EXPECT_TRUE(isCharDevice("/dev/full"));

    const CliRun linked = run("link.exr", "p.png");
    EXPECT_EQ(linked.code, 0) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.dir / "link.exr"));
    EXPECT_EQ(ScratchDir::read(real).substr(0, 4), "\x76\x2f\x31\x01") << "the target replaced";

    const CliRun piped = run("fifo.exr", "p.png");
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(std::filesystem::status(dir.dir / "fifo.exr").type(),
              std::filesystem::file_type::fifo);
    EXPECT_EQ(fifo.drain().substr(0, 4), "\x76\x2f\x31\x01");

    // Nobody reads this one: refused at once instead of waiting for a reader.
    ASSERT_EQ(::mkfifo(dir.path("unread.exr").c_str(), 0600), 0);
    const CliRun unread = run("unread.exr", "p.png");
    EXPECT_EQ(unread.code, 1);
    EXPECT_NE(unread.err.find("unread.exr (nothing reads from it)"), std::string::npos)
        << unread.err;

    for (const auto& entry : std::filesystem::directory_iterator(dir.dir)) {
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

struct FailingOutput {
    const char* name;
    const char* exr;     // "-o", in the scratch directory; "full" is a link to /dev/full
    const char* png;     // "--preview"
    const char* mapped;  // "--mapped-exr", "" for none
};

// When any output cannot be written, none is replaced: the EXR and the preview from an earlier
// run keep their bytes, and no temporary file stays. (The full device is reached through a link,
// so that a writer that replaced its target would only replace the link.)
TEST(RenderCommand, AFailedOutputReplacesNoOutput) {
    const FailingOutput cases[] = {
        {"the preview fails", "out.exr", "full", ""},
        {"the mapped dump fails", "out.exr", "out.png", "full"},
        {"the EXR fails", "full", "out.png", "out.map.exr"},
    };
    for (const FailingOutput& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::filesystem::create_symlink("/dev/full", dir.dir / "full");
        dir.write("out.exr", "an earlier render");
        dir.write("out.png", "an earlier preview");
        dir.write("out.map.exr", "an earlier dump");
        std::vector<std::string> args = {"render",        CORNELL,     "-o",
                                         dir.path(c.exr), "--preview", dir.path(c.png)};
        if (*c.mapped) args.insert(args.end(), {"--mapped-exr", dir.path(c.mapped)});
        for (const std::string& a : smallArgs()) args.push_back(a);
        const CliRun run = rarazo(args);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find(dir.path("full") + " (No space left on device)"), std::string::npos)
            << run.err;
        EXPECT_EQ(ScratchDir::read(dir.path("out.exr")), "an earlier render");
        EXPECT_EQ(ScratchDir::read(dir.path("out.png")), "an earlier preview");
        EXPECT_EQ(ScratchDir::read(dir.path("out.map.exr")), "an earlier dump");
        EXPECT_TRUE(std::filesystem::is_symlink(dir.dir / "full"));
        EXPECT_EQ(dir.entries(), 4u) << "no temporary file";
    }
}

// SIGTERM and SIGHUP stop the frame like Ctrl-C: the picture so far is written, no temporary
// file stays, and the exit code is 128 + the signal.
TEST(RenderCommand, TerminationSignalsWriteThePartialImage) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScratchDir dir;
        Interrupter sender(signal);
        // The time limit only ends a run that ignored the signal.
        const CliRun run = rarazo({"render", CORNELL, "-o", dir.path("t.exr"), "--passes", "9999",
                                   "--time", "10", "--resolution", "16x16", "-q"});
        sender.stop();

        EXPECT_EQ(run.code, 128 + signal) << run.err;
        int w = 0, h = 0;
        EXPECT_EQ(readExr(dir.path("t.exr"), w, h).count("R"), 1u);
        EXPECT_TRUE(std::filesystem::exists(dir.path("t.png")));
        EXPECT_EQ(dir.entries(), 2u) << "no temporary file";
    }
}

struct SignalWhileWriting {
    const char* name;
    int signal;
    bool commit;          // the transaction commits after the signal, or the write fails
    bool stopFlag;        // the guard of a render (stop signals take a note) or of an export
    int death;            // the signal that ends the child, 0 when it exits normally
    const char* content;  // the output's content afterwards
};

// A signal that arrives while the outputs are being written leaves no temporary file: with a
// render's guard, the stop signals only take a note; every other signal that would end the
// process (and the stop signals of an export) waits until the files are renamed or removed.
TEST(RenderCommand, SignalsWhileWritingLeaveNoTemporaryFile) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer delivers signals from its own handler at points of its choosing, and
    // in a child forked from a process with other threads it does not deliver them before the
    // child exits: the child cannot die of the signal as the cases expect.
    GTEST_SKIP() << "signals in a forked child are not delivered under the thread sanitizer";
#endif
    const SignalWhileWriting cases[] = {
        {"SIGTERM in a render", SIGTERM, true, true, 0, "new"},
        {"SIGHUP in a render, failing write", SIGHUP, false, true, 0, "old"},
        {"SIGTERM in an export", SIGTERM, true, false, SIGTERM, "new"},
        {"SIGINT in an export, failing write", SIGINT, false, false, SIGINT, "old"},
        {"SIGUSR2", SIGUSR2, true, true, SIGUSR2, "new"},
        {"SIGUSR1, failing write", SIGUSR1, false, true, SIGUSR1, "old"},
        {"SIGALRM", SIGALRM, true, false, SIGALRM, "new"},
    };
    for (const SignalWhileWriting& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string out = dir.write("out.exr", "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the default actions: the child ends as an unprepared process would.
            std::signal(c.signal, SIG_DFL);
            std::atomic<bool> stop{false};
            int code = 0;
            {
                SignalGuard signals(c.stopFlag ? &stop : nullptr);
                signals.hold();
                try {
                    OutputTransaction outputs;
                    ReplacingFile& file = outputs.add(out);
                    file.write("ne", 2);
                    std::raise(c.signal);
                    file.write("w", 1);
                    if (!c.commit) throw std::runtime_error("a failing writer");
                    outputs.commit();
                } catch (const std::exception&) {
                }
                code = signals.stopSignal() == c.signal && stop ? 3 : 4;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.death != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.death) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        }
        EXPECT_EQ(ScratchDir::read(out), c.content);
        EXPECT_EQ(dir.entries(), 1u) << "no temporary file";
    }
}

// The scene export refuses a directory whose files the scene itself reads.
TEST(RenderCommand, ExportRefusesToOverwriteItsOwnInput) {
    ScratchDir dir;
    const CliRun first = rarazo({"export", CORNELL, "-o", dir.path("e"), "-q"});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string scene = dir.path("e/export.scn");
    const std::string before = ScratchDir::read(scene);
    const CliRun again = rarazo({"export", scene, "-o", dir.path("e"), "-q"});
    EXPECT_NE(again.code, 0);
    EXPECT_NE(again.err.find("export.scn"), std::string::npos) << again.err;
    EXPECT_EQ(ScratchDir::read(scene), before);

    // The files of instanced groups are written beside the export too.
    std::filesystem::create_directories(dir.dir / "i");
    const std::string geometry =
        dir.write("i/export_instanced1.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string placed = dir.write(
        "i/s.scn",
        "include obj export_instanced1.obj\ncamera perspective origin 0 -5 0 target 0 0 0\n");
    const CliRun instanced = rarazo({"export", placed, "-o", dir.path("i"), "-q"});
    EXPECT_NE(instanced.code, 0);
    EXPECT_NE(instanced.err.find("export_instanced1.obj"), std::string::npos) << instanced.err;
    EXPECT_EQ(ScratchDir::read(geometry), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
}

// A render goes on only from a checkpoint of its own frame; anything else is refused by name
// before anything is rendered or written, and the checkpoint stays as it was.
TEST(RenderCommand, ResumeRefusesACheckpointOfAnotherFrame) {
    ScratchDir dir;
    const std::string checkpoint = dir.path("a.ckpt");
    const std::vector<std::string> frame = {"render",   CORNELL, "--resolution", "16x12", "-q",
                                            "--passes", "2",     "--threads",    "1"};
    std::vector<std::string> first = frame;
    first.insert(first.end(), {"-o", dir.path("a.exr"), "--seed", "3", "--checkpoint", checkpoint});
    const CliRun made = rarazo(first);
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string kept = ScratchDir::read(checkpoint);
    const std::string garbage = dir.write("garbage.ckpt", "not a checkpoint");
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {{"--seed", "4", "--resume", checkpoint}, "its seed is 3, this render's 4"},
        {{"--seed", "3", "--set", "doAa=false", "--resume", checkpoint},
         "its settings differ at \"doAa = false\""},
        {{"--seed", "3", "--sample-subset", "1/2", "--resume", checkpoint},
         "it is share 0/1, this render share 1/2"},
        {{"--seed", "3", "--resume", garbage}, garbage + " is not a partial image"},
        {{"--seed", "3", "--resume", dir.path("missing.ckpt")},
         "missing.ckpt is not a partial image"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = frame;
        args.insert(args.end(), {"-o", dir.path("b.exr")});
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = rarazo(args);
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("b.exr"))) << c.message;
    }
    EXPECT_EQ(ScratchDir::read(checkpoint), kept);
}

// What cannot render a share of the samples is refused up front, by name, and writes nothing.
TEST(RenderCommand, SharesAndCheckpointsRefuseWhatCannotJoin) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {{"--sample-subset", "3/3"}, "--sample-subset \"3/3\" is not i/N"},
        {{"--sample-subset", "1/0"}, "is not i/N"},
        {{"--sample-subset", "a/2"}, "is not i/N"},
        {{"--sample-subset", "0/2", "--set", "renderer=0"}, "renderer 0 cannot render a share"},
        {{"--checkpoint", dir.path("c.ckpt"), "--set", "renderer=1"},
         "renderer 1 cannot keep checkpoints"},
        {{"--sample-subset", "0/2", "--set", "random.sampler=0"},
         "random.sampler 0 shares one stream"},
        {{"--sample-subset", "0/2", "--seed", "0"}, "need a fixed seed"},
        {{"--checkpoint", dir.path("c.ckpt"), "--mapped-exr", dir.path("m.exr")},
         "--mapped-exr cannot go with"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", CORNELL,    "--resolution",
                                         "8x8",    "--passes", "1",
                                         "-q",     "-o",       dir.path("out.exr")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = rarazo(args);
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(dir.entries(), 0u) << c.message;
    }
}

}  // namespace
