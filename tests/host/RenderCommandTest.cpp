#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/Cli.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/ExrFile.h"

namespace {

const std::string CORNELL =
    (std::filesystem::path(RARAZO_TEST_DATA).parent_path().parent_path() / "scenes" / "cornell" /
     "cornell.scn")
        .string();

struct CliRun {
    int code;
    std::string out, err;
};

CliRun rarazo(std::vector<std::string> args) {
    std::vector<const char*> argv = {"rarazo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = runCli(int(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// A small, deterministic render of the Cornell box: one thread, fixed seed, few passes.
std::vector<std::string> smallRender(const std::string& scene, const std::string& output) {
    return {"render", scene,       "-o",       output,  "--passes", "2",  "--resolution",
            "24x20",  "--threads", "1",        "--seed", "7",       "-q"};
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

// The engine's own export read back renders the same picture as the scene it came from.
TEST(RenderCommand, ExportedSceneRendersTheSameImage) {
    ScratchDir dir;
    const CliRun exported =
        rarazo({"export", CORNELL, "-o", dir.path("exported"), "-q", "--set", "progressive.maxPasses=3"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    for (const char* file : {"export.scn", "export.obj", "export.mtl", "export.conf"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.dir / "exported" / file)) << file;
    }

    const CliRun original = rarazo(smallRender(CORNELL, dir.path("original.exr")));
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
        for (std::size_t i = 0; i < plane.size(); ++i) {
            if (!(std::fabs(plane[i] - other[i]) <= 1e-5f * std::max(1.f, std::fabs(plane[i])))) {
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "channel " << name;
    }
}

extern "C" void ignoreSignal(int) {}

// Ctrl-C ends the frame early, the picture so far is still written, and the exit code tells a
// script that the image is partial.
TEST(RenderCommand, InterruptWritesThePartialImage) {
    ScratchDir dir;
    // Signals that arrive before the command installs its own handler, or after it restored
    // this one, must not end the test program.
    void (*previous)(int) = std::signal(SIGINT, ignoreSignal);
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done) ::kill(::getpid(), SIGINT);
        }
    });
    const CliRun run = rarazo({"render", CORNELL, "-o", dir.path("i.exr"), "--passes", "9999",
                               "--resolution", "16x16", "-q"});
    done = true;
    interrupter.join();
    std::signal(SIGINT, previous);

    EXPECT_EQ(run.code, 130) << run.err;
    int w = 0, h = 0;
    EXPECT_EQ(readExr(dir.path("i.exr"), w, h).count("R"), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir.path("i.png")));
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

}  // namespace
