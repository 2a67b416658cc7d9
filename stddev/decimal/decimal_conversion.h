#ifndef STDDEV_DECIMAL_CONVERSION_H
#define STDDEV_DECIMAL_CONVERSION_H

#include "decimal/ascii.h"
#include "machine/machine.h"
#include "decimal/power_of_five_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace stddev {

// A plain decimal number ([-]digits[.digits][(e|E)[+-]digits]) converted to
// the double nearest to it, with the result and the end std::from_chars
// gives, bit for bit, but faster on the common forms. Each path is exact
// under its own conditions, and anything outside them goes to from_chars:
//
// 1. Clinger's fast path: a significand w <= 2^53 and an exponent q with
//    |q| <= 22. Then w and 10^|q| are both exact doubles, and one IEEE
//    multiply or divide rounds their product or quotient correctly. Only
//    where double arithmetic rounds once; elsewhere the other paths decide.
// 2. Eisel and Lemire's method: w < 2^64 (at most 19 significant digits) and
//    q within the table. With w shifted left until its top bit is set, and T
//    the 64-bit power of five of the table (5^q / 2^e rounded down), the
//    exact w * 5^q / 2^e lies in [P, P + 2^64) for the 128-bit product P =
//    w * T. Where no halfway point between two doubles lies in that range,
//    the exact value rounds as P does, and no tie can arise; about 1 number
//    in 4000 is too close to call and goes to from_chars, as does a result
//    that would not be a normal double (subnormal or out of range).
// 3. std::from_chars: tokens of 16 bytes or more (see convert_decimal), more
//    than 19 significant digits, a huge exponent, no digits, an 'e' without
//    digits, and whatever the paths above leave.
//
// convert_decimal_token takes a whole token whose extent the caller already
// knows, of the common form (at most 16 digits before the point, 19 in
// all, an exponent of at most four digits): the exact value is then
// w * 10^(e - f) for the 19 or fewer digits w, the f digits after the point
// and the exponent e, and it uses paths 1 and 2 as they stand, and
// from_chars on the whole token for whatever they decline; and a token of
// more digits by from_chars at once, where it reads it whole.
//
// convert_fraction gives the value of digits already gathered into w, f of
// them after the point and no exponent, by paths 1 and 2 with no call: the
// point path of the reader (point_tokens.h) converts its tokens by it.

// The digit counts of the common form, stated once: 1 to 19 digits in all,
// so that w < 10^19 < 2^64, at most 16 of them before the point, and, where
// the digits after the point are gathered in one vector as well, at most 16
// of those. The limits are tested in one branch.
struct common_form_digits {
  static constexpr std::size_t longest_run = 16;
  static constexpr std::size_t most = 19;
  // Where the zeros after the point lead the digits, they are not counted:
  // the point path takes up to this many after it, 10^f still exact.
  static constexpr std::size_t most_after_point = 22;

  // integer_digits before the point and fraction_digits after it, the
  // fraction bounded by the digits in all only.
  static constexpr bool within(std::size_t integer_digits, std::size_t fraction_digits) {
    return (integer_digits <= longest_run) & (integer_digits + fraction_digits - 1 < most);
  }

  // The same, with the fraction in one run too.
  static constexpr bool within_runs(std::size_t integer_digits, std::size_t fraction_digits) {
    return within(integer_digits, fraction_digits) & (fraction_digits <= longest_run);
  }
};

