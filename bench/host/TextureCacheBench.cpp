// Loading large latitude-longitude maps: TextureCache::load against the OpenEXR library's own
// decode of the same file into its half-float pixels, the floor any loader pays. The maps are
// ZIP-compressed half RGBA (how HDRI sites publish them) with a sky gradient, grain and a small
// sun, generated once per run into a temporary directory and removed at exit; the page cache
// holds them after the first iteration. Sizes 4096 x 2048 and 16384 x 8192 (1 GiB of half
// pixels, 2 GiB of XYZ texels); the times are wall-clock, since both decode on every processor.

#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/TextureCache.h"

namespace {

int threads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

class MapFiles {
public:
    ~MapFiles() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

    const std::string& map(int width) {
        auto found = maps.find(width);
        if (found != maps.end()) return found->second;
        if (dir.empty()) {
            dir = std::filesystem::temp_directory_path() /
                  ("rarazo-exrbench-" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir);
        }
        const std::string path = (dir / ("map" + std::to_string(width) + ".exr")).string();
        write(path, width, width / 2);
        return maps[width] = path;
    }

private:
    std::filesystem::path dir;
    std::map<int, std::string> maps;

    static void write(const std::string& path, int width, int height) {
        Imf::RgbaOutputFile out(path.c_str(), width, height, Imf::WRITE_RGBA, 1.f,
                                Imath::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION,
                                threads());
        constexpr int STRIP = 256;
        std::vector<Imf::Rgba> strip(std::size_t(width) * STRIP);
        std::uint32_t state = 12345;
        for (int y0 = 0; y0 < height; y0 += STRIP) {
            const int rows = std::min(STRIP, height - y0);
            for (int y = 0; y < rows; ++y) {
                const float v = float(y0 + y) / float(height);
                for (int x = 0; x < width; ++x) {
                    state = state * 1664525u + 1013904223u;
                    const float grain = float(state >> 8) / 16777216.f;
                    const float sky = v < 0.5f ? 1.f - v : 0.2f + 0.1f * grain;
                    const float dx = float(x) / float(width) - 0.3f, dy = v - 0.25f;
                    const float sun = dx * dx + dy * dy < 1e-5f ? 50000.f : 0.f;
                    Imf::Rgba& p = strip[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                    p.r = sky * (0.8f + 0.05f * grain) + sun;
                    p.g = sky * 0.9f + sun;
                    p.b = sky + sun;
                    p.a = 1.f;
                }
            }
            out.setFrameBuffer(strip.data() - std::ptrdiff_t(y0) * width, 1, std::size_t(width));
            out.writePixels(rows);
        }
    }
};

MapFiles files;

// The library's decode alone, into a buffer allocated (and first touched) once.
void BM_ExrDecode(benchmark::State& state) {
    const std::string& path = files.map(int(state.range(0)));
    Imf::setGlobalThreadCount(threads());
    std::vector<Imf::Rgba> pixels;
    for (auto _ : state) {
        Imf::RgbaInputFile file(path.c_str(), threads());
        const Imath::Box2i window = file.dataWindow();
        const int width = window.max.x - window.min.x + 1;
        pixels.resize(std::size_t(width) * std::size_t(window.max.y - window.min.y + 1));
        file.setFrameBuffer(pixels.data(), 1, std::size_t(width));
        file.readPixels(window.min.y, window.max.y);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["texels"] = double(pixels.size());
}

// The loader: decode, conversion to x-major XYZ texels, and the allocation of the bitmap.
void BM_ExrLoad(benchmark::State& state) {
    const std::string& path = files.map(int(state.range(0)));
    for (auto _ : state) {
        Rarazo::Bitmap<XYZ> map = TextureCache::load(path, TextureCache::Channel::COLOR);
        benchmark::DoNotOptimize(map.data());
    }
}

BENCHMARK(BM_ExrDecode)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrLoad)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
