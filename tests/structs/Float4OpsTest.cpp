#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "structs/Float4Ops.h"
#include "structs/Pos.h"
#include "structs/colors/Rgb.h"
#include "structs/colors/XYZ.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The lanes are read through operator[] so the test does not depend on the lane names (x/y/z or
// r/g/b) of each type.
template <class T>
void expectLanes(const T& v, float a, float b, float c) {
    EXPECT_FLOAT_EQ(v[0], a);
    EXPECT_FLOAT_EQ(v[1], b);
    EXPECT_FLOAT_EQ(v[2], c);
}

template <class T>
class Float4OpsTest : public ::testing::Test {};

using Float4Types = ::testing::Types<Pos, Dir, Rgb, XYZ>;
TYPED_TEST_SUITE(Float4OpsTest, Float4Types);

TYPED_TEST(Float4OpsTest, IsOneAlignedSseRegister) {
    static_assert(sizeof(TypeParam) == 16 && alignof(TypeParam) == 16);
    TypeParam arr[3];
    for (const auto& v : arr) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&v) % 16, 0u);
    expectLanes(TypeParam(), 0.f, 0.f, 0.f);
    expectLanes(TypeParam(2.5f), 2.5f, 2.5f, 2.5f);
}

TYPED_TEST(Float4OpsTest, ComponentwiseArithmetic) {
    using T = TypeParam;
    const T a(1.f, -2.f, 3.f), b(4.f, 5.f, -8.f);
    const auto diff = a - b;  // a Dir for points, the type itself otherwise
    expectLanes(a + b, 5.f, 3.f, -5.f);
    expectLanes(diff, -3.f, -7.f, 11.f);
    expectLanes(a * b, 4.f, -10.f, -24.f);
    expectLanes(a / b, 0.25f, -0.4f, -0.375f);
    expectLanes(-a, -1.f, 2.f, -3.f);
    expectLanes(a * 2.f, 2.f, -4.f, 6.f);
    expectLanes(2.f * a, 2.f, -4.f, 6.f);
    expectLanes(a / 4.f, 0.25f, -0.5f, 0.75f);
    expectLanes(min(a, b), 1.f, -2.f, -8.f);
    expectLanes(max(a, b), 4.f, 5.f, 3.f);
    expectLanes(abs(b), 4.f, 5.f, 8.f);
    expectLanes(fmadd(a, b, a), 5.f, -12.f, -21.f);
    expectLanes(lerp(a, b, 0.25f), 1.75f, -0.25f, 0.25f);
    EXPECT_FLOAT_EQ(dot(a, b), 4.f - 10.f - 24.f);

    T c = a;
    c += b;
    c *= T(2.f);
    c /= T(2.f);
    c *= 3.f;
    c /= 3.f;
    expectLanes(c, 5.f, 3.f, -5.f);
}

TYPED_TEST(Float4OpsTest, HorizontalOperationsIgnoreTheFourthLane) {
    using T = TypeParam;
    // A huge or NaN fourth lane must not leak into horizontal results or comparisons.
    for (const float w : {1e30f, -1e30f, NaN}) {
        T v(3.f, -1.f, 4.f);
        v.f[3] = w;
        EXPECT_FLOAT_EQ(v.maxComponent(), 4.f);
        EXPECT_FLOAT_EQ(v.minComponent(), -1.f);
        EXPECT_FLOAT_EQ(v.sum(), 6.f);
        EXPECT_FLOAT_EQ(v.average(), 2.f);
        EXPECT_FLOAT_EQ(dot(v, v), 26.f);
        EXPECT_TRUE(v.isFinite());
        EXPECT_EQ(v, T(3.f, -1.f, 4.f));
        T zero;
        zero.f[3] = w;
        EXPECT_TRUE(zero.isZero());
    }
}

TYPED_TEST(Float4OpsTest, NanAndInfinityLanes) {
    using T = TypeParam;
    const T withNan(1.f, NaN, 2.f);
    const T withInf(1.f, 2.f, -INF);
    EXPECT_FALSE(withNan.isFinite());
    EXPECT_FALSE(withInf.isFinite());
    EXPECT_FALSE(withNan == withNan);  // NaN never equals itself
    EXPECT_TRUE(withNan != withNan);
    EXPECT_TRUE(std::isnan(dot(withNan, T(1.f))));
    EXPECT_EQ(dot(withInf, T(1.f)), -INF);
    EXPECT_EQ(withInf.minComponent(), -INF);
    EXPECT_TRUE(std::isnan((withNan + T(1.f))[1]));
    EXPECT_EQ(abs(withInf)[2], INF);
    // The documented SSE rule: where either lane is NaN, min and max return the second operand.
    expectLanes(min(withNan, T(5.f)), 1.f, 5.f, 2.f);
    expectLanes(max(withNan, T(5.f)), 5.f, 5.f, 5.f);
    EXPECT_TRUE(std::isnan(min(T(5.f), withNan)[1]));
    // -0 and +0 compare equal; negation flips the sign bit of zero.
    EXPECT_EQ(-T(), T());
    EXPECT_TRUE(std::signbit((-T())[0]));
}

TYPED_TEST(Float4OpsTest, IndexingReadsAndWritesLanes) {
    TypeParam v(1.f, 2.f, 3.f);
    v[1] = 7.f;
    expectLanes(v, 1.f, 7.f, 3.f);
    EXPECT_EQ(v[0] + v[2], 4.f);
}

}  // namespace
