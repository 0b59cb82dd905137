#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/Exception.h"
#include "host/BumpMap.h"
#include "host/TextureCache.h"
#include "misc/io/ImageFiles.h"
#include "scene/materials/maps/AbstractMap.h"
#include "structs/colors/ColorTransform.h"
#include "tests/misc/io/ScratchDir.h"

// The writer half of stb; the host's preview writer compiles its implementation, without stdio.
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

using Channel = TextureCache::Channel;

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

// Row-major bytes, top row first, as image files store them.
std::string writePng(const ScratchDir& dir, const char* name, int width, int height, int channels,
                     const std::vector<std::uint8_t>& bytes) {
    std::string encoded;
    EXPECT_NE(stbi_write_png_to_func(append, &encoded, width, height, channels, bytes.data(),
                                     width * channels),
              0);
    return dir.write(name, encoded);
}

void expectRgb(const XYZ& xyz, const Rgb& expected, float tolerance) {
    const Rgb rgb = xyzToRgb(xyz);
    EXPECT_NEAR(rgb.r, expected.r, tolerance);
    EXPECT_NEAR(rgb.g, expected.g, tolerance);
    EXPECT_NEAR(rgb.b, expected.b, tolerance);
}

TEST(TextureCacheTest, EightBitImagesAreSrgbDecodedAndKeepTheirOrientation) {
    ScratchDir dir;
    // 2 x 2: top row grey 128 (alpha 64) and red; bottom row black and white.
    const std::string png = writePng(dir, "a.png", 2, 2, 4,
                                     {128, 128, 128, 64, 255, 0, 0, 255,  //
                                      0, 0, 0, 255, 255, 255, 255, 255});
    const Rarazo::Bitmap<XYZ> color = TextureCache::load(png, Channel::COLOR);
    ASSERT_EQ(color.width(), 2);
    ASSERT_EQ(color.height(), 2);
    // sRGB 128/255 decodes to 0.2158605.
    expectRgb(color(0, 0), Rgb(0.2158605f), 1e-5f);
    expectRgb(color(1, 0), Rgb(1.f, 0.f, 0.f), 1e-5f);
    expectRgb(color(0, 1), Rgb(0.f), 1e-6f);
    expectRgb(color(1, 1), Rgb(1.f), 1e-5f);
    // Alpha is a coverage: linear.
    const Rarazo::Bitmap<XYZ> alpha = TextureCache::load(png, Channel::ALPHA);
    EXPECT_FLOAT_EQ(alpha(0, 0).y, 64.f / 255.f);
    EXPECT_FLOAT_EQ(alpha(1, 1).y, 1.f);

    // Without an alpha channel the alpha use takes the grey level.
    const std::string grey = writePng(dir, "g.png", 1, 2, 1, {255, 0});
    const Rarazo::Bitmap<XYZ> greyAlpha = TextureCache::load(grey, Channel::ALPHA);
    EXPECT_FLOAT_EQ(greyAlpha(0, 0).x, 1.f);
    EXPECT_FLOAT_EQ(greyAlpha(0, 1).x, 0.f);

    // BMP holds linear values (the material export writes it so).
    const std::uint8_t mid[3] = {128, 128, 128};
    std::string encoded;
    ASSERT_NE(stbi_write_bmp_to_func(append, &encoded, 1, 1, 3, mid), 0);
    const std::string bmp = dir.write("b.bmp", encoded);
    expectRgb(TextureCache::load(bmp, Channel::COLOR)(0, 0), Rgb(128.f / 255.f), 1e-5f);
}

