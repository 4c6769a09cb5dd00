// The host's own exp and atan2 (the same bits on 64-bit and 32-bit x86)
// against the C library's, and at the edges where each has a fixed answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/portable_math.h"

namespace {

// Distance in units in the last place between two finite doubles.
int64_t ulps(double a, double b) {
    int64_t ia, ib;
    std::memcpy(&ia, &a, 8);
    std::memcpy(&ib, &b, 8);
    if (ia < 0) ia = INT64_MIN - ia;
    if (ib < 0) ib = INT64_MIN - ib;
    return ia > ib ? ia - ib : ib - ia;
}

TEST(PortableMath, ExpIsWithinOneUnitInTheLastPlace) {
    for (double x = -744.0; x < 709.0; x += 0.0137) {
        ASSERT_LE(ulps(host::portable::exp(x), std::exp(x)), 1) << "exp(" << x << ")";
    }
    // The aircraft model's one argument: a cycle over the engine's time constant.
    const double blend_argument = -(1.0 / 18.0) / 1.2;
    EXPECT_LE(ulps(host::portable::exp(blend_argument), std::exp(blend_argument)), 1);
}

TEST(PortableMath, Atan2IsWithinOneUnitInTheLastPlace) {
    // Needle directions: whole pixel offsets from a pivot, every quadrant.
    for (int y = -400; y <= 400; y += 3) {
        for (int x = -400; x <= 400; x += 7) {
            if (x == 0 && y == 0) continue;
            ASSERT_LE(ulps(host::portable::atan2(y, x), std::atan2(y, x)), 1) << "atan2(" << y << ", " << x << ")";
        }
    }
    for (double t = 1e-9; t < 1e9; t *= 1.0173) {
        for (double v : {t, -t}) ASSERT_LE(ulps(host::portable::atan(v), std::atan(v)), 1) << "atan(" << v << ")";
    }
}

TEST(PortableMath, FixedAnswersAtTheEdges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double pi = 3.14159265358979311600;
    struct Case {
        double y, x, expected;
    };
    const Case atan2_cases[] = {
        {0.0, 1.0, 0.0},        {0.0, -1.0, pi},        {-0.0, -1.0, -pi},       {1.0, 0.0, pi / 2},
        {-1.0, 0.0, -pi / 2},   {1.0, -inf, pi},        {-1.0, -inf, -pi},       {inf, inf, pi / 4},
        {inf, -inf, 3 * pi / 4}, {5.0, inf, 0.0},       {1e300, 1e-300, pi / 2}, {1.0, 1.0, pi / 4},
    };
    for (const auto& c : atan2_cases) {
        EXPECT_EQ(host::portable::atan2(c.y, c.x), c.expected) << "atan2(" << c.y << ", " << c.x << ")";
    }
    EXPECT_TRUE(std::signbit(host::portable::atan2(-0.0, 1.0)));
    EXPECT_EQ(host::portable::exp(0.0), 1.0);
    EXPECT_EQ(host::portable::exp(710.0), inf);
    EXPECT_EQ(host::portable::exp(-746.0), 0.0);
    EXPECT_TRUE(std::isnan(host::portable::exp(std::nan(""))));
    EXPECT_TRUE(std::isnan(host::portable::atan2(std::nan(""), 1.0)));
}

}  // namespace
