#pragma once

#include "components/AbstractImageFilter.h"

/// No reconstruction filter: a sample goes, with weight 1, to the one internal pixel that
/// contains it.
class NoImageFilter final : public Abstract::ImageFilter {
public:
    void splatFloat(Vector2 position, float value, RenderChannel& channel) const override;
    void splatColor(Vector2 position, const Rgb& value, RenderChannel& channel) const override;
    void splatFloats(const Vector2* positions, const float* values, int count,
                     RenderChannel& channel) const override;
    void splatColors(const Vector2* positions, const Rgb* values, int count,
                     RenderChannel& channel) const override;
    int taps(Vector2 position, const RenderChannel& channel, Tap* out) const override;
};
