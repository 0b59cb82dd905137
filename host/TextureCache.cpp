#include "host/TextureCache.h"

#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <ImfVersion.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "core/Exception.h"
#include "host/BumpMap.h"
#include "host/MemoryBudget.h"
#include "scene/materials/maps/TextureMap.h"
#include "structs/colors/ColorTransform.h"
#include "utils/adt/PushOwned.h"

// stb_image is a single-header library: its implementation is compiled here and nowhere else.
// It is third-party code, so its own warnings are not ours to fix.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

// IEC 61966-2-1 decoding of an sRGB-encoded value in [0, 1].
float srgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

const std::array<float, 256>& srgbTable8() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = srgbToLinear(float(i) / 255.f);
        return t;
    }();
    return table;
}

bool hasExtension(const std::string& path, const char* extension) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return char(std::tolower(c));
    });
    return ext == extension;
}

// A header can declare any size in a few bytes; refuse one whose pixels would not fit in memory
// before decoding it. `decodedBytes` is what the decoder holds per pixel beside the bitmap made
// of it.
void checkDeclaredSize(long long width, long long height, double decodedBytes, double budget) {
    const double needed = double(width) * double(height) * (decodedBytes + double(sizeof(XYZ)));
    if (width > INT_MAX || height > INT_MAX) {
        throw TextureCache::DecodeError("the image declares " + std::to_string(width) + " x " +
                                        std::to_string(height) +
                                        " pixels, more than a bitmap holds");
    }
    if (budget > 0.0 && needed > budget) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the image declares %lld x %lld pixels, which would need %.1f GiB, more "
                      "than the budget of %.1f GiB",
                      width, height, needed / 1073741824.0, budget / 1073741824.0);
        throw TextureCache::DecodeError(text);
    }
}

// A bitmap for a decoder to fill completely: not zeroed first, and on huge pages where the system
// offers them, so that a map of gigabytes is touched once and faults once per 2 MiB.
Rarazo::Bitmap<XYZ> blankBitmap(int width, int height) {
    Rarazo::Bitmap<XYZ> out(width, height, Rarazo::Bitmap<XYZ>::Uninitialised{});
    Platform::adviseHugePages(out.data(), out.count() * sizeof(XYZ));
    return out;
}

// Converts rows [y0, y1) of a row-major image into the x-major bitmap; `rgba(x, y)` gives the four
// linear channels of pixel (x, y), y = 0 the top row. The walk goes tile by tile: reading a
// row-major image column by column would miss the cache and the TLB on every pixel once its rows
// span a few pages (a 16k map took ten seconds so).
template <class Source>
void convertRows(Rarazo::Bitmap<XYZ>& out, int y0, int y1, bool hasAlpha,
                 TextureCache::Channel channel, Source rgba) {
    constexpr int TILE = 32;
    const int width = out.width();
    for (int ty = y0; ty < y1; ty += TILE) {
        const int tyEnd = std::min(ty + TILE, y1);
        for (int tx = 0; tx < width; tx += TILE) {
            const int txEnd = std::min(tx + TILE, width);
            for (int x = tx; x < txEnd; ++x) {
                for (int y = ty; y < tyEnd; ++y) {
                    const std::array<float, 4> c = rgba(x, y);
                    if (channel == TextureCache::Channel::ALPHA) {
                        const float a = hasAlpha ? c[3] : (c[0] + c[1] + c[2]) * (1.f / 3.f);
                        out(x, y) = XYZ(a);
                    } else {
                        out(x, y) = rgbToXyz(Rgb(c[0], c[1], c[2]));
                    }
                }
            }
        }
    }
}

template <class Source>
Rarazo::Bitmap<XYZ> toBitmap(int width, int height, bool hasAlpha, TextureCache::Channel channel,
                             Source rgba) {
    Rarazo::Bitmap<XYZ> out = blankBitmap(width, height);
    convertRows(out, 0, height, hasAlpha, channel, rgba);
    return out;
}

