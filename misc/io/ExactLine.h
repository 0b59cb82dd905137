#pragma once

#include <string_view>

#include "core/Export.h"
#include "structs/colors/XYZ.h"

class FileWriter;

/// "#RARAZO exact NAME values" lines of the scene export. The lines other readers understand
/// carry colours as linear RGB and some parameters through a formula (a Phong exponent, an index
/// of refraction plus 1); reading them back can land a rounding step away from the engine's own
/// value. Where it does, the exact value follows as such a line, which this engine's reader
/// takes instead (colours as XYZ), so that an exported scene renders as the original did.
class ExactLine {
public:
    /// Whether the linear-RGB text of `color` reads back (rgbToXyz of xyzToRgb) as exactly
    /// `color`.
    static bool rgbRoundTrips(const XYZ& color);

    /// Writes "#RARAZO exact `name` X Y Z" when `color` does not survive its RGB line.
    static void color(FileWriter& out, std::string_view name, const XYZ& color);

    /// Writes "#RARAZO exact `name` v" when `readBack`, what the reader makes of the line that
    /// carries `value`, is not exactly `value`.
    static void scalar(FileWriter& out, std::string_view name, float value, float readBack);
};
