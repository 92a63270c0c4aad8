// The product sums of the 128-bit long double formed in integers, against the compiler's
// own 128-bit arithmetic: exact cancellation, products far apart, sums that lie on or next
// to a midpoint between doubles (where rounding twice differs from rounding once), sums a
// few units from a power of two, zeros of both signs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "analyzer/analysis/wide_products.h"

#if defined(__SIZEOF_FLOAT128__)

namespace {

double twice_rounded(double a, double b, double c, double d) {
    return double(__float128(a) * b + __float128(c) * d);
}

uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(WideProducts, RoundAsTheLongDoubleOfWebAssemblyDoes) {
    std::mt19937_64 random(7);
    auto uniform = [&] { return std::uniform_real_distribution<double>(-1.0, 1.0)(random); };
    auto far = [&] {  // a full significand anywhere within 2^-80 .. 2^0
        const double v = std::ldexp(double(int64_t(random() >> 11) | 1), -53 - int(random() % 80));
        return (random() & 1) != 0 ? v : -v;
    };
    // Factors of 2^53 + 1, 2^53 + 3 and 2^54 + 3: their products are midpoints of doubles.
    const double low[] = {321.0, 3.0, 107.0};
    const double high[] = {28059810762433.0, 3002399751580331.0, 84179432287299.0};
    int mismatches = 0;
    for (int i = 0; i < 2000000 && mismatches < 5; ++i) {
        double a, b, c, d;
        switch (i % 5) {
            case 0:
                a = uniform(), b = uniform(), c = uniform(), d = uniform();
                break;
            case 1:  // near or exact cancellation
                a = uniform(), b = uniform(), c = a;
                d = -b * (1.0 + std::ldexp(double(random() % 3), -52));
                break;
            case 2:
                a = far(), b = uniform(), c = far(), d = far();
                break;
            case 4: {  // a product next to a power of two, not exact, and a few units more
                const double edge = std::ldexp(1.0, int(random() % 40) - 20);
                const double scale = std::ldexp(1.0, int(random() % 8) - 4);
                a = 1.0 + std::ldexp(uniform(), -30);
                b = 1.0 / a * scale;
                a = (random() & 1) != 0 ? a * edge : -a * edge;
                c = uniform();
                d = std::ldexp(uniform(), -50 - int(random() % 6)) * edge * scale;
                break;
            }
            default:  // a midpoint, and a product a little or far below it
                a = std::ldexp(low[i % 3], int(random() % 40) - 20);
                b = std::ldexp(high[i % 3], -73 - int(random() % 40) + 20);
                c = far();
                d = std::ldexp(1.0, -50 - int(random() % 30));
                break;
        }
        for (int order = 0; order < 2; ++order) {
            const double expected =
                order == 0 ? twice_rounded(a, b, c, d) : twice_rounded(c, d, a, b);
            const double got =
                order == 0 ? quad_product_sum(a, b, c, d) : quad_product_sum(c, d, a, b);
            if (bits_of(got) != bits_of(expected)) {
                ++mismatches;
                ADD_FAILURE() << std::hexfloat << a << " " << b << " " << c << " " << d << ": "
                              << got << " instead of " << expected;
            }
        }
    }
    const double edges[] = {0.0, -0.0, 1.5, -1.5, 1e-300, -1e300, INFINITY, NAN};
    for (double a : edges)
        for (double b : edges)
            for (double c : edges)
                for (double d : edges) {
                    const double expected = twice_rounded(a, b, c, d);
                    const double got = quad_product_sum(a, b, c, d);
                    if (std::isnan(expected))
                        EXPECT_TRUE(std::isnan(got));
                    else
                        EXPECT_EQ(bits_of(got), bits_of(expected))
                            << a << " " << b << " " << c << " " << d;
                }
}

}  // namespace

#endif