Rarazo::Bitmap<XYZ> loadExr(const std::string& path, TextureCache::Channel channel, double budget) {
    try {
        // Compressed blocks decode in parallel, one thread per processor: a 16k x 8k map is
        // several seconds of inflating on one.
        static const int threads = [] {
            const int n = int(std::max(1u, std::thread::hardware_concurrency()));
            Imf::setGlobalThreadCount(n);
            return n;
        }();
        Imf::RgbaInputFile file(path.c_str(), threads);
        const Imath::Box2i window = file.dataWindow();
        // In 64 bits: the corners of a data window can lie anywhere in the 32-bit range.
        const long long wideWidth = (long long)window.max.x - window.min.x + 1;
        const long long wideHeight = (long long)window.max.y - window.min.y + 1;
        if (wideWidth <= 0 || wideHeight <= 0) throw TextureCache::DecodeError("empty data window");
        checkDeclaredSize(wideWidth, wideHeight, 0.0, budget);
        const int width = int(wideWidth), height = int(wideHeight);
        const bool hasAlpha = (file.channels() & Imf::WRITE_A) != 0;
        Rarazo::Bitmap<XYZ> out = blankBitmap(width, height);
        // The image is decoded a strip of rows at a time into one of two buffers, while the strip
        // before is converted on another thread: the conversion hides behind the decode, and the
        // half-float copy of the whole image is never held.
        constexpr int STRIP = 64;
        std::vector<Imf::Rgba> buffers[2];
        std::future<void> converted;  // declared last: waited for before the buffers go
        for (int y = 0, k = 0; y < height; y += STRIP, ++k) {
            const int rows = std::min(STRIP, height - y);
            std::vector<Imf::Rgba>& strip = buffers[k & 1];
            strip.resize(std::size_t(width) * std::size_t(rows));
            // The frame buffer is addressed by absolute pixel coordinates of the data window;
            // rows run top to bottom (increasing y).
            const int top = window.min.y + y;
            file.setFrameBuffer(strip.data() - std::ptrdiff_t(window.min.x) -
                                    std::ptrdiff_t(top) * std::ptrdiff_t(width),
                                1, std::size_t(width));
            file.readPixels(top, top + rows - 1);
            if (converted.valid()) converted.get();
            converted =
                std::async(std::launch::async, [&out, &strip, y, rows, width, hasAlpha, channel] {
                    convertRows(out, y, y + rows, hasAlpha, channel, [&](int x, int row) {
                        const Imf::Rgba& p =
                            strip[std::size_t(row - y) * std::size_t(width) + std::size_t(x)];
                        return std::array<float, 4>{float(p.r), float(p.g), float(p.b), float(p.a)};
                    });
                });
        }
        if (converted.valid()) converted.get();
        return out;
    } catch (const TextureCache::DecodeError&) {
        throw;
    } catch (const std::exception& e) {
        throw TextureCache::DecodeError(e.what());
    }
}

