#ifndef STDDEV_DECIMAL_CONVERSION_H
#define STDDEV_DECIMAL_CONVERSION_H

#include "decimal/binary.h"
#include "decimal/digits.h"
#include "decimal/slow_path.h"
#include "machine/machine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
// 3. std::from_chars: more than 19 significant digits where the first 19
//    cannot decide the double (see truncated_value), no digits, an 'e'
//    without digits, and whatever the paths above leave.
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

namespace detail {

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
  return scaled_value(w, exponent - form.fraction_digits,
                      form.integer_digits + form.fraction_digits < 16, form.negative, value) ||
         convert_whole_by_from_chars(first, last, value);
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

// The paths 1 to 3 above, on any token: its first 19 significant digits,
// which give its value where the rest cannot change the double, and its
// exponent. Out of line: inlined into the reader's loop, its code crowds
// the checked accumulation there, which costs more than the call.
[[gnu::noinline]] inline std::from_chars_result convert_decimal(const char* first, const char* end,
                                                                double& value) {
  detail::truncated_significand t;
  const char* p = first == end ? nullptr : detail::read_truncated_significand(first, end, t);
  if (p == nullptr) return detail::from_chars_decimal(first, end, value);
  int exponent = 0;
  if (p != end && is_exponent_letter(*p)) {
    bool exponent_negative = false;
    const char* const e =
        p + 1 == end ? end : detail::past_exponent_sign(p + 1, exponent_negative);
    std::int64_t written = 0;
    p = detail::add_exponent_digits(e, end, written);
    if (p == e) return detail::from_chars_decimal(first, end, value);
    // The power of ten that scales the kept digits, held where it lies past
    // every path's range, so that the sum stays an int: from_chars then
    // decides. (The exponent alone is not held so low: a long run of zeros
    // can bring a large one back into range.)
    const std::int64_t power = t.scale + (exponent_negative ? -written : written);
    exponent = static_cast<int>(std::clamp<std::int64_t>(power, -100000, 100000) - t.scale);
  }
  if (!detail::truncated_value(t, exponent, value)) {
    return detail::from_chars_decimal(first, end, value);
  }
  return {p, std::errc()};
}

}  // namespace stddev

#endif  // STDDEV_DECIMAL_CONVERSION_H