namespace detail {

// std::from_chars on a plain decimal. libstdc++ 12 converts some of them
// with double arithmetic that it takes to round once; where it does not
// (i386's x87 rounds twice), those values may be a unit off, so there the
// value of the number that from_chars found is taken from strtod, which
// rounds correctly.
inline std::from_chars_result from_chars_decimal(const char* first, const char* last,
                                                 double& value) {
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (!machine::double_arithmetic_rounds_once && result.ec == std::errc() &&
      std::isfinite(value)) {
    value = std::strtod(std::string(first, result.ptr).c_str(), nullptr);
  }
  return result;
}

// 10^0 to 10^19 as integers.
inline constexpr std::uint64_t integer_powers_of_ten[common_form_digits::most + 1] = {
    1,                   10,                   100,                   1000,
    10000,               100000,               1000000,               10000000,
    100000000,           1000000000,           10000000000,           100000000000,
    1000000000000,       10000000000000,       100000000000000,       1000000000000000,
    10000000000000000,   100000000000000000,   1000000000000000000,   10000000000000000000u};

// Reads the digits at p into w (w * 10 + digit for each, modulo 2^64),
// eight at a time while eight bytes are buffered, and returns where they end.
inline const char* read_digits(const char* p, const char* end, std::uint64_t& w) {
  while (end - p >= 8) {
    std::uint64_t chunk = machine::load_little_endian_64(p);
    const int n = machine::leading_digit_count(chunk);
    if (n == 0) return p;
    // The n digits moved to the top, and '0's below them.
    if (n < 8) chunk = (chunk << (64 - 8 * n)) | (0x3030303030303030u >> (8 * n));
    w = w * integer_powers_of_ten[n] + machine::eight_digits_value(chunk);
    p += n;
    if (n < 8) return p;
  }
  for (; p != end && is_digit(*p); ++p) w = w * 10 + static_cast<std::uint64_t>(*p - '0');
  return p;
}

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

// The exponent after an exponent letter, [first, last): an optional sign
// and one to most_digits digits; false where it is not one.
[[gnu::always_inline]] inline bool short_exponent(const char* first, const char* last,
                                                  int most_digits, int& exponent) {
  const bool negative = *first == '-';
  first += (*first == '-') | (*first == '+');
  if (last - first < 1 || last - first > most_digits) return false;
  int value = 0;
  for (; first != last; ++first) {
    if (!is_digit(*first)) return false;
    value = value * 10 + (*first - '0');
  }
  exponent = negative ? -value : value;
  return true;
}

// Past the digits at p that read_digits took, up to the first byte before
// last that is not a digit, eight at a time while eight bytes are before
// last; inexact is set where any of them is not a zero.
inline const char* skip_digits(const char* p, const char* last, bool& inexact) {
  while (last - p >= 8) {
    const std::uint64_t chunk = machine::load_little_endian_64(p);
    const int n = machine::leading_digit_count(chunk);
    const std::uint64_t digits = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    inexact |= ((chunk ^ 0x3030303030303030u) & digits) != 0;
    p += n;
    if (n < 8) return p;
  }
  for (; p != last && is_digit(*p); ++p) inexact |= *p != '0';
  return p;
}

// A significand as its first 19 significant digits (the zeros before them
// not counted) give it, however many it has: those digits, w, the power of
// ten that scales w to them, whether any digit after them is not a zero,
// and its sign.
struct truncated_significand {
  std::uint64_t w = 0;
  int scale = 0;
  bool inexact = false;
  bool negative = false;
};

// The significand at first, before end: an optional minus, digits and an
// optional point among them, with one digit at least; where it ends, or
// nullptr where there is none.
inline const char* read_truncated_significand(const char* first, const char* end,
                                              truncated_significand& t) {
  constexpr std::ptrdiff_t most = common_form_digits::most;
  t.negative = *first == '-';
  const char* const digits = first + t.negative;
  const char* p = digits;
  while (p != end && *p == '0') ++p;
  const char* kept_end = read_digits(p, p + std::min(end - p, most), t.w);
  std::ptrdiff_t kept = kept_end - p;
  p = skip_digits(kept_end, end, t.inexact);
  t.scale = static_cast<int>(p - kept_end);
  bool any_digit = p != digits;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    if (kept == 0) {
      while (p != end && *p == '0') ++p;
    }
    kept_end = read_digits(p, p + std::min(end - p, most - kept), t.w);
    kept += kept_end - p;
    t.scale -= static_cast<int>(kept_end - fraction);
    p = skip_digits(kept_end, end, t.inexact);
    any_digit |= p != fraction;
  }
  return any_digit ? p : nullptr;
}

