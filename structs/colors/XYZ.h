#pragma once

#include "core/Export.h"
#include "structs/Float4Ops.h"

/// A CIE XYZ tristimulus value, the engine's radiometric colour: X, Y, Z in the first three lanes
/// of an SSE register, the fourth lane carrying no meaning.
class RARAZO_API XYZ : public Float4Ops<XYZ> {
public:
    union {
        __m128 m;
        float f[4];
        struct {
            float x, y, z, w;
        };
    };

    constexpr XYZ() : m{0.f, 0.f, 0.f, 0.f} {}
    constexpr XYZ(float x, float y, float z) : m{x, y, z, 0.f} {}
    /// Grey: all three components `v`.
    constexpr explicit XYZ(float v) : m{v, v, v, 0.f} {}
    constexpr explicit XYZ(__m128 m) : m(m) {}

    static const XYZ BLACK;
    static const XYZ WHITE;
    /// linRGB2XYZMatrix applied to Rgb::RED, GREEN, BLUE: the columns of that matrix. Computed at
    /// load time after the matrix (see ColorTransform.cpp); do not read them during static
    /// initialisation of other translation units.
    static const XYZ RED;
    static const XYZ GREEN;
    static const XYZ BLUE;

    bool isBlack() const { return isZero(); }
};

static_assert(sizeof(XYZ) == 16 && alignof(XYZ) == 16);
