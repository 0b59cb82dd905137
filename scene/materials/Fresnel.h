#pragma once

#include <cmath>

/// Reflectance of a smooth dielectric boundary for unpolarised light.
namespace Fresnel {

/// Fraction reflected at incidence cosine `cosTheta` (0 < cosTheta <= 1) going from index `eta1`
/// into index `eta2`: the mean of the squared s and p amplitude coefficients (Hecht, Optics,
/// 4th ed., eq. 4.42-4.43); 1 under total internal reflection.
inline float dielectric(float cosTheta, float eta1, float eta2) {
    const float ratio = eta1 / eta2;
    const float sin2T = (1.f - cosTheta * cosTheta) * ratio * ratio;
    if (!(1.f - sin2T > 0.f)) return 1.f;
    const float cosT = std::sqrt(1.f - sin2T);
    const float rs = (eta1 * cosT - eta2 * cosTheta) / (eta1 * cosT + eta2 * cosTheta);
    const float rp = (eta1 * cosTheta - eta2 * cosT) / (eta2 * cosT + eta1 * cosTheta);
    return 0.5f * (rs * rs + rp * rp);
}

}  // namespace Fresnel
