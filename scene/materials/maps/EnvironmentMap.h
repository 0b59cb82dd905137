#pragma once

#include "scene/materials/maps/AbstractMap.h"
#include "structs/Vector2.h"
#include "utils/adt/Bitmap.h"

/// An environment image in latitude-longitude (equirectangular) layout, looked up by the
/// direction of a ray that leaves the scene.
///
/// Convention (+Z up): the image's top row is the zenith and its bottom row the nadir, rows
/// equally spaced in the polar angle; the centre column looks along +Y, and going right in the
/// image turns clockwise seen from above (the right edge of the centre column's view is +X), so
/// that the picture is not mirrored when seen from inside the sphere. A rotation of `rotation`
/// degrees turns the whole map counter-clockwise about +Z, seen from above: what was seen along
/// +Y is then seen along (-sin r, cos r, 0).
///
/// Lookups are bilinear between texel centres, wrapping around in longitude and clamped at the
/// poles; `setFiltering(false)` reads the texel that holds the direction.
class RARAZO_API EnvironmentMap : public Abstract::Map {
public:
    /// Takes over `image` (x-major, y = 0 the top row). `multiplier` scales every texel.
    EnvironmentMap(Rarazo::Bitmap<XYZ>&& image, float rotationDegrees, float multiplier);

    /// The radiance along the unit direction `d`.
    XYZ radiance(const Dir& d) const { return radianceAt(coordinates(d, rotation)); }
    /// The radiance at image coordinates `uv` in [0, 1)^2 (u across, v down from the top row).
    XYZ radianceAt(const Vector2& uv) const;
    /// Image coordinates (u, v) in [0, 1)^2 of the unit direction `d` for a map turned by
    /// `rotationRadians`: u across, v down from the top row.
    static Vector2 coordinates(const Dir& d, float rotationRadians);
    /// The unit direction at image coordinates (u, v) (the inverse of `coordinates`).
    static Dir direction(const Vector2& uv, float rotationRadians);

    XYZ evalColor(const Rarazo::ShadeContext& ctx) const override;
    float evalScalar(const Rarazo::ShadeContext& ctx) const override;
    Dir evalBump(const Rarazo::ShadeContext& ctx) const override;
    void getBitmap(Rarazo::Bitmap<XYZ>& out) const override;
    void setFiltering(bool on) override { filtered = on; }
    Pixel texelGrid() const override { return Pixel(image.width(), image.height()); }

    float rotationRadians() const { return rotation; }

    /// Bilinear lookup of a non-empty grid over the sphere at texel coordinates (x, y) (texel
    /// (i, j) centred on (i, j)): x wraps around, as longitude does; y is clamped at the poles.
    static XYZ sphereBilinear(const Rarazo::Bitmap<XYZ>& texels, float x, float y);
    float multiplier() const { return scale; }

private:
    Rarazo::Bitmap<XYZ> image;
    float rotation;
    float scale;
    bool filtered = true;
};