// Its value times 10^exponent, by Eisel and Lemire's path: w so scaled,
// where the digits after w are all zeros; else (w then has 19 digits) where
// every value between w and w + 1 so scaled rounds to the same double.
// False, with value as it was or changed, where the path leaves it;
// from_chars then reads the token.
inline bool truncated_value(const truncated_significand& t, int exponent, double& value) {
  if (t.w == 0) {
    value = 0.0;
  } else {
    const int q = t.scale + exponent;
    if (!(t.inexact ? eisel_lemire<true>(t.w, q, value) : eisel_lemire(t.w, q, value))) {
      return false;
    }
  }
  set_sign(value, t.negative);
  return true;
}

// The token [first, last), an optional sign, such a significand and an
// optional exponent of one to four digits, as truncated_value gives it.
inline bool convert_truncated_decimal(const char* first, const char* last, double& value) {
  truncated_significand t;
  const char* const p = read_truncated_significand(first + (*first == '+'), last, t);
  int exponent = 0;
  return p != nullptr &&
         (p == last || ((*p | 0x20) == 'e' && short_exponent(p + 1, last, 4, exponent))) &&
         truncated_value(t, exponent, value);
}

// The paths 1 to 3 above, on any token.
inline std::from_chars_result convert_short_decimal(const char* first, const char* end,
                                                   double& value) {
  const char* p = first;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const digits_first = p;
  while (p != end && *p == '0') ++p;
  const char* significant_first = p;
  std::uint64_t w = 0;
  p = read_digits(p, end, w);
  auto significant = p - significant_first;
  int exponent = 0;
  if (p != end && *p == '.') {
    const char* const fraction_first = ++p;
    // Zeros are leading, and not significant, until a digit that is not.
    if (significant == 0) {
      while (p != end && *p == '0') ++p;
    }
    significant_first = p;
    p = read_digits(p, end, w);
    significant += p - significant_first;
    exponent = -static_cast<int>(p - fraction_first);
  }
  // No digit, or too many for w, or a fraction too long for the int above.
  if (p == digits_first || (p == digits_first + 1 && *digits_first == '.') ||
      significant > static_cast<std::ptrdiff_t>(common_form_digits::most) ||
      exponent < -100000) {
    return from_chars_decimal(first, end, value);
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    const bool exponent_negative = e != end && *e == '-';
    if (e != end && (*e == '-' || *e == '+')) ++e;
    if (e == end || !is_digit(*e)) return from_chars_decimal(first, end, value);
    int written = 0;
    for (; e != end && is_digit(*e); ++e) {
      if (written < 100000) written = written * 10 + (*e - '0');
    }
    exponent += exponent_negative ? -written : written;
    p = e;
  }
  if (w == 0) {
    value = negative ? -0.0 : 0.0;
    return {p, std::errc()};
  }
  if (!clinger(w, exponent, value) && !eisel_lemire(w, exponent, value)) {
    return from_chars_decimal(first, end, value);
  }
  if (negative) value = -value;
  return {p, std::errc()};
}

// The marks of the 32 bytes at p, kept for the first length < 32 only.
inline std::uint32_t first_marks(std::uint32_t marks, int length) {
  return marks & ((std::uint32_t{1} << length) - 1);
}

// The whole token [first, last) by from_chars, where it is a finite number:
// for a token of the common form that paths 1 and 2 declined (a close call,
// or a result that is not a normal double), so that it is not parsed again.
[[gnu::noinline]] inline bool convert_whole_by_from_chars(const char* first, const char* last,
                                                          double& value) {
  const char* const number = first + (*first == '+' ? 1 : 0);
  const auto [number_end, error] = from_chars_decimal(number, last, value);
  return error == std::errc() && number_end == last && std::isfinite(value);
}

