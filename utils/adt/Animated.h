#pragma once

#include <algorithm>

#include "utils/adt/Stack.h"

namespace Rarazo {

/// The value at normalised time `time` of `samples` spread evenly over [0, 1], or `fallback`
/// without samples. Samples k and k + 1 around s = (n - 1) * time are blended linearly; k is
/// clamped to n - 2 so that time 1 reads the last pair, never past it, and a single sample is
/// returned as it is. T needs T * float and T + T.
template <class T>
T sampleAt(const Stack<T, int>& samples, const T& fallback, float time) {
    const int n = samples.size();
    if (n == 0) return fallback;
    if (n == 1) return samples[0];
    const float s = float(n - 1) * std::clamp(time, 0.f, 1.f);
    const int k = std::min(int(s), n - 2);
    const float f = s - float(k);
    return samples[k] * (1.f - f) + samples[k + 1] * f;
}

/// A value that may change over the shutter interval: `samples` spread evenly over normalised
/// time [0, 1] and blended linearly between neighbours, or, without samples, the static `value`.
/// T needs T * float and T + T (floats, points, directions, affine transforms).
template <class T>
struct Animated {
    Stack<T, int> samples;
    T value{};

    Animated() = default;
    /// A static value.
    Animated(const T& v) : value(v) {}  // NOLINT: implicit on purpose, a constant is a value

    int count() const { return samples.size(); }
    bool isAnimated() const { return samples.size() > 0; }

    /// The value at normalised time `time` (see sampleAt).
    T at(float time) const { return sampleAt(samples, value, time); }

    /// `n` samples of f(t) at the sample times, or the static value f(0) when n is 0: how
    /// quantities derived from other animated values are precomputed per time sample.
    template <class F>
    static Animated sampled(int n, F f) {
        Animated out;
        for (int i = 0; i < n; ++i) out.samples.push(f(sampleTime(i, n)));
        out.value = n > 0 ? out.samples[0] : f(0.f);
        return out;
    }

    /// Calls f on every sample, or on the static value: the value at any time is a blend of two
    /// neighbouring samples, so it lies in the convex hull of what f sees (how bounds over the
    /// whole shutter are found).
    template <class F>
    void forEachKnot(F f) const {
        if (samples.size() == 0) f(value);
        for (const T& v : samples) f(v);
    }

    /// Normalised time of sample i of n.
    static float sampleTime(int i, int n) { return n > 1 ? float(i) / float(n - 1) : 0.f; }
};

}  // namespace Rarazo
