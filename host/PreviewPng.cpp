#include "host/PreviewPng.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <vector>

#include "core/Exception.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/ReplacingFile.h"

void writePreviewPng(const FrameBuffer& frameBuffer, ReplacingFile& out) {
    const Platform::DeviceBitmap picture = frameBuffer.copyToWinBitmap(FrameBuffer::BEAUTY);
    const int w = picture.width, h = picture.height;
    // The device picture stores rows bottom-up in blue, green, red; PNG wants them top-down RGB.
    std::vector<unsigned char> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* src = picture.row(h - 1 - r);
        unsigned char* dst = rgb.data() + std::size_t(r) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    std::vector<unsigned char> encoded;
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<unsigned char>*>(context);
        const auto* begin = static_cast<const unsigned char*>(data);
        bytes->insert(bytes->end(), begin, begin + size);
    };
    if (!stbi_write_png_to_func(append, &encoded, w, h, 3, rgb.data(), w * 3)) {
        throw Exception::FileAccess(out.name());
    }
    out.write(encoded.data(), encoded.size());
    out.finish();
}

void writePreviewPng(const FrameBuffer& frameBuffer, const std::string& path) {
    ReplacingFile out(path);
    writePreviewPng(frameBuffer, out);
    out.commit();
}
