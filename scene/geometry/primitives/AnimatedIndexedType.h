#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "utils/adt/Stack.h"

/// An animated reference to one entry of a geometry group's array of T (`Pos` or `Dir`): `count`
/// indices, one per time sample, spread evenly over the normalised shutter interval [0, 1], or,
/// when `count` is 0, the single `staticIndex`. Copies own their index array (deep copy).
template <class T>
class AnimatedIndexedType {
public:
    std::uint32_t count = 0;
    /// `count` indices into the group's array, one per time sample (null when `count` is 0).
    std::unique_ptr<std::uint32_t[]> indices;
    std::uint32_t staticIndex = 0;

    AnimatedIndexedType() = default;
    /// A static reference to entry `staticIndex`.
    explicit AnimatedIndexedType(std::uint32_t staticIndex) : staticIndex(staticIndex) {}
    /// `count` samples at `sampleIndices`; `staticIndex` is read only when `count` is 0.
    AnimatedIndexedType(std::uint32_t count, const std::uint32_t* sampleIndices,
                        std::uint32_t staticIndex = 0)
        : count(sampleIndices ? count : 0),
          indices(copyOf(sampleIndices, count)),
          staticIndex(staticIndex) {}

    AnimatedIndexedType(const AnimatedIndexedType& other)
        : count(other.count),
          indices(copyOf(other.indices.get(), other.count)),
          staticIndex(other.staticIndex) {}
    AnimatedIndexedType(AnimatedIndexedType&&) noexcept = default;
    AnimatedIndexedType& operator=(const AnimatedIndexedType& other) {
        if (this != &other) *this = AnimatedIndexedType(other);
        return *this;
    }
    AnimatedIndexedType& operator=(AnimatedIndexedType&&) noexcept = default;

    bool isAnimated() const { return count > 0; }
    /// The entry at normalised shutter time `time`: the static entry, or the linear blend of
    /// samples k and k + 1 around s = (count - 1) time. k is clamped to [0, count - 2] so that
    /// time 1 (or rounding just above it) blends the last pair with weight 1 on the last sample
    /// instead of reading one past the end; a single sample is returned as is.
    T valueAt(float time, const Rarazo::Stack<T, int>& array) const {
        if (count == 0) return array[int(staticIndex)];
        if (count == 1) return array[int(indices[0])];
        const float s = float(count - 1) * std::clamp(time, 0.f, 1.f);
        const int k = std::min(int(s), int(count) - 2);
        const float f = s - float(k);
        return array[int(indices[k])] * (1.f - f) + array[int(indices[k + 1])] * f;
    }

private:
    static std::unique_ptr<std::uint32_t[]> copyOf(const std::uint32_t* source, std::uint32_t n) {
        if (n == 0 || source == nullptr) return nullptr;
        auto copy = std::make_unique<std::uint32_t[]>(n);
        std::copy(source, source + n, copy.get());
        return copy;
    }
};
