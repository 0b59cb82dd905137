#include "misc/io/ExactLine.h"

#include <bit>
#include <cstdint>

#include "misc/io/FileWriter.h"
#include "structs/colors/ColorTransform.h"

namespace {

// Bit patterns: -0 and +0 differ in what a reciprocal gives, NaN equals itself.
bool same(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

bool ExactLine::rgbRoundTrips(const XYZ& color) {
    const XYZ back = rgbToXyz(xyzToRgb(color));
    return same(back.x, color.x) && same(back.y, color.y) && same(back.z, color.z);
}

void ExactLine::color(FileWriter& out, std::string_view name, const XYZ& color) {
    if (rgbRoundTrips(color)) return;
    out << "#RARAZO exact " << name << ' ';
    out.exact(color.x, color.y, color.z) << EOL;
}

void ExactLine::scalar(FileWriter& out, std::string_view name, float value, float readBack) {
    if (same(value, readBack)) return;
    out << "#RARAZO exact " << name << ' ';
    out.exact(value) << EOL;
}