// Large enough to be decoded in several strips of rows and converted in several tiles, with
// partial ones at the right and bottom edges: every texel must land where it was.
TEST(TextureCacheTest, ExrRoundTrip) {
    ScratchDir dir;
    constexpr int W = 37, H = 150;
    Rarazo::Bitmap<XYZ> image(W, H);
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < H; ++y) image(x, y) = XYZ(0.1f * float(x + 1), 0.01f * float(y), 2.f);
    }
    saveExr(image, dir.path("e.exr"));
    const Rarazo::Bitmap<XYZ> back = TextureCache::load(dir.path("e.exr"), Channel::COLOR);
    ASSERT_EQ(back.width(), W);
    ASSERT_EQ(back.height(), H);
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < H; ++y) {
            // Half floats: about three decimal digits.
            for (int c = 0; c < 3; ++c) {
                const float expected = image(x, y).f[c];
                ASSERT_NEAR(back(x, y).f[c], expected, 2e-3f * std::max(1.f, expected))
                    << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST(TextureCacheTest, SharesMapsPerFileAndUse) {
    ScratchDir dir;
    const std::string png = writePng(dir, "a.png", 1, 1, 3, {10, 20, 30});
    Rarazo::Stack<Abstract::Map*, int> owner;
    {
        TextureCache cache(owner);
        Abstract::Map* color = cache.textureMap(png);
        EXPECT_EQ(cache.textureMap(dir.path("./a.png")), color);
        EXPECT_NE(cache.textureMap(png, Channel::ALPHA), color);
        Abstract::Map* bump = cache.bumpMap(png, 1.f);
        EXPECT_EQ(cache.bumpMap(png, 1.f), bump);
        EXPECT_NE(cache.bumpMap(png, 2.f), bump);
        EXPECT_NE(dynamic_cast<BumpMap*>(bump), nullptr);
    }
    EXPECT_EQ(owner.size(), 4) << "the owner keeps the maps after the cache is gone";
    for (Abstract::Map* map : owner) delete map;
}

TEST(TextureCacheTest, MissingAndBrokenFiles) {
    ScratchDir dir;
    for (const std::string& path : {dir.path("none.png"), dir.path("")}) {
        try {
            TextureCache::load(path, Channel::COLOR);
            ADD_FAILURE() << path;
        } catch (const Exception::FileAccess& e) {
            EXPECT_EQ(e.filename, path);
        }
    }
    const std::string junk = dir.write("junk.png", "\x89PNG but not really");
    EXPECT_THROW(TextureCache::load(junk, Channel::COLOR), TextureCache::DecodeError);
    const std::string fakeExr = dir.write("fake.exr", std::string("\x76\x2f\x31\x01", 4) + "xx");
    EXPECT_THROW(TextureCache::load(fakeExr, Channel::COLOR), TextureCache::DecodeError);
}

// A small valid image whose header then claims `size` x `size` pixels: what a corrupt or hostile
// file looks like to the decoder, which would allocate for the declared size.
std::string withDeclaredSize(std::string file, std::uint32_t size) {
    std::size_t at = 0;
    if (file.compare(0, 4, "\x89PNG") == 0) {
        at = 16;  // IHDR: width and height, big-endian, after signature, length and type
        for (int k = 0; k < 8; ++k) file[at + std::size_t(k)] = char(size >> (24 - 8 * (k % 4)));
        return file;
    }
    // OpenEXR: the box2i value of the "dataWindow" attribute, little-endian xMin yMin xMax yMax.
    const std::string name("dataWindow\0box2i\0", 17);
    at = file.find(name) + name.size() + 4 + 8;
    for (int k = 0; k < 8; ++k) file[at + std::size_t(k)] = char((size - 1) >> (8 * (k % 4)));
    return file;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 12000 x 12000 image takes 2.7 GiB once decoded; against a budget of 1 MiB (the machine's
// memory in real use) its header alone must refuse it.
TEST(TextureCacheTest, RefusesADeclaredSizeBeyondTheBudgetBeforeDecoding) {
    ScratchDir dir;
    writePng(dir, "small.png", 2, 2, 3, std::vector<std::uint8_t>(12, 7));
    saveExr(Rarazo::Bitmap<Rgb>(2, 2, Rgb(0.5f)), dir.path("small.exr"));
    constexpr double MEBIBYTE = 1048576.0;
    for (const char* name : {"small.png", "small.exr"}) {
        SCOPED_TRACE(name);
        // The line offsets an EXR reader needs before its pixels, as zeros.
        const std::string table(std::string(name).ends_with(".exr") ? 12000 * 8 : 0, '\0');
        const std::string huge = dir.write(
            std::string("huge") + name, withDeclaredSize(contents(dir.path(name)), 12000) + table);
        EXPECT_NO_THROW(TextureCache::load(dir.path(name), Channel::COLOR, MEBIBYTE));
        try {
            TextureCache::load(huge, Channel::COLOR, MEBIBYTE);
            ADD_FAILURE() << "no error";
        } catch (const TextureCache::DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("declares 12000 x 12000 pixels"),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
