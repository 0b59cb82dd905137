#pragma once

#include <string>

#include "core/Export.h"
#include "structs/Dir.h"
#include "structs/colors/Rgb.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Bitmap.h"

// Stand-alone image writers for hosts, debugging and auto-save. Sources are x-major (the element
// of pixel (x, y) at x * height + y, as in Rarazo::Bitmap); y = 0 is the top row of the file.
// XYZ sources are converted to linear sRGB first; float sources are grey. Both writers build the
// file beside `path` and rename it into place once complete, so a failure never leaves a
// truncated file under the final name.

/// Half-float RGBA OpenEXR (A = 1), PIZ compressed, values as they are (no clamping). Errors of
/// the OpenEXR library propagate as its exceptions; a file that cannot be written throws
/// Exception::FileAccess.
void saveExr(const Rarazo::Bitmap<float>& image, const std::string& path);
void saveExr(const Rarazo::Bitmap<Dir>& image, const std::string& path);
void saveExr(const Rarazo::Bitmap<Rgb>& image, const std::string& path);
void saveExr(const Rarazo::Bitmap<XYZ>& image, const std::string& path);
void saveExr(const float* data, int width, int height, const std::string& path);
void saveExr(const Dir* data, int width, int height, const std::string& path);
void saveExr(const Rgb* data, int width, int height, const std::string& path);

/// 24-bit uncompressed BMP; with `gamma` every channel is raised to 1/2.2 first; channels are
/// clamped to [0, 1] (NaN to 0) and truncated to bytes. Returns false, writing nothing, when the
/// file cannot be written.
bool saveBmp(const Rarazo::Bitmap<Rgb>& image, const std::string& path, bool gamma);
bool saveBmp(const Rarazo::Bitmap<float>& image, const std::string& path, bool gamma);
bool saveBmp(const Rarazo::Bitmap<XYZ>& image, const std::string& path, bool gamma);
