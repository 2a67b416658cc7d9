#ifndef STDDEV_DECIMAL_DIGITS_H
#define STDDEV_DECIMAL_DIGITS_H

// The first stage of the decimal core: a significand's digits and an
// exponent, read from the bytes of a token. The digit counts of the common
// form, the significand scanner that keeps the first 19 significant digits
// (truncated_significand), and the one reader of a short exponent.

#include "decimal/ascii.h"
#include "machine/machine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace stddev {

namespace detail {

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

// The sign rule, stated once: scanf reads one optional sign, + or -, before
// a number, and std::from_chars a minus but no plus. So a plus is passed
// over before from_chars reads the number (past_plus), and a sign after it
// makes the text no number (two_signs, which reads first[1]).
[[gnu::always_inline]] inline const char* past_plus(const char* first) {
  return first + (*first == '+');
}

[[gnu::always_inline]] inline bool two_signs(const char* first) {
  return first[0] == '+' && (first[1] == '-' || first[1] == '+');
}

// The one reader of an exponent's digits: those at p, up to last, joined to
// value, and where they end. Past held_exponent the value is held there:
// no token has that many digits before its exponent, so every larger
// exponent gives zero or infinity alike, and it cannot overflow. Where the
// caller bounds the digits to a few (may_be_long false), none is held.
inline constexpr std::int64_t held_exponent = 1000000000000;

template <bool may_be_long = true, class Integer>
[[gnu::always_inline]] inline const char* add_exponent_digits(const char* p, const char* last,
                                                              Integer& value) {
  static_assert(!may_be_long || sizeof(Integer) >= sizeof(held_exponent));
  for (; p != last && is_digit(*p); ++p) {
    if (!may_be_long || value < held_exponent) value = value * 10 + (*p - '0');
  }
  return p;
}

// An exponent's optional sign at p: past it, with negative set where it is
// a minus.
[[gnu::always_inline]] inline const char* past_exponent_sign(const char* p, bool& negative) {
  negative = *p == '-';
  return p + ((*p == '-') | (*p == '+'));
}

// The exponent after an exponent letter, [first, last): an optional sign
// and one to most_digits digits; false where it is not one.
[[gnu::always_inline]] inline bool short_exponent(const char* first, const char* last,
                                                  int most_digits, int& exponent) {
  bool negative;
  first = past_exponent_sign(first, negative);
  if (last - first < 1 || last - first > most_digits) return false;
  int value = 0;
  if (add_exponent_digits<false>(first, last, value) != last) return false;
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
  int digits = 0;  // in w, at most 19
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
  t.digits = static_cast<int>(kept);
  return any_digit ? p : nullptr;
}

// The marks of the 32 bytes at p, kept for the first length < 32 only.
inline std::uint32_t first_marks(std::uint32_t marks, int length) {
  return marks & ((std::uint32_t{1} << length) - 1);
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

}  // namespace detail

}  // namespace stddev

#endif  // STDDEV_DECIMAL_DIGITS_H
