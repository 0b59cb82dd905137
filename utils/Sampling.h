#pragma once

/// Multiple importance sampling weights (E. Veach, "Robust Monte Carlo Methods for Light Transport
/// Simulation", PhD thesis, 1997, ch. 9).

/// The power heuristic with exponent 2 (eq. 9.13): the weight of a sample drawn by strategy f
/// that strategy g could also have drawn, from each strategy's sample count n and density p (per
/// the same measure) at the sample.
inline float powerHeuristic(float nf, float pf, float ng, float pg) {
    const float f = nf * pf, g = ng * pg;
    return f * f / (f * f + g * g);
}
