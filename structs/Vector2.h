#pragma once

#include <cmath>

#include "core/Export.h"

/// A 2D vector of floats: image-plane positions, lens and sampler samples, texture coordinates.
class Vector2 {
public:
    float x = 0.f;
    float y = 0.f;

    constexpr Vector2() = default;
    constexpr Vector2(float x, float y) : x(x), y(y) {}

    static const Vector2 ZERO;
    static const Vector2 ONES;

    constexpr float operator[](int axis) const { return axis == 0 ? x : y; }
    constexpr float& operator[](int axis) { return axis == 0 ? x : y; }

    constexpr Vector2& operator+=(const Vector2& b) { return *this = {x + b.x, y + b.y}; }
    constexpr Vector2& operator-=(const Vector2& b) { return *this = {x - b.x, y - b.y}; }
    constexpr Vector2& operator*=(float s) { return *this = {x * s, y * s}; }

    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

constexpr Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator*(const Vector2& a, const Vector2& b) { return {a.x * b.x, a.y * b.y}; }
constexpr Vector2 operator/(const Vector2& a, const Vector2& b) { return {a.x / b.x, a.y / b.y}; }
constexpr Vector2 operator*(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator*(float s, const Vector2& a) { return {s * a.x, s * a.y}; }
constexpr Vector2 operator/(const Vector2& a, float s) { return {a.x / s, a.y / s}; }
constexpr Vector2 operator-(const Vector2& a) { return {-a.x, -a.y}; }

constexpr float dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
constexpr float lengthSqr(const Vector2& a) { return dot(a, a); }
inline float length(const Vector2& a) { return std::sqrt(lengthSqr(a)); }