Rarazo::Bitmap<XYZ> loadStb(std::FILE* file, const std::string& path, TextureCache::Channel channel,
                            double budget) {
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_file(file, &width, &height, &components)) {
        throw TextureCache::DecodeError(stbi_failure_reason());
    }
    // Decoded as four channels of 8 or 16 bits, or of floats for HDR images.
    const double channelBytes = stbi_is_hdr_from_file(file)      ? 4.0
                                : stbi_is_16_bit_from_file(file) ? 2.0
                                                                 : 1.0;
    checkDeclaredSize(width, height, 4.0 * channelBytes, budget);
    const bool hasAlpha = components == 2 || components == 4;
    auto row = [&](int y) { return std::size_t(y) * std::size_t(width) * 4u; };
    if (stbi_is_hdr_from_file(file)) {
        std::unique_ptr<float, StbFree> data(stbi_loadf_from_file(file, &width, &height,
                                                                  &components, 4));
        if (!data) throw TextureCache::DecodeError(stbi_failure_reason());
        const float* p = data.get();
        return toBitmap(width, height, hasAlpha, channel, [&](int x, int y) {
            const float* c = p + row(y) + std::size_t(x) * 4u;
            return std::array<float, 4>{c[0], c[1], c[2], c[3]};
        });
    }
    // BMP carries no transfer curve; the engine's exporter writes linear values into it.
    const bool linear = hasExtension(path, ".bmp");
    if (stbi_is_16_bit_from_file(file)) {
        std::unique_ptr<stbi_us, StbFree> data(stbi_load_from_file_16(file, &width, &height,
                                                                      &components, 4));
        if (!data) throw TextureCache::DecodeError(stbi_failure_reason());
        const stbi_us* p = data.get();
        auto decode = [linear](stbi_us v) {
            const float f = float(v) / 65535.f;
            return linear ? f : srgbToLinear(f);
        };
        return toBitmap(width, height, hasAlpha, channel, [&](int x, int y) {
            const stbi_us* c = p + row(y) + std::size_t(x) * 4u;
            return std::array<float, 4>{decode(c[0]), decode(c[1]), decode(c[2]),
                                        float(c[3]) / 65535.f};
        });
    }
    std::unique_ptr<stbi_uc, StbFree> data(stbi_load_from_file(file, &width, &height,
                                                               &components, 4));
    if (!data) throw TextureCache::DecodeError(stbi_failure_reason());
    const stbi_uc* p = data.get();
    const std::array<float, 256>& srgb = srgbTable8();
    auto decode = [&](stbi_uc v) { return linear ? float(v) / 255.f : srgb[v]; };
    return toBitmap(width, height, hasAlpha, channel, [&](int x, int y) {
        const stbi_uc* c = p + row(y) + std::size_t(x) * 4u;
        // Alpha is a coverage, never sRGB-encoded.
        return std::array<float, 4>{decode(c[0]), decode(c[1]), decode(c[2]),
                                    float(c[3]) / 255.f};
    });
}

std::string canonical(const std::string& path) {
    std::error_code error;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
    return error ? path : p.string();
}

}  // namespace

Rarazo::Bitmap<XYZ> TextureCache::load(const std::string& path, Channel channel) {
    return load(path, channel, memoryBudgetBytes());
}

Rarazo::Bitmap<XYZ> TextureCache::load(const std::string& path, Channel channel,
                                       double budgetBytes) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) throw Exception::FileAccess(path);
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) throw Exception::FileAccess(path);
    char magic[4] = {};
    const bool exr = std::fread(magic, 1, 4, file.get()) == 4 && Imf::isImfMagic(magic);
    if (exr) {
        file.reset();
        return loadExr(path, channel, budgetBytes);
    }
    std::rewind(file.get());
    return loadStb(file.get(), path, channel, budgetBytes);
}

Abstract::Map* TextureCache::find(const Key& key) const {
    const auto found = maps.find(key);
    return found == maps.end() ? nullptr : found->second;
}

Abstract::Map* TextureCache::textureMap(const std::string& path, Channel channel) {
    const Key key{canonical(path), int(channel), 0.f};
    if (Abstract::Map* map = find(key)) return map;
    Abstract::Map* map =
        Rarazo::pushOwned(owner, std::make_unique<TextureMap>(load(path, channel), 0));
    return maps[key] = map;
}

Abstract::Map* TextureCache::bumpMap(const std::string& path, float scale) {
    const Key key{canonical(path), BUMP, scale};
    if (Abstract::Map* map = find(key)) return map;
    Abstract::Map* map =
        Rarazo::pushOwned(owner, std::make_unique<BumpMap>(load(path, Channel::COLOR), scale));
    return maps[key] = map;
}

std::vector<std::string> TextureCache::files() const {
    std::vector<std::string> names;
    for (const auto& [key, map] : maps) {
        const std::string& file = std::get<0>(key);
        if (names.empty() || names.back() != file) names.push_back(file);
    }
    return names;
}
