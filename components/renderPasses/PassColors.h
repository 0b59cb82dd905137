#pragma once

#include <cstdint>

#include "structs/colors/ColorTransform.h"
#include "structs/colors/Rgb.h"
#include "structs/colors/XYZ.h"

/// Colour conversions shared by the render passes.
namespace PassColors {

/// 64-bit FNV-1a (Fowler, Noll, Vo) of the 8 bytes of `object`'s address, lowest byte first.
inline std::uint64_t addressHash(const void* object) {
    constexpr std::uint64_t OFFSET_BASIS = 14695981039346656037ull;
    constexpr std::uint64_t PRIME = 1099511628211ull;
    std::uint64_t address = std::uint64_t(reinterpret_cast<std::uintptr_t>(object));
    std::uint64_t h = OFFSET_BASIS;
    for (int i = 0; i < 8; ++i) {
        h = (h ^ (address & 0xFFu)) * PRIME;
        address >>= 8;
    }
    return h;
}

/// A false colour that tells objects apart: the three low bytes of the address hash as red,
/// green and blue. Stable within one run only (addresses change between runs); null is black.
inline Rgb idColor(const void* object) {
    if (!object) return Rgb::BLACK;
    const std::uint64_t h = addressHash(object);
    constexpr float INV_255 = 1.f / 255.f;
    return Rgb(float(h & 255u) * INV_255, float((h >> 8) & 255u) * INV_255,
               float((h >> 16) & 255u) * INV_255);
}

/// Radiometric XYZ to linear RGB, for lighting values.
inline Rgb lightToRgb(const XYZ& c) { return Rgb(XYZ2linRGBMatrix.transform(c.m, 1.f)); }

/// A reflectance in XYZ to linear RGB. Reflectances keep the equal-energy white (1, 1, 1); the
/// divisor is (1 / Xn, 1, 1 / Zn) of the D65 white point, so the product is D65-relative and a
/// white reflectance comes out as RGB (1, 1, 1). The fourth divisor lane is 1 so the unused lane
/// never becomes 0 / 0.
inline Rgb reflectanceToRgb(const XYZ& c) {
    const XYZ white(_mm_setr_ps(1.0521091f, 1.0000123f, 0.9182919f, 1.f));
    return lightToRgb(c / white);
}

/// The opacity colour pass divides by a slightly different white (its Y is 1.0000428).
inline Rgb opacityToRgb(const XYZ& c) {
    const XYZ white(_mm_setr_ps(1.0521091f, 1.0000428f, 0.9182919f, 1.f));
    return lightToRgb(c / white);
}

}  // namespace PassColors
