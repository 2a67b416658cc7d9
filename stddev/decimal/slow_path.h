#ifndef STDDEV_DECIMAL_SLOW_PATH_H
#define STDDEV_DECIMAL_SLOW_PATH_H

// The last stage of the decimal core: what the fast paths leave goes to
// std::from_chars, which reads the whole token; and tokens of more digits
// than the common form keeps, by their first 19 where the rest cannot
// change the double.

#include "decimal/binary.h"
#include "decimal/digits.h"
#include "machine/machine.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace stddev {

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

// The token [first, last), an optional sign, such a significand and an
// optional exponent of one to four digits, as truncated_value gives it.
inline bool convert_truncated_decimal(const char* first, const char* last, double& value) {
  truncated_significand t;
  const char* const p = read_truncated_significand(past_plus(first), last, t);
  int exponent = 0;
  return p != nullptr &&
         (p == last || (is_exponent_letter(*p) && short_exponent(p + 1, last, 4, exponent))) &&
         truncated_value(t, exponent, value);
}

// The whole token [first, last) by from_chars, where it is a finite number:
// for a token of the common form that paths 1 and 2 declined (a close call,
// or a result that is not a normal double), so that it is not parsed again.
[[gnu::noinline]] inline bool convert_whole_by_from_chars(const char* first, const char* last,
                                                          double& value) {
  const char* const number = past_plus(first);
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
  return !hex && !two_signs(first) &&
         (convert_truncated_decimal(first, last, value) ||
          convert_whole_by_from_chars(first, last, value));
}

}  // namespace detail

}  // namespace stddev

#endif  // STDDEV_DECIMAL_SLOW_PATH_H
