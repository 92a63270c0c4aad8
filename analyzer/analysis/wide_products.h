// a * b + c * d formed exactly and rounded twice, first to the 113-bit significand of a
// 128-bit long double and then to double, each to nearest with ties to even: what
// double((long double)a * b + (long double)c * d) gives where long double is that format.
// WebAssembly has it in software only, at a high price for each product and sum; here the
// same roundings are done in 128-bit integers.  Operands that are not zero or far inside
// the range of doubles take the long double expression itself.
#pragma once

#include <cstdint>
#include <cstring>

namespace wide_products {

using Uint128 = unsigned __int128;

// Exponents of operands taken in integers: products and their sums stay normal doubles.
constexpr int kExponentLimit = 400;
// How far the larger product is shifted left to line up with the smaller one at most: it
// then fills up to 127 bits.
constexpr int kMostShift = 21;

struct Operand {
    uint64_t significand;  // 53 bits, the leading one included
    int exponent;          // of the significand's last bit
    bool negative;
};

inline bool unpack(double v, Operand& o) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    if (biased < 1023 - kExponentLimit || biased > 1023 + kExponentLimit)
        return false;
    o.significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    o.exponent = biased - 1023 - 52;
    o.negative = (bits >> 63) != 0;
    return true;
}

inline int bit_length(Uint128 m) {
    const uint64_t high = uint64_t(m >> 64);
    if (high != 0)
        return 128 - __builtin_clzll(high);
    const uint64_t low = uint64_t(m);
    return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// WebAssembly has 64-bit integers only: a 128-bit product or a shift by a count that is not
// a constant is a call into the run-time library there.  These are the same done inline.

// The exact product of two significands of 53 bits (the result is below 2^106).
inline Uint128 product_of(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t low = a0 * b0;
    const uint64_t middle = a0 * b1 + a1 * b0;  // below 2^54: no carry out
    const uint64_t bottom = low + (middle << 32);
    const uint64_t top = a1 * b1 + (middle >> 32) + (bottom < low ? 1 : 0);
    return (Uint128(top) << 64) | bottom;
}

// m shifted left or right by k bits, 0 <= k < 128.
inline Uint128 shifted_left(Uint128 m, int k) {
    if (k == 0)
        return m;
    const uint64_t high = uint64_t(m >> 64), low = uint64_t(m);
    if (k >= 64)
        return Uint128(low << (k - 64)) << 64;
    return (Uint128((high << k) | (low >> (64 - k))) << 64) | (low << k);
}

inline Uint128 shifted_right(Uint128 m, int k) {
    if (k == 0)
        return m;
    const uint64_t high = uint64_t(m >> 64), low = uint64_t(m);
    if (k >= 64)
        return high >> (k - 64);
    return (Uint128(high >> k) << 64) | ((low >> k) | (high << (64 - k)));
}

// The k lowest bits of m, 0 < k < 128.
inline Uint128 low_bits(Uint128 m, int k) {
    if (k >= 64) {
        const uint64_t high = k == 64 ? 0 : uint64_t(m >> 64) & ((uint64_t(1) << (k - 64)) - 1);
        return (Uint128(high) << 64) | uint64_t(m);
    }
    return uint64_t(m) & ((uint64_t(1) << k) - 1);
}

// m (not zero) to its first `bits` significant bits, to nearest, ties to even; exponent
// grows by the bits dropped.  The result may be 2^bits.
inline Uint128 round_to(Uint128 m, int bits, int& exponent) {
    const int length = bit_length(m);
    if (length <= bits)
        return m;
    const int k = length - bits;
    const Uint128 half = shifted_left(1, k - 1);
    const Uint128 rest = low_bits(m, k);
    m = shifted_right(m, k);
    exponent += k;
    if (rest > half || (rest == half && (m & 1) != 0))
        ++m;
    return m;
}

}  // namespace wide_products

inline double quad_product_sum(double a, double b, double c, double d) {
    using namespace wide_products;
    if (a == 0.0 || b == 0.0 || c == 0.0 || d == 0.0) {
        Operand unused;
        const bool small = (a == 0.0 || unpack(a, unused)) && (b == 0.0 || unpack(b, unused)) &&
                           (c == 0.0 || unpack(c, unused)) && (d == 0.0 || unpack(d, unused));
        if (small) {
            // One product at least is an exact zero: the sum is the other product rounded
            // once (exact in 113 bits), or a zero whose sign both formats choose alike.
            const double p = a * b;
            const double q = c * d;
            return p + q;
        }
        return double(static_cast<long double>(a) * b + static_cast<long double>(c) * d);
    }
    Operand oa, ob, oc, od;
    if (!unpack(a, oa) || !unpack(b, ob) || !unpack(c, oc) || !unpack(d, od))
        return double(static_cast<long double>(a) * b + static_cast<long double>(c) * d);
    Uint128 big = product_of(oa.significand, ob.significand);
    int big_exponent = oa.exponent + ob.exponent;
    bool big_negative = oa.negative != ob.negative;
    Uint128 small = product_of(oc.significand, od.significand);
    int small_exponent = oc.exponent + od.exponent;
    bool small_negative = oc.negative != od.negative;
    if (big_exponent < small_exponent) {
        const Uint128 m = big;
        big = small;
        small = m;
        const int e = big_exponent;
        big_exponent = small_exponent;
        small_exponent = e;
        const bool n = big_negative;
        big_negative = small_negative;
        small_negative = n;
    }
    const int apart = big_exponent - small_exponent;
    int exponent = small_exponent;
    if (apart <= kMostShift) {
        big = shifted_left(big, apart);  // both exact, below 2^127 and 2^106
    } else {
        // The smaller product shifted right, its lost bits kept as a one in the last bit:
        // the larger one has at least 21 zero bits at the end, so the sum is odd where it
        // is not exact and rounds as the exact sum does at the 12 or more bits dropped.
        big <<= kMostShift;
        exponent = big_exponent - kMostShift;
        const int shift = apart - kMostShift;
        if (shift >= 128) {
            small = 1;
        } else {
            const bool lost = low_bits(small, shift) != 0;
            small = shifted_right(small, shift) | Uint128(lost ? 1 : 0);
        }
    }
    Uint128 sum;
    bool negative = big_negative;
    if (big_negative == small_negative) {
        sum = big + small;
    } else if (big >= small) {
        sum = big - small;
    } else {
        sum = small - big;
        negative = small_negative;
    }
    if (sum == 0)
        return 0.0;  // exact cancellation: +0 when rounding to nearest
    sum = round_to(sum, 113, exponent);
    sum = round_to(sum, 53, exponent);
    // At most 2^53 and a normal double's exponent: exact.
    double v = double(uint64_t(sum));
    int e = exponent;
    // Scale by powers of two in steps a double holds exactly.
    while (e > 0) {
        const int step = e > 1000 ? 1000 : e;
        uint64_t bits = uint64_t(1023 + step) << 52;
        double f;
        std::memcpy(&f, &bits, sizeof f);
        v *= f;
        e -= step;
    }
    while (e < 0) {
        const int step = e < -1000 ? -1000 : e;
        uint64_t bits = uint64_t(1023 + step) << 52;
        double f;
        std::memcpy(&f, &bits, sizeof f);
        v *= f;
        e -= step;
    }
    return negative ? -v : v;
}