// The whole token [first, last), of more digits than the common form keeps
// (20-digit integers, "%.20f"), as convert_truncated_decimal takes it, else
// by from_chars where it reads it whole, as the path of plain decimals
// would take it, after tries that cannot: a plus is passed over, but not a
// second sign after it. A hex float, whose digits are counted as many, is
// left to its own path at once. The token has three bytes at least.
[[gnu::noinline]] inline bool convert_past_common_digits(const char* first, const char* last,
                                                         double& value) {
  const char* const digits = first + (*first == '+' || *first == '-');
  const bool hex = digits[0] == '0' && (digits[1] | 0x20) == 'x';
  return !hex && !(first[0] == '+' && first[1] == '-') &&
         (convert_truncated_decimal(first, last, value) ||
          convert_whole_by_from_chars(first, last, value));
}

// Where the digits of a common-form significand lie, and its sign.
struct common_form {
  bool negative;
  const char* integer_end;  // the point, or the end of the significand
  int integer_digits;
  int fraction_digits;
};

// The form of the significand [first, end), by its sign and its first
// point; false where it has more digits than the common form keeps.
[[gnu::always_inline]] inline bool common_form_of(const char* first, const char* end,
                                                  common_form& form) {
  form.negative = *first == '-';
  const char* const digits = first + (form.negative || *first == '+');
  const std::uint32_t points =
      first_marks(machine::point_marks(first), static_cast<int>(end - first));
  form.integer_end = points == 0 ? end : first + __builtin_ctz(points);
  form.integer_digits = static_cast<int>(form.integer_end - digits);
  form.fraction_digits = points == 0 ? 0 : static_cast<int>(end - form.integer_end) - 1;
  return common_form_digits::within(static_cast<std::size_t>(form.integer_digits),
                                    static_cast<std::size_t>(form.fraction_digits));
}

