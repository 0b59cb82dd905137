#pragma once

#include "core/Export.h"
#include "structs/AffineTm.h"
#include "structs/colors/Rgb.h"
#include "structs/colors/XYZ.h"

/// The space in which colorAdaptationTransform scales the white.
enum class CatSpace : int {
    LMS = 0,  ///< cone responses of the CAT02 matrix (von Kries adaptation)
    RGB = 1,  ///< linear-RGB channels directly
};

// The engine's fixed colour-space transforms, all with zero translation. XYZ2linRGBMatrix and the
// CAT02 matrix are literal and constant-initialised; the others are computed from them when the
// library is loaded (ColorTransform.cpp), so no code may read them during the static
// initialisation of another translation unit.

/// CIE XYZ to linear sRGB (D65 white), IEC 61966-2-1.
extern const AffineTm XYZ2linRGBMatrix;
/// Linear sRGB to CIE XYZ: the inverse of XYZ2linRGBMatrix.
extern RARAZO_API const AffineTm linRGB2XYZMatrix;
/// CIE XYZ to LMS cone space: the CAT02 matrix of CIECAM02 (Moroney et al. 2002).
extern const AffineTm& XYZ2LMS;
/// The inverse of XYZ2LMS.
extern const AffineTm LMS2XYZ;
/// Linear RGB to LMS: XYZ2LMS * linRGB2XYZMatrix.
extern const AffineTm linRGB2LMS;
/// The inverse of linRGB2LMS.
extern const AffineTm LMS2linRGB;

/// A colour through the linear part of `tm`.
inline XYZ operator*(const AffineTm& tm, const XYZ& c) { return XYZ(tm.transform(c.m, 0.f)); }
inline Rgb operator*(const AffineTm& tm, const Rgb& c) { return Rgb(tm.transform(c.m, 0.f)); }

inline XYZ rgbToXyz(const Rgb& c) { return XYZ(linRGB2XYZMatrix.transform(c.m, 0.f)); }

/// A linear sRGB reflectance (albedo) as the engine's XYZ reflectance. Reflectances keep the
/// equal-energy white: a white reflectance is XYZ (1, 1, 1), so that multiplying light by a grey
/// leaves its colour alone (with plain XYZ a grey of 0.73 would turn white light cyan, RGB (0.58,
/// 0.77, 0.80)). The colour goes through the sRGB primaries and is then divided by the XYZ of the
/// RGB white, the D65 white point: the inverse of the reflectance-to-RGB conversion of the
/// material colour passes. Emitted and environment radiance take `rgbToXyz` instead.
inline XYZ reflectanceToXyz(const Rgb& c) {
    const XYZ xyz = rgbToXyz(c);
    const XYZ white = rgbToXyz(Rgb::WHITE);
    return XYZ(xyz.x / white.x, xyz.y / white.y, xyz.z / white.z);
}
inline Rgb xyzToRgb(const XYZ& c) { return Rgb(XYZ2linRGBMatrix.transform(c.m, 0.f)); }

/// The CIE 1931 XYZ of a black body at `temperatureKelvin`: Planck's law summed against the
/// 2-degree observer at 5 nm steps from 360 to 830 nm. Unnormalised (about 1e17 at 6500 K); use it
/// through ratios. Temperatures so low that every sample underflows give black.
XYZ blackbodyColor(float temperatureKelvin);

/// A linear-RGB to linear-RGB transform that maps the white of a black body at `fromTemperature`
/// to (a colour proportional to) the white at `toTemperature`, by von Kries scaling in `space`.
/// The three scale factors average to 1, so overall brightness is kept. Throws Exception::TODO for
/// a `space` other than LMS and RGB.
AffineTm colorAdaptationTransform(float fromTemperature, float toTemperature,
                                             CatSpace space);
