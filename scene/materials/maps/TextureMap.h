#pragma once

#include "scene/materials/maps/AbstractMap.h"
#include "utils/adt/Bitmap.h"

/// A bitmap texture over a surface's mapping coordinates (or, for environment lookups, over
/// latitude and longitude), tiled and filtered bilinearly.
class RARAZO_API TextureMap : public Abstract::Map {
public:
    /// Copies `bitmap`. `mapChannel` offsets the mapping-coordinate indices of the hit (the
    /// mapping channel stored behind the first).
    TextureMap(const Rarazo::Bitmap<XYZ>& bitmap, int mapChannel);

    XYZ evalColor(const Rarazo::ShadeContext& ctx) const override;
    /// The mean of the colour's three components.
    float evalScalar(const Rarazo::ShadeContext& ctx) const override;
    Dir evalBump(const Rarazo::ShadeContext& ctx) const override;
    void getBitmap(Rarazo::Bitmap<XYZ>& out) const override { out = bitmap; }
    void setFiltering(bool on) override { filtered = on; }
    Pixel texelGrid() const override { return Pixel(bitmap.width(), bitmap.height()); }

    /// Lookup at (u, v), both wrapped to [0, 1): bilinear, with neighbours clamped at the last
    /// row and column instead of wrapping, or without filtering the texel holding the point.
    XYZ lookup(float u, float v) const;

private:
    Rarazo::Bitmap<XYZ> bitmap;
    int mapChannel;
    bool filtered = true;
};
