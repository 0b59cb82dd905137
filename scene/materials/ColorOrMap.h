#pragma once

#include <type_traits>

#include "scene/materials/maps/AbstractMap.h"
#include "structs/colors/XYZ.h"

namespace Rarazo {
struct ShadeContext;
}

/// A material parameter that is a constant, or a map blended over it: value at a hit =
/// (1 - amount) * value + amount * map. The constant share is kept premultiplied so a mapped
/// parameter costs one multiply-add per evaluation. `T` is XYZ or float.
template <class T>
struct ColorOrMap {
    T premul{};  ///< (1 - amount) * value
    T value{};
    float amount = 0.f;
    Abstract::Map* map = nullptr;  ///< not owned; may be null

    ColorOrMap() = default;
    explicit ColorOrMap(T value, float amount = 0.f, Abstract::Map* map = nullptr)
        : value(value), amount(amount), map(map) {
        update();
    }

    void setValue(T v) {
        value = v;
        update();
    }
    void setAmount(float a) {
        amount = a;
        update();
    }

    /// A map takes part only with a weight of at least 1e-6.
    bool hasMap() const { return map && amount >= 1e-6f; }
    /// Looks at the constant only: all three components (or the scalar) <= 0.
    bool isBlack() const {
        if constexpr (std::is_same_v<T, float>) {
            return value <= 0.f;
        } else {
            return value.x <= 0.f && value.y <= 0.f && value.z <= 0.f;
        }
    }
    /// Black constant and no map: the parameter is absent everywhere.
    bool isAbsent() const { return isBlack() && !hasMap(); }

    T eval(const Rarazo::ShadeContext& ctx) const {
        if (!map) return value;
        if constexpr (std::is_same_v<T, float>) {
            return premul + amount * map->evalScalar(ctx);
        } else {
            return fmadd(map->evalColor(ctx), T(amount), premul);
        }
    }

private:
    void update() { premul = value * (1.f - amount); }
};
