#ifndef STDDEV_DECIMAL_BINARY_H
#define STDDEV_DECIMAL_BINARY_H

// The second stage of the decimal core: digits w and a power of ten q to the
// double nearest w * 10^q, by Clinger's exact path or Eisel and Lemire's
// method, with zero and the sign; false where neither can tell, for the
// slow path (slow_path.h) to decide.

#include "decimal/digits.h"
#include "decimal/power_of_five_table.h"
#include "machine/machine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace stddev {

namespace detail {

// Eisel and Lemire's step on w < 2^64 and the table's T for 5^q, with the
// constant part of the result's biased exponent (less one) for q: the bits
// of the double, or false for a close call. The top 64 bits of the product
// are shifted, where their top bit is clear, to set it, so that 11 bits
// always lie below the 53 kept and every mask is a constant. The
// significand, its leading bit included, is added to the exponent less one:
// a significand rounded up to 2^53 carries into the exponent by itself.
//
// T is rounded down by less than a unit, so the exact value lies in
// [P, P + n) for the 128-bit product P and the normalised w, n. Every value
// there rounds as P does unless the interval holds a halfway point between
// two doubles: crossing from one significand to the next changes nothing,
// as both sides of it round to it. Only P a unit of the top word below
// halfway, with its low word within n of the next unit, or P at halfway
// exactly, is a close call (about 1 in 4000), and goes to from_chars.
//
// With below_next, the value is known only to lie above w and below w + 1
// (times the power), for w of 19 digits, at least 2^59, so shifted by 4
// bits at most: w + 1 adds less than 2^4 * 2^64 to the product, and T's
// error less than 2^64 more, 17 units of its top word, 18 with a carry from
// the low word, and twice as many where the top word is shifted. Where the
// rest of P lies that far or less below halfway, or at it, the range may
// hold a halfway point, and is a close call (about 1 in 55); elsewhere
// every value in it rounds as P does.
template <bool below_next = false>
[[gnu::always_inline]] inline bool eisel_lemire_bits(std::uint64_t w,
                                                     std::uint64_t five_significand,
                                                     std::int64_t exponent_base,
                                                     std::uint64_t& bits) {
  const auto leading_zeros = static_cast<unsigned>(__builtin_clzll(w));
  const std::uint64_t normalized = w << leading_zeros;
  const machine::product_128 product = machine::full_product_64(normalized, five_significand);
  const std::uint64_t top_bit = product.high >> 63;
  const std::uint64_t shifted = product.high << (1 - top_bit);
  const std::uint64_t rest = shifted & 0x7ff;
  if constexpr (below_next) {
    constexpr std::uint64_t reach = 2 * 18;
    if (rest - (0x400 - reach) <= reach) return false;
  } else if (rest - 0x3fe < 3 &&
             // With the top bit clear, the shift leaves the lowest bit of rest
             // clear: a unit of the unshifted word below halfway is 0x3fe.
             ((((rest | (1 - top_bit)) == 0x3ff) & (product.low > ~normalized)) |
              ((rest == 0x400) & (product.low == 0)))) {
    return false;
  }
  // Past the close calls, rest at 0x400 lies above halfway: round up.
  const std::uint64_t significand = (shifted >> 11) + ((shifted >> 10) & 1);
  const std::uint64_t exponent =
      static_cast<std::uint64_t>(exponent_base) - leading_zeros + top_bit;
  bits = (exponent << 52) + significand;
  return true;
}

// The part of the result's biased exponent, less one, that eisel_lemire_bits
// takes for 10^q and the table's entry t for it: w * 10^q is the top word of
// the product times 2^(64 + e + q), less the leading zeros of w, and the 53
// bits kept start 11 bits up that word, or 10 where its top bit is clear
// (eisel_lemire_bits adds that bit).
constexpr std::int64_t eisel_lemire_exponent_base(const power_of_five& t, int q) {
  return std::int64_t{64} + t.binary_exponent + q + 10 + 52 + 1023 - 1;
}

// The double w * 10^q for 0 < w < 2^64, where it is a normal number and no
// close call: the range is tested on the exponent less one (below 0, not a
// normal double) and on the bits (a carry past the largest double gives
// infinity's).
template <bool below_next = false>
inline bool eisel_lemire(std::uint64_t w, int q, double& value) {
  if (q < smallest_power_of_five || q > largest_power_of_five) return false;
  const power_of_five& t = powers_of_five[q - smallest_power_of_five];
  std::uint64_t bits;
  if (!eisel_lemire_bits<below_next>(w, t.significand, eisel_lemire_exponent_base(t, q), bits) ||
      bits - (std::uint64_t{1} << 52) >= (std::uint64_t{0x7fe} << 52)) {
    return false;
  }
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

// The powers of ten that Clinger's path takes, each exact as a double:
// 10^-22 to 10^22.
inline constexpr int most_clinger_power = 22;

inline bool clinger(std::uint64_t w, int q, double& value) {
  static constexpr double powers_of_ten[most_clinger_power + 1] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!machine::double_arithmetic_rounds_once || w > std::uint64_t{1} << 53 ||
      q < -most_clinger_power || q > most_clinger_power) {
    return false;
  }
  const auto d = static_cast<double>(w);
  value = q >= 0 ? d * powers_of_ten[q] : d / powers_of_ten[-q];
  return true;
}

// The sign bit of value set where negative: the sign is not branched on,
// since signs come in any order.
[[gnu::always_inline]] inline void set_sign(double& value, std::size_t negative) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits |= static_cast<std::uint64_t>(negative) << 63;
  std::memcpy(&value, &bits, sizeof value);
}

