#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Export.h"

namespace Platform {

/// A 24-bit device-independent picture in the layout window systems blit directly: bytes blue,
/// green, red per pixel, each row padded with zeros to a multiple of 4 bytes, rows stored
/// bottom-up (row 0 is the bottom of the picture).
struct DeviceBitmap {
    static constexpr int BYTES_PER_PIXEL = 3;

    int width = 0;
    int height = 0;
    int stride = 0;  ///< bytes per row, padding included
    std::vector<std::uint8_t> bytes;

    DeviceBitmap() = default;
    /// A black picture of `width` x `height`.
    DeviceBitmap(int w, int h)
        : width(w),
          height(h),
          stride((w * BYTES_PER_PIXEL + 3) & ~3),
          bytes(std::size_t(stride) * std::size_t(h), 0) {}

    /// The first byte of stored row `j` (j = 0 at the bottom).
    std::uint8_t* row(int j) { return bytes.data() + std::size_t(j) * std::size_t(stride); }
    const std::uint8_t* row(int j) const {
        return bytes.data() + std::size_t(j) * std::size_t(stride);
    }
};

}  // namespace Platform
