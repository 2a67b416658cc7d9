#ifndef STDDEV_POINT_RUNS_H
#define STDDEV_POINT_RUNS_H

// A point token's share of a conversion, as the point path finds it
// (token_shapes.h) and the conversions of one or four tokens take it
// (point_tokens.h, point_fours_avx2.h): where its runs of digits end, what
// they keep, and its scales.

#include "decimal/power_of_ten_pair_table.h"

#include <cstddef>
#include <cstdint>

namespace stddev {

// The digits of a short token: the ends of its two runs of at most 8
// digits, the mask of the bytes they keep (as short_digit_run_values takes
// it), and the power of ten that joins them, a * power + b.
struct short_token_digits {
  const char* a_end;
  const char* b_end;
  const unsigned char* keep;
  const std::uint64_t* power;
};

// One short token's share of a conversion: its digits, and the divisor of
// a * power + b.
struct short_token_runs : short_token_digits {
  const double* divisor;
};

// The same where an exponent may follow the digits: the value is
// (a * power + b) * 10^q, for q = e - f with an exponent e and f digits
// after the point, and scales holds 10^q as Clinger's path takes it, a
// multiplier and then a divisor, one of them 1 and the divisor with the
// token's sign.
struct scaled_short_token_runs : short_token_digits {
  const double* scales;
};

// One token's share of a conversion of four longer ones at once (see
// avx2_four_long): the ends of its two runs of at most 16 digits, a and b,
// the entry of machine::runs_in_order that takes a's digits and b's length,
// its power, 10^-s for the scale s, f for f digits after the point (f - e
// for an exponent e), as the high half of power_of_ten_parts (the low one
// lies pair_scales entries on, and 10^|s| with the sign of s, where exact,
// as many again), and a's scale, with the token's sign: 0 where a is the
// integer part (the value is a + b * 10^-s); where the fraction is split (a
// the digits before the fraction's last 16, if any, after a zero or
// nothing, or after an integer part of a digit or two, which a takes in
// too, passing over the point) 10^16, and where an exponent follows an
// integer part and a fraction of f digits 10^f (the value is (a * scale +
// b) * 10^-s).
struct long_token_runs {
  const char* a_end;
  const char* b_end;
  std::size_t a_shuffle;
  std::size_t b_digits;
  const double* power;
  const double* head_scale;
};

}  // namespace stddev

#endif  // STDDEV_POINT_RUNS_H
