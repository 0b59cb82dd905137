#pragma once

#include "scene/materials/ColorOrMap.h"
#include "structs/Dir.h"
#include "structs/Pixel.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Bitmap.h"

class EnvironmentMap;

/// The environment tabulated over the sphere, for drawing directions by importance: W x H texels
/// of equal solid angle 4 pi / (W H), uniform in azimuth phi and in z = cos(theta). Texel (i, j)
/// covers phi in [2 pi i / W, 2 pi (i + 1) / W) (phi from +X towards +Y) and z from
/// 1 - 2 j / H down to 1 - 2 (j + 1) / H, so row 0 is the cap around the zenith. Directions are
/// those of rays leaving the scene.
///
/// Each texel holds the mean of the environment over its area, from a grid of lookups at least
/// as fine as the map's own texels: a small bright feature of a large map (the sun in a sky
/// photograph) is never stepped over, so every direction with light gets a density.
class EnviroTable {
public:
    /// Table width and height for `lights.env.resolution` R: (int)(1.41 R) x (int)(0.7092199 R),
    /// at least 1 x 1.
    static Pixel sizeFor(int resolution);
    /// Bytes a table of `size` and a sampler's distribution over it take, about.
    static double bytesFor(Pixel size);

    /// Tabulates `environment` (its constant blended with its map) at `resolution`. Rows are
    /// shared out over the library's worker pool when there is one.
    EnviroTable(const ColorOrMap<XYZ>& environment, int resolution);

    int width() const { return texels.width(); }
    int height() const { return texels.height(); }
    const XYZ& texel(int i, int j) const { return texels(i, j); }
    /// Mean over the sphere of the radiance's (x + y + z) / 3.
    float average() const { return meanRadiance; }

    /// The texel that holds the unit direction `d`.
    Pixel cellOf(const Dir& d) const;
    /// A direction uniform over texel (i, j) (uniform in phi and z) for u in [0, 1)^2.
    Dir direction(int i, int j, const Vector2& u) const;
    /// The environment's radiance along the unit direction `d`: an image map is read at its own
    /// resolution, any other map through the table (bilinear between texel centres).
    XYZ radiance(const Dir& d) const;

private:
    XYZ tableLookup(const Dir& d) const;

    ColorOrMap<XYZ> environment;
    const EnvironmentMap* image = nullptr;  ///< the map when it is an image, else null
    Rarazo::Bitmap<XYZ> texels;
    float meanRadiance = 0.f;
};
