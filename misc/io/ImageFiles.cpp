#include "misc/io/ImageFiles.h"

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStdIO.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Exception.h"
#include "misc/io/FileWriter.h"
#include "structs/colors/ColorTransform.h"

namespace {

// Writes `bytes` under `path` through a temporary file renamed into place.
void replaceFile(const std::string& path, const std::string& bytes) {
    FileWriter out;
    out.openReplacing(path);
    out.write(bytes.data(), bytes.size());
    out.commit();
}

// `rgb(i)` gives the three channels of source element i (x-major).
template <class Source>
void writeExr(int width, int height, Source rgb, const std::string& path) {
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<Imf::Rgba> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Rgb c = rgb(i);
        pixels[i] = Imf::Rgba(c.r, c.g, c.b, 1.f);
    }
    // Encoded in memory first: OpenEXR seeks back to write its offset table, and the file must
    // appear under its name only once complete.
    Imf::StdOSStream stream;
    {
        Imf::Header header(width, height, 1.f, Imath::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y,
                           Imf::PIZ_COMPRESSION);
        Imf::RgbaOutputFile file(stream, header, Imf::WRITE_RGBA, 1);
        // x-major source: stepping x skips a whole column of `height` pixels, stepping y one.
        file.setFrameBuffer(pixels.data(), std::size_t(height), 1);
        file.writePixels(height);
    }
    replaceFile(path, stream.str());
}

// 24-bit BMP: 54-byte header, rows bottom-up, blue-green-red, padded to four bytes.
template <class Source>
bool writeBmp(int width, int height, Source rgb, bool gamma, const std::string& path) {
    const std::uint32_t rowSize = (std::uint32_t(width) * 3u + 3u) & ~3u;
    const std::uint32_t imageSize = rowSize * std::uint32_t(height);
    std::string bytes(54 + std::size_t(imageSize), '\0');
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        bytes[at] = char(v & 0xff);
        bytes[at + 1] = char(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
    };
    put16(0, 19778);  // "BM"
    put32(2, 54 + imageSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, imageSize);
    put32(38, 3780);
    put32(42, 3780);

    auto toByte = [gamma](float v) {
        if (gamma) v = std::pow(v, 0.45454544f);
        // NaN fails both comparisons and lands on 0.
        v = v > 0.f ? std::min(v, 1.f) : 0.f;
        return char(std::uint8_t(v * 255.f));
    };
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const Rgb c = rgb(std::size_t(x) * std::size_t(height) + std::size_t(y));
            const std::size_t at = 54 + std::size_t(height - 1 - y) * rowSize + std::size_t(x) * 3u;
            bytes[at] = toByte(c.b);
            bytes[at + 1] = toByte(c.g);
            bytes[at + 2] = toByte(c.r);
        }
    }
    try {
        replaceFile(path, bytes);
    } catch (const Exception::FileAccess&) {
        return false;
    }
    return true;
}

template <class T>
Rgb asRgb(const T& v) {
    return Rgb(v[0], v[1], v[2]);
}

}  // namespace

void saveExr(const float* data, int width, int height, const std::string& path) {
    writeExr(
        width, height, [data](std::size_t i) { return Rgb(data[i], data[i], data[i]); }, path);
}

void saveExr(const Dir* data, int width, int height, const std::string& path) {
    writeExr(
        width, height, [data](std::size_t i) { return asRgb(data[i]); }, path);
}

void saveExr(const Rgb* data, int width, int height, const std::string& path) {
    writeExr(
        width, height, [data](std::size_t i) { return data[i]; }, path);
}

void saveExr(const Rarazo::Bitmap<float>& image, const std::string& path) {
    saveExr(image.data(), image.width(), image.height(), path);
}

void saveExr(const Rarazo::Bitmap<Dir>& image, const std::string& path) {
    saveExr(image.data(), image.width(), image.height(), path);
}

void saveExr(const Rarazo::Bitmap<Rgb>& image, const std::string& path) {
    saveExr(image.data(), image.width(), image.height(), path);
}

void saveExr(const Rarazo::Bitmap<XYZ>& image, const std::string& path) {
    const XYZ* data = image.data();
    writeExr(
        image.width(), image.height(), [data](std::size_t i) { return xyzToRgb(data[i]); }, path);
}

bool saveBmp(const Rarazo::Bitmap<Rgb>& image, const std::string& path, bool gamma) {
    const Rgb* data = image.data();
    return writeBmp(
        image.width(), image.height(), [data](std::size_t i) { return data[i]; }, gamma, path);
}

bool saveBmp(const Rarazo::Bitmap<float>& image, const std::string& path, bool gamma) {
    const float* data = image.data();
    return writeBmp(
        image.width(), image.height(),
        [data](std::size_t i) { return Rgb(data[i], data[i], data[i]); }, gamma, path);
}

bool saveBmp(const Rarazo::Bitmap<XYZ>& image, const std::string& path, bool gamma) {
    const XYZ* data = image.data();
    return writeBmp(
        image.width(), image.height(), [data](std::size_t i) { return xyzToRgb(data[i]); }, gamma,
        path);
}
