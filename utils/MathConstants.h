#pragma once

#include <numbers>

/// The circle constants in single precision: pi and 1/pi rounded once from their exact values,
/// the rest exact multiples of them.
inline constexpr float PI = std::numbers::pi_v<float>;
inline constexpr float TWO_PI = 2.f * PI;
inline constexpr float FOUR_PI = 4.f * PI;
inline constexpr float QUARTER_PI = PI / 4.f;
inline constexpr float INV_PI = std::numbers::inv_pi_v<float>;
inline constexpr float INV_TWO_PI = 1.f / TWO_PI;
inline constexpr float INV_FOUR_PI = 1.f / FOUR_PI;
