// Reading large Wavefront OBJ meshes through the scene reader: a square grid of vertices with
// mapping coordinates and one normal, split into triangles, written the way modelling tools
// write them ("v x y z", "vt u v", "f a/at/n b/bt/n c/ct/n"). The files of 1M and 5M triangles
// are generated once per run into a temporary directory and removed at exit. Reports the OBJ
// text read per second (bytes_per_second) and triangles per second; the page cache holds the
// files after the first iteration, so the figures are the reader's, not the disk's. Rates are per
// CPU second of the one reading thread; wall-clock time is reported beside them.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "api/PropertyDescriptor.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "scene/geometry/primitives/Scene.h"

namespace {

// The generated files; removed when the benchmark executable ends.
class GridFiles {
public:
    ~GridFiles() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

    // The scene file of a grid of at least `triangles` triangles, written on first use.
    const std::string& scene(long triangles) {
        auto found = scenes.find(triangles);
        if (found != scenes.end()) return found->second;
        if (dir.empty()) {
            dir = std::filesystem::temp_directory_path() /
                  ("rarazo-objbench-" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir);
        }
        const std::string stem = "grid" + std::to_string(triangles);
        writeGrid((dir / (stem + ".obj")).string(), triangles);
        const std::string scn = (dir / (stem + ".scn")).string();
        std::FILE* f = std::fopen(scn.c_str(), "w");
        std::fprintf(f,
                     "include obj %s.obj\ncamera perspective origin 0.5 0.5 2 target 0.5 0.5 0\n",
                     stem.c_str());
        std::fclose(f);
        return scenes[triangles] = scn;
    }

    std::uintmax_t objBytes(long triangles) const {
        return std::filesystem::file_size(dir / ("grid" + std::to_string(triangles) + ".obj"));
    }

private:
    std::filesystem::path dir;
    std::map<long, std::string> scenes;

    static void writeGrid(const std::string& path, long triangles) {
        long n = 1;  // cells per side
        while (2 * n * n < triangles) ++n;
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fprintf(f, "# %ld x %ld grid\nvn 0 0 1\n", n, n);
        const double step = 1.0 / double(n);
        for (long y = 0; y <= n; ++y) {
            for (long x = 0; x <= n; ++x) {
                // A little relief so that the numbers carry as many digits as scanned data does.
                const double z = 0.01 * double((x * 7 + y * 13) % 17) * step;
                std::fprintf(f, "v %.6f %.6f %.6f\n", double(x) * step, double(y) * step, z);
            }
        }
        for (long y = 0; y <= n; ++y) {
            for (long x = 0; x <= n; ++x) {
                std::fprintf(f, "vt %.6f %.6f\n", double(x) * step, double(y) * step);
            }
        }
        const long row = n + 1;
        for (long y = 0; y < n; ++y) {
            for (long x = 0; x < n; ++x) {
                const long a = y * row + x + 1, b = a + 1, c = a + row, d = c + 1;
                std::fprintf(f, "f %ld/%ld/1 %ld/%ld/1 %ld/%ld/1\n", a, a, b, b, d, d);
                std::fprintf(f, "f %ld/%ld/1 %ld/%ld/1 %ld/%ld/1\n", a, a, d, d, c, c);
            }
        }
        std::fclose(f);
    }
};

GridFiles files;

void readGrid(benchmark::State& state) {
    const long triangles = long(state.range(0));
    const std::string& scn = files.scene(triangles);
    PropertyDescriptor::init();
    long read = 0;
    for (auto _ : state) {
        SettingsStore settings;
        Rarazo::Stack<Abstract::RenderPass*, int> passes;
        auto scene = std::make_unique<Scene>();
        SceneReader::read(scn, *scene, settings, passes);
        read = scene->groups[0]->primitiveCount();
        state.PauseTiming();
        scene.reset();  // freeing the scene is no part of reading it
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(files.objBytes(triangles)));
    state.counters["triangles/s"] =
        benchmark::Counter(double(read), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] = double(read);
}

// Rates are per CPU second of the reading thread: the machines that run this are often shared.
BENCHMARK(readGrid)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond);

}  // namespace
