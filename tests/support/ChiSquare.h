#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Pearson's chi-square goodness-of-fit test for histograms of sampled values.

/// Regularised upper incomplete gamma function Q(a, x) = Gamma(a, x) / Gamma(a): the series for
/// x < a + 1, Lentz's continued fraction otherwise (Numerical Recipes, 3rd ed., section 6.2).
inline double upperIncompleteGammaQ(double a, double x) {
    if (x <= 0.0) return 1.0;
    const double logPrefix = a * std::log(x) - x - std::lgamma(a);
    if (x < a + 1.0) {
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 10000 && std::fabs(term) > std::fabs(sum) * 1e-15; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        return 1.0 - sum * std::exp(logPrefix);
    }
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-15) break;
    }
    return std::exp(logPrefix) * h;
}

struct ChiSquareResult {
    double statistic = 0.0;
    int degreesOfFreedom = 0;
    double pValue = 1.0;  ///< probability of a statistic at least this large under the hypothesis
};

/// Tests `counts` against equal expected counts (the total spread evenly over the bins).
/// Needs at least five expected per bin for the chi-square approximation to hold.
inline ChiSquareResult chiSquareUniform(const std::vector<std::int64_t>& counts) {
    double total = 0.0;
    for (std::int64_t c : counts) total += double(c);
    const double expected = total / double(counts.size());
    ChiSquareResult r;
    for (std::int64_t c : counts) r.statistic += (double(c) - expected) * (double(c) - expected);
    r.statistic /= expected;
    r.degreesOfFreedom = int(counts.size()) - 1;
    r.pValue = upperIncompleteGammaQ(0.5 * r.degreesOfFreedom, 0.5 * r.statistic);
    return r;
}

/// Tests `observed` counts against `expected` ones cell by cell. Cells expected fewer than five
/// times are pooled into one cell, so that the chi-square approximation holds. Samples in a pool
/// that expects none cannot come from the hypothesis: the statistic is infinite and p is 0.
template <class Count>
ChiSquareResult pooledChiSquare(const std::vector<Count>& observed,
                                const std::vector<double>& expected) {
    ChiSquareResult r;
    double poolObserved = 0.0, poolExpected = 0.0;
    int cells = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double o = double(observed[i]);
        if (expected[i] < 5.0) {
            poolObserved += o;
            poolExpected += expected[i];
            continue;
        }
        r.statistic += (o - expected[i]) * (o - expected[i]) / expected[i];
        ++cells;
    }
    if (poolExpected > 0.0) {
        r.statistic += (poolObserved - poolExpected) * (poolObserved - poolExpected) / poolExpected;
        ++cells;
    }
    r.degreesOfFreedom = std::max(1, cells - 1);
    if (poolExpected == 0.0 && poolObserved > 0.0) {
        r.statistic = INFINITY;
        r.pValue = 0.0;
        return r;
    }
    r.pValue = upperIncompleteGammaQ(0.5 * r.degreesOfFreedom, 0.5 * r.statistic);
    return r;
}

/// Histogram of values in [0, 1) over `bins` equal bins; values outside land in no bin and are
/// counted in `outside`.
inline std::vector<std::int64_t> histogram1D(const std::vector<float>& values, int bins,
                                             std::int64_t* outside = nullptr) {
    std::vector<std::int64_t> counts(bins, 0);
    for (float v : values) {
        if (!(v >= 0.f && v < 1.f)) {
            if (outside) ++*outside;
            continue;
        }
        ++counts[std::min(bins - 1, int(v * float(bins)))];
    }
    return counts;
}