// The one step from digits to a double: w * 10^q with the sign given, by
// Clinger's path or Eisel and Lemire's, and zero as zero. With few_digits
// (w has fewer than 16 digits, so lies below 2^53) Clinger's path is tried
// first; else Eisel and Lemire's alone: so the choice follows the digit
// count, which is steady along an input, and not w itself. False, with
// value as it was or changed, where the path tried does not give it (a
// close call, about 1 in 4000): the slow path then decides.
[[gnu::always_inline]] inline bool scaled_value(std::uint64_t w, int q, bool few_digits,
                                                std::size_t negative, double& value) {
  if (w == 0) {
    value = 0.0;
  } else if (!(few_digits && clinger(w, q, value)) && !eisel_lemire(w, q, value)) {
    return false;
  }
  set_sign(value, negative);
  return true;
}

// Its value times 10^exponent: as scaled_value gives it, where the digits
// after w are all zeros; else (w then has 19 digits) where every value
// between w and w + 1 so scaled rounds to the same double. False where the
// path leaves it; from_chars then reads the token.
inline bool truncated_value(const truncated_significand& t, int exponent, double& value) {
  const int q = t.scale + exponent;
  if (!t.inexact) return scaled_value(t.w, q, t.digits < 16, t.negative, value);
  if (!eisel_lemire<true>(t.w, q, value)) return false;
  set_sign(value, t.negative);
  return true;
}

// What converting w / 10^f takes, for each f up to 19, in one place: 10^f
// as an integer, for joining the digits on either side of the point; as a
// double and as its negative, for Clinger's path (w / -10^f is the negative
// of w / 10^f, rounded alike, so the sign costs no step of its own); and
// 5^-f as Eisel and Lemire's method takes it, with the constant part of the
// result's biased exponent.
struct fraction_scale {
  std::uint64_t integer_power;
  double power_of_sign[2];  // [0] 10^f, [1] -10^f
  std::uint64_t five_significand;
  // The biased exponent less one, but for the leading zeros of w and the
  // top bit of the product (see eisel_lemire_bits).
  int exponent_base;
};

// 10^f fits a 64-bit integer up to 10^19; no path takes it further.
constexpr fraction_scale make_fraction_scale(int f, double power) {
  const power_of_five& t = powers_of_five[-f - smallest_power_of_five];
  return {f <= static_cast<int>(common_form_digits::most) ? integer_powers_of_ten[f] : 0,
          {power, -power},
          t.significand,
          static_cast<int>(eisel_lemire_exponent_base(t, -f))};
}

inline constexpr fraction_scale fraction_scales[common_form_digits::most_after_point + 1] = {
    make_fraction_scale(0, 1e0),   make_fraction_scale(1, 1e1),   make_fraction_scale(2, 1e2),
    make_fraction_scale(3, 1e3),   make_fraction_scale(4, 1e4),   make_fraction_scale(5, 1e5),
    make_fraction_scale(6, 1e6),   make_fraction_scale(7, 1e7),   make_fraction_scale(8, 1e8),
    make_fraction_scale(9, 1e9),   make_fraction_scale(10, 1e10), make_fraction_scale(11, 1e11),
    make_fraction_scale(12, 1e12), make_fraction_scale(13, 1e13), make_fraction_scale(14, 1e14),
    make_fraction_scale(15, 1e15), make_fraction_scale(16, 1e16), make_fraction_scale(17, 1e17),
    make_fraction_scale(18, 1e18), make_fraction_scale(19, 1e19), make_fraction_scale(20, 1e20),
    make_fraction_scale(21, 1e21), make_fraction_scale(22, 1e22)};

// eisel_lemire for w / 10^f with f <= 22 and w < 2^64, the sign given: the
// result is always a normal double, so no range is tested.
[[gnu::always_inline]] inline bool eisel_lemire_fraction(std::uint64_t w, const fraction_scale& s,
                                                         std::size_t negative, double& value) {
  std::uint64_t bits;
  if (!eisel_lemire_bits(w, s.five_significand, s.exponent_base, bits)) return false;
  bits |= static_cast<std::uint64_t>(negative) << 63;
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

// The value of the 1 to 19 digits w (and any zeros that lead them after the
// point), with f of them after the point and the sign given, where paths 1
// and 2 give it: scaled_value for q = -f, with 10^f and 5^-f from the table
// and no range to test. Fewer than 16 digits are below 10^15 < 2^53, so
// Clinger's path takes them at once, the sign in the divisor; more go to
// Eisel and Lemire's.
[[gnu::always_inline]] inline bool convert_fraction(std::uint64_t w, int f, int digits,
                                                    std::size_t negative, double& value) {
  const fraction_scale& scale = fraction_scales[f];
  if (machine::double_arithmetic_rounds_once && digits < 16) {
    value = static_cast<double>(static_cast<std::int64_t>(w)) / scale.power_of_sign[negative];
    return true;
  }
  if (w == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  return eisel_lemire_fraction(w, scale, negative, value);
}

}  // namespace detail

}  // namespace stddev

#endif  // STDDEV_DECIMAL_BINARY_H
