#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "misc/io/ImageFiles.h"
#include "tests/misc/io/ScratchDir.h"

namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}

TEST(SaveBmp, HeaderAndRowLayout) {
    ScratchDir dir;
    Rarazo::Bitmap<Rgb> image(3, 2, Rgb::BLACK);
    image(0, 0) = Rgb(1, 0, 0);  // top-left red
    image(2, 1) = Rgb(0, 0, 1);  // bottom-right blue
    ASSERT_TRUE(saveBmp(image, dir.path("a.bmp"), false));
    const std::string b = ScratchDir::read(dir.path("a.bmp"));
    ASSERT_EQ(b.size(), 78u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {2, 78}, {10, 54}, {14, 40}, {18, 3}, {22, 2}, {34, 24}, {38, 3780}, {42, 3780}, {46, 0}};
    for (auto [at, value] : fields) EXPECT_EQ(le32(b, at), value) << "offset " << at;
    EXPECT_EQ(b[26], 1);
    EXPECT_EQ(b[28], 24);
    // Rows bottom-up, blue-green-red, 9 data bytes padded to 12.
    EXPECT_EQ(std::uint8_t(b[54 + 6]), 255) << "bottom row, x = 2: blue first";
    EXPECT_EQ(std::uint8_t(b[54 + 12 + 2]), 255) << "top row, x = 0: red third";
    for (std::size_t pad : {63u, 64u, 65u, 75u, 76u, 77u}) EXPECT_EQ(b[pad], 0);
}

TEST(SaveBmp, ChannelBytes) {
    ScratchDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        bool gamma;
        int byte;
    } cases[] = {{-1.f, false, 0},  {0.5f, false, 127}, {2.f, false, 255}, {nan, false, 0},
                 {0.5f, true, 186}, {nan, true, 0},     {-1.f, true, 0}};
    for (const auto& c : cases) {
        Rarazo::Bitmap<float> image(1, 1, c.value);
        ASSERT_TRUE(saveBmp(image, dir.path("g.bmp"), c.gamma));
        const std::string b = ScratchDir::read(dir.path("g.bmp"));
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(std::uint8_t(b[54 + std::size_t(ch)]), c.byte)
                << c.value << (c.gamma ? " gamma" : "");
        }
    }
}

TEST(SaveBmp, UnwritablePathReportsFalseAndKeepsNothing) {
    Rarazo::Bitmap<Rgb> image(2, 2, Rgb::WHITE);
    EXPECT_FALSE(saveBmp(image, "/nonexistent/dir/x.bmp", false));
}

Rarazo::Bitmap<Imf::Rgba> readExr(const std::string& path) {
    Imf::RgbaInputFile file(path.c_str());
    const Imath::Box2i dw = file.dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    Rarazo::Bitmap<Imf::Rgba> pixels(w, h);
    file.setFrameBuffer(pixels.data(), std::size_t(h), 1);  // x-major, as written
    file.readPixels(dw.min.y, dw.max.y);
    EXPECT_EQ(file.compression(), Imf::PIZ_COMPRESSION);
    return pixels;
}

TEST(SaveExr, KeepsSignsAndWritesOpaqueAlpha) {
    ScratchDir dir;
    Rarazo::Bitmap<Dir> image(2, 3);
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 3; ++y) image(x, y) = Dir(-1.5f * float(x), float(y), 0.25f);
    }
    saveExr(image, dir.path("d.exr"));
    const auto back = readExr(dir.path("d.exr"));
    ASSERT_EQ(back.width(), 2);
    ASSERT_EQ(back.height(), 3);
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(float(back(x, y).r), -1.5f * float(x));
            EXPECT_EQ(float(back(x, y).g), float(y));
            EXPECT_EQ(float(back(x, y).b), 0.25f);
            EXPECT_EQ(float(back(x, y).a), 1.f);
        }
    }
}

TEST(SaveExr, XMajorOrderTransposesRowAndColumnImages) {
    ScratchDir dir;
    const float values[4] = {0.f, 1.f, 2.f, 3.f};
    saveExr(values, 4, 1, dir.path("row.exr"));
    saveExr(values, 1, 4, dir.path("column.exr"));
    const auto row = readExr(dir.path("row.exr"));
    const auto column = readExr(dir.path("column.exr"));
    ASSERT_EQ(row.width(), 4);
    ASSERT_EQ(column.height(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(float(row(i, 0).g), values[i]);
        EXPECT_EQ(float(column(0, i).g), values[i]);
    }
}

TEST(SaveExr, XyzIsWrittenAsLinearSrgb) {
    ScratchDir dir;
    Rarazo::Bitmap<XYZ> image(1, 1, XYZ::RED);
    saveExr(image, dir.path("x.exr"));
    const auto back = readExr(dir.path("x.exr"));
    EXPECT_NEAR(float(back(0, 0).r), 1.f, 2e-3f);
    EXPECT_NEAR(float(back(0, 0).g), 0.f, 2e-3f);
    EXPECT_NEAR(float(back(0, 0).b), 0.f, 2e-3f);
}

TEST(SaveExr, FailureKeepsThePreviousFile) {
    ScratchDir dir;
    const std::string path = dir.write("keep.exr", "old");
    Rarazo::Bitmap<float> empty;  // no pixels: the library refuses the data window
    EXPECT_ANY_THROW(saveExr(empty, path));
    EXPECT_EQ(ScratchDir::read(path), "old");
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file left behind";
    EXPECT_THROW(saveExr(Rarazo::Bitmap<float>(1, 1), "/nonexistent/dir/x.exr"),
                 Exception::FileAccess);
}

}  // namespace
