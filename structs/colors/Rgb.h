#pragma once

#include "core/Export.h"
#include "structs/Float4Ops.h"

/// A linear-RGB colour (sRGB primaries, no transfer curve): red, green and blue in the first three
/// lanes of an SSE register, the fourth lane carrying no meaning.
class RARAZO_API Rgb : public Float4Ops<Rgb> {
public:
    union {
        __m128 m;
        float f[4];
        struct {
            float r, g, b, a;
        };
    };

    constexpr Rgb() : m{0.f, 0.f, 0.f, 0.f} {}
    constexpr Rgb(float r, float g, float b) : m{r, g, b, 0.f} {}
    /// Grey: all three components `v`.
    constexpr explicit Rgb(float v) : m{v, v, v, 0.f} {}
    constexpr explicit Rgb(__m128 m) : m(m) {}

    static const Rgb BLACK;
    static const Rgb WHITE;
    static const Rgb RED;
    static const Rgb GREEN;
    static const Rgb BLUE;

    bool isBlack() const { return isZero(); }
};

static_assert(sizeof(Rgb) == 16 && alignof(Rgb) == 16);
