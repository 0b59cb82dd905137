#pragma once

#include "core/Export.h"
#include "structs/Dir.h"
#include "structs/Float4Ops.h"

/// A point: three floats in the first three lanes of an SSE register, the fourth lane (`w`)
/// carrying no meaning. Points and directions are distinct types so that the transforms treat them
/// differently (`AffineTm` translates points only) and `p - q` is a `Dir`. Sums and scalings of
/// points stay points, for barycentric interpolation and centroids.
class Pos : public Float4Ops<Pos, Dir> {
public:
    union {
        __m128 m;
        float f[4];
        struct {
            float x, y, z, w;
        };
    };

    constexpr Pos() : m{0.f, 0.f, 0.f, 0.f} {}
    constexpr Pos(float x, float y, float z) : m{x, y, z, 0.f} {}
    constexpr explicit Pos(float v) : m{v, v, v, 0.f} {}
    constexpr explicit Pos(__m128 m) : m(m) {}
    /// The point at offset `d` from the origin.
    constexpr explicit Pos(const Dir& d) : m(d.m) {}

    static const Pos ZERO;
    static const Pos ONES;
    static const Pos NEGATIVE_ONES;

    using Float4Ops::operator+=;
    Pos& operator+=(const Dir& d) { return *this = Pos(_mm_add_ps(m, d.m)); }
    Pos& operator-=(const Dir& d) { return *this = Pos(_mm_sub_ps(m, d.m)); }
};

static_assert(sizeof(Pos) == 16 && alignof(Pos) == 16);

inline Dir::Dir(const Pos& p) : m(p.m) {}

inline Pos operator+(const Pos& p, const Dir& d) { return Pos(_mm_add_ps(p.m, d.m)); }
inline Pos operator+(const Dir& d, const Pos& p) { return Pos(_mm_add_ps(d.m, p.m)); }
inline Pos operator-(const Pos& p, const Dir& d) { return Pos(_mm_sub_ps(p.m, d.m)); }
