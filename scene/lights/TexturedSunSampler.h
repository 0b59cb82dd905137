#pragma once

#include "structs/Dir.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"
#include "utils/Distribution1D.h"
#include "utils/adt/Bitmap.h"

/// Directions drawn over the sun's disk in proportion to a texture of its radiance (limb
/// darkening, a low sun's reddening across the disk).
///
/// The texture covers the disk's square: texel (i, j) of a w x h texture has disk coordinates
/// (a, b) = (2 (i + 0.5) / w - 1, 2 (j + 0.5) / h - 1), and the point (a, b) is the direction at
/// angle theta = rho s from the sun's direction towards a u + b v, with rho = |(a, b)|, s the
/// disk's angular radius and (u, v) the frame of Warps::frameAbout around the sun's direction
/// (the layout of SkyModel::hosekSunTexmap). Points with rho >= 1 lie off the disk.
///
/// That map is the azimuthal equidistant projection, whose solid angle per unit of (a, b) is
/// J(rho) = s sin(rho s) / rho. A texel is drawn with probability proportional to its
/// luminance times J at its centre, and a point uniformly inside it: the solid-angle density of
/// a direction is P(texel) (w h / 4) / J(rho).
class TexturedSunSampler {
public:
    static constexpr bool CONSTANT = false;

    /// `texture` (XYZ radiance) over the disk of angular radius `halfAngle` around `direction`.
    TexturedSunSampler(const Dir& direction, float halfAngle, const Rarazo::Bitmap<XYZ>& texture);

    Dir sample(const Vector2& u, float& pdf) const;
    float pdf(const Dir& d) const;
    XYZ radiance(const Dir& d) const;
    /// Mean over the sphere of the radiance's (x + y + z) / 3.
    float average() const { return mean; }

private:
    /// Solid angle per unit area of disk coordinates at radius rho.
    float jacobian(float rho) const;
    /// The disk coordinates of the unit direction d; false off the disk.
    bool diskCoordinates(const Dir& d, Vector2& ab) const;
    /// The texel holding disk coordinates ab.
    int texelOf(const Vector2& ab) const;

    Dir w, u, v;  ///< the sun's frame, w towards its centre
    float size;   ///< angular radius
    Rarazo::Bitmap<XYZ> texels;
    Distribution1D texelChoice;  ///< over the texels, x-major
    float mean = 0.f;
};