// The token [first, last) of the form given, with the significand ending at
// end and the decimal exponent exponent. Fractions of more than 16 digits
// are taken by the long_fraction instance alone.
template <bool long_fraction>
[[gnu::always_inline]] inline bool convert_common_digits(const common_form& form,
                                                         const char* first, const char* end,
                                                         const char* last, int exponent,
                                                         double& value) {
  // The last 16 digits of a longer fraction (0.30886348230612545) go in the
  // vector, and the one to three before them join the integer part, which
  // then has at most as many digits itself.
  constexpr int longest_run = static_cast<int>(common_form_digits::longest_run);
  const int leading_fraction_digits = long_fraction ? form.fraction_digits - longest_run : 0;
  const int trailing_fraction_digits = form.fraction_digits - leading_fraction_digits;
  std::uint64_t head, tail;
  if (!machine::digit_run_values(form.integer_end, form.integer_digits, end,
                                 trailing_fraction_digits, head, tail)) {
    return false;
  }
  if constexpr (long_fraction) {
    const char* const leading = form.integer_end + 1;
    for (const char* p = leading; p != leading + leading_fraction_digits; ++p) {
      if (!is_digit(*p)) return false;
      head = head * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  const std::uint64_t w = head * integer_powers_of_ten[trailing_fraction_digits] + tail;
  // Where w may exceed 2^53, Eisel and Lemire's path is tried first, so that
  // the choice follows the digit count, which is steady along an input, and
  // not w itself; eisel_lemire is called in one place, so inlined once.
  const int q = exponent - form.fraction_digits;
  const bool few_digits = form.integer_digits + form.fraction_digits < 16;
  if (w == 0) {
    value = 0.0;
  } else if (!(few_digits && clinger(w, q, value)) && !eisel_lemire(w, q, value) &&
             (few_digits || !clinger(w, q, value))) {
    return convert_whole_by_from_chars(first, last, value);
  }
  set_sign(value, form.negative);
  return true;
}

// Out of line: the code for a long fraction, though never run on most
// inputs, would crowd the registers of the reader's loop.
[[gnu::noinline]] inline bool convert_long_fraction(const common_form& form, const char* first,
                                                    const char* end, const char* last,
                                                    int exponent, double& value) {
  return convert_common_digits<true>(form, first, end, last, exponent, value);
}

// The token [first, last) with the common-form significand [first, end) (an
// optional sign, at most 16 digits before an optional point and 19 in all)
// and the decimal exponent exponent. With past_digits_by_from_chars, where
// the significand is known to end at end, one of more digits than the form
// keeps is read by from_chars.
template <bool past_digits_by_from_chars>
[[gnu::always_inline]] inline bool convert_common_form(const char* first, const char* end,
                                                       const char* last, int exponent,
                                                       double& value) {
  common_form form;
  if (!common_form_of(first, end, form)) {
    return past_digits_by_from_chars && convert_past_common_digits(first, last, value);
  }
  if (form.fraction_digits > static_cast<int>(common_form_digits::longest_run)) {
    return convert_long_fraction(form, first, end, last, exponent, value);
  }
  return convert_common_digits<false>(form, first, end, last, exponent, value);
}

// The token [first, last) where it is a common-form significand, then e or
// E, an optional sign and one to four digits. Out of line: it is tried only
// once the token has proved not to be a bare significand. With no letter,
// a token past the common form's longest run is read by from_chars: the
// bare significand failed on its digits, or they are too many.
[[gnu::noinline]] inline bool convert_common_form_with_exponent(const char* first,
                                                                const char* last, double& value) {
  const std::uint32_t es =
      first_marks(machine::exponent_letter_marks(first), static_cast<int>(last - first));
  if (es == 0) {
    return last - first > static_cast<std::ptrdiff_t>(common_form_digits::longest_run) &&
           convert_past_common_digits(first, last, value);
  }
  const char* const significand_end = first + __builtin_ctz(es);
  int exponent;
  return short_exponent(significand_end + 1, last, 4, exponent) &&
         convert_common_form<true>(first, significand_end, last, exponent, value);
}

}  // namespace detail

// A whole token [first, last) of the common form, as scanf reads it: an
// optional sign (+ or -), then at most 16 digits before an optional point,
// 19 digits in all, and optionally e or E with a signed exponent of one to
// four digits. Where the token is of that form and a finite number, its
// value goes to value (by from_chars where the paths above decline it), and
// so it does where the token has more digits and from_chars reads it whole
// as a finite number; otherwise the result is false and value is left for
// the general conversion. Since the token's extent is known, the point is
// found at once and the digits on either side of it are converted
// together, in vectors, without looking for where they end. The token must
// be at most 31 bytes long, 32 bytes from first and the 16 bytes before it
// readable.
[[gnu::always_inline]] inline bool convert_decimal_token(const char* first, const char* last,
                                                         double& value) {
  // The first try takes the whole token for the significand, which an
  // exponent may lengthen.
  return detail::convert_common_form<false>(first, last, last, 0, value) ||
         detail::convert_common_form_with_exponent(first, last, value);
}

namespace detail {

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
// and 2 give it. Fewer than 16 digits are below
// 10^15 < 2^53, so Clinger's path takes them at once; more go to Eisel and
// Lemire's first, as in convert_common_digits.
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
  if (eisel_lemire_fraction(w, scale, negative, value)) return true;
  if (digits < 16 || !clinger(w, -f, value)) return false;
  if (negative) value = -value;
  return true;
}

}  // namespace detail

// Out of line: inlined into the reader's loop, its code crowds the checked
// accumulation there, which costs more than the call.
[[gnu::noinline]] inline std::from_chars_result convert_decimal(const char* first, const char* end,
                                                                double& value) {
  // A token that runs through bytes 8 to 15 has more significant digits than
  // Clinger's path takes, where the paths here gain most: with no exponent,
  // its first 19 significant digits give its value where the rest cannot
  // change the double, and otherwise from_chars, which does the same as the
  // paths here in one pass, is faster on such tokens. (A short token
  // followed by a long one goes there too, converted as well.)
  if (end - first >= 16 && !machine::has_token_end(first + 8)) {
    detail::truncated_significand t;
    const char* const p = detail::read_truncated_significand(first, end, t);
    if (p != nullptr && (p == end || (*p | 0x20) != 'e') &&
        detail::truncated_value(t, 0, value)) {
      return {p, std::errc()};
    }
    return detail::from_chars_decimal(first, end, value);
  }
  return detail::convert_short_decimal(first, end, value);
}

}  // namespace stddev

#endif  // STDDEV_DECIMAL_CONVERSION_H
