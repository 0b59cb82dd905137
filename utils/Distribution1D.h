#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/// A piecewise-constant distribution over n cells with non-negative weights: cell i is drawn with
/// probability w_i / sum w. Weights that are negative or not finite count as 0. A distribution
/// whose weights are all 0 draws every cell with the same probability, so that a caller never
/// has to special-case an empty row; `total` then tells it apart.
class Distribution1D {
public:
    /// Largest value a rescaled random number takes, so that it stays below 1 after rounding.
    static constexpr float ONE_BELOW_ONE = 0.9999999f;

    Distribution1D() = default;
    Distribution1D(const float* weights, int n) { build(weights, n); }

    void build(const float* weights, int n) {
        cdf.assign(std::size_t(std::max(n, 0)) + 1, 0.f);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const float w = weights[i];
            sum += std::isfinite(w) && w > 0.f ? double(w) : 0.0;
            cdf[std::size_t(i) + 1] = float(sum);
        }
        sumOfWeights = float(sum);
        if (!(sum > 0.0)) {
            for (int i = 0; i <= n; ++i) cdf[std::size_t(i)] = float(i) / float(std::max(n, 1));
        } else {
            // Normalised in double so that the last entry is exactly 1.
            double running = 0.0;
            for (int i = 0; i < n; ++i) {
                const float w = weights[i];
                running += std::isfinite(w) && w > 0.f ? double(w) : 0.0;
                cdf[std::size_t(i) + 1] = float(running / sum);
            }
            cdf[std::size_t(n)] = 1.f;
        }
    }

    int size() const { return cdf.empty() ? 0 : int(cdf.size()) - 1; }
    /// Sum of the (clamped) weights.
    float total() const { return sumOfWeights; }

    /// The cell that u in [0, 1) falls into, and u rescaled to [0, 1) within that cell's share.
    /// Cells with zero probability are never returned. The distribution has at least one cell.
    int sample(float u, float& remainder) const {
        const int n = size();
        // First entry of cdf[1..n] greater than u; the last cell for u at the top end.
        const auto it = std::upper_bound(cdf.begin() + 1, cdf.end(), u);
        const int i = std::min(int(it - cdf.begin()) - 1, n - 1);
        const float lower = cdf[std::size_t(i)], upper = cdf[std::size_t(i) + 1];
        remainder =
            upper > lower ? std::clamp((u - lower) / (upper - lower), 0.f, ONE_BELOW_ONE) : 0.f;
        return i;
    }

    /// Probability of drawing cell i.
    float probability(int i) const { return cdf[std::size_t(i) + 1] - cdf[std::size_t(i)]; }

private:
    std::vector<float> cdf;  ///< n + 1 ascending entries, cdf[0] = 0, cdf[n] = 1
    float sumOfWeights = 0.f;
};
