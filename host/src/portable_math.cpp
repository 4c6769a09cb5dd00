/*
 * Computes exp, atan and atan2 from fixed polynomials in double arithmetic, without calling the C
 * library's versions. Each function first deals with NaN and extreme arguments, then reduces the
 * rest to a small range where the polynomial holds, and undoes the reduction at the end. exp
 * finishes through scale, and atan2 passes a ratio of magnitudes to atan before choosing the
 * quadrant. Nothing is kept between calls.
 */
#include "host/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace host::portable {

namespace {

// 2^k * x for whole k, by building the power of two: exact, no library call.
double scale(double x, int k) {
    // Two steps keep each factor a normal double for k in [-1074, 1023].
    while (k > 1023) {
        // exp can ask for k = 1024 just below its overflow limit, which one double cannot hold as
        // a power; this takes out 2^1023 and leaves k = 1.
        x *= 0x1p1023;
        k -= 1023;
    }
    while (k < -1022) {
        x *= 0x1p-1022;
        k += 1022;
    }
    // With k now in [-1022, 1023] the biased exponent is 1 to 2046, so the pattern is a normal
    // power of two: k = 1 gives 1024 in the exponent field, which is 2.0.
    const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
    double power;
    std::memcpy(&power, &bits, sizeof power);
    return x * power;
}

}  // namespace

double exp(double x) {
    constexpr double kOverflow = 7.09782712893383973096e+02;
    constexpr double kUnderflow = -7.45133219101941108420e+02;
    constexpr double kLn2High = 6.93147180369123816490e-01;  // trailing zeros: k * kLn2High is exact
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    constexpr double kInverseLn2 = 1.44269504088896338700e+00;
    constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                     P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                     P5 = 4.13813679705723846039e-08;
    // NaN alone differs from itself; it must leave here, before the conversion to int.
    if (x != x) return x;
    if (x > kOverflow) return std::numeric_limits<double>::infinity();
    if (x < kUnderflow) return 0.0;
    if (x > -0x1p-28 && x < 0x1p-28) return 1.0 + x;
    // x = k ln2 + r, |r| <= ln2 / 2.
    const double nearest = x * kInverseLn2 + (x < 0 ? -0.5 : 0.5);
    // For x = 1, nearest is about 1.94 and k is 1, leaving r near 0.307; x = -1 mirrors this with
    // k = -1.
    const int k = static_cast<int>(nearest);  // truncation towards zero rounds the shifted value
    const double high = x - k * kLn2High;
    const double low = k * kLn2Low;
    const double r = high - low;
    const double t = r * r;
    const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    // This is 1 + r + r*c/(2 - c), with high and low put in separately so that the rounding error
    // made in r is not carried into the result.
    const double y = 1.0 - ((low - (r * c) / (2.0 - c)) - high);
    return scale(y, k);
}

double atan(double x) {
    static constexpr double kHigh[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                       9.82793723247329054082e-01, 1.57079632679489655800e+00};
    static constexpr double kLow[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                      1.39033110312309984516e-17, 6.12323399573676603587e-17};
    static constexpr double T[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01,
                                   1.42857142725034663711e-01,  -1.11111104054623557880e-01,
                                   9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                                   6.66107313738753120669e-02,  -5.83357013379057348645e-02,
                                   4.97687799461593236017e-02,  -3.65315727442169155270e-02,
                                   1.62858201153657823623e-02};
    if (x != x) return x;
    const bool negative = x < 0;
    double a = negative ? -x : x;
    if (a >= 0x1p66) return negative ? -(kHigh[3] + kLow[3]) : kHigh[3] + kLow[3];
    int id;
    // Each branch but the first subtracts a known angle, whose value is kHigh[id] + kLow[id]. For
    // a = 2, id is 2 and a becomes 0.5 / 4 = 0.125, so the result is atan(1.5) + atan(0.125),
    // about 1.107.
    if (a < 0.4375) {
        if (a < 0x1p-27) return x;
        id = -1;
        // The signed x goes back in because the id < 0 return below skips the final negation.
        a = x;
    } else if (a < 1.1875) {
        if (a < 0.6875) {
            id = 0;
            a = (2.0 * a - 1.0) / (2.0 + a);
        } else {
            id = 1;
            a = (a - 1.0) / (a + 1.0);
        }
    } else if (a < 2.4375) {
        id = 2;
        a = (a - 1.5) / (1.0 + 1.5 * a);
    } else {
        id = 3;
        a = -1.0 / a;
    }
    const double z = a * a;
    const double w = z * z;
    const double s1 = z * (T[0] + w * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * T[10])))));
    const double s2 = w * (T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * T[9]))));
    if (id < 0) return a - a * (s1 + s2);
    const double result = kHigh[id] - ((a * (s1 + s2) - kLow[id]) - a);
    return negative ? -result : result;
}

double atan2(double y, double x) {
    constexpr double kPi = 3.1415926535897931160e+00;
    constexpr double kPiLow = 1.2246467991473531772e-16;
    constexpr double kHalfPi = 1.5707963267948965580e+00;
    if (x != x || y != y) return x + y;
    const bool x_negative = std::signbit(x);
    // The sign of a zero counts here: y = -0.0 with negative x, or x = -0.0, gives -pi, while a
    // positive x returns y itself.
    if (y == 0.0) return x_negative ? std::copysign(kPi, y) : y;
    if (x == 0.0) return y < 0 ? -kHalfPi : kHalfPi;
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double infinity = std::numeric_limits<double>::infinity();
    // Infinities are settled before the division, since infinity over infinity would be NaN.
    if (ax == infinity) {
        const double z = ay == infinity ? kPi / 4 : 0.0;
        const double angle = x_negative ? (ay == infinity ? 3 * kPi / 4 : kPi) : z;
        return y < 0 ? -angle : angle;
    }
    if (ay == infinity) return y < 0 ? -kHalfPi : kHalfPi;
    double z;
    const double ratio = ay / ax;
    if (ratio > 0x1p60) {
        z = kHalfPi + 0.5 * kPiLow;
    } else if (x_negative && ratio < 0x1p-60) {
        z = 0.0;
    } else {
        z = atan(ratio);
    }
    if (!x_negative) return y < 0 ? -z : z;
    // Negative x mirrors the angle about the y axis: y = 1, x = -1 gives z = pi/4 and then 3pi/4.
    // kPiLow restores the part of pi that kPi cannot hold.
    const double angle = kPi - (z - kPiLow);
    return y < 0 ? -angle : angle;
}

}  // namespace host::portable
