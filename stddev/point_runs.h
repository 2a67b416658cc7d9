#ifndef STDDEV_POINT_RUNS_H
#define STDDEV_POINT_RUNS_H

// A point token's share of a conversion, as the point path finds it
// (point_tokens.h) and the conversions of one or four tokens take it
// (point_tokens.h, point_fours_avx2.h): where its runs of digits end, what
// they keep, and its scales.

#include "power_of_ten_pair_table.h"

#include <cstddef>
#include <cstdint>

namespace stddev {

// One short token's share of a conversion: the ends of its two runs of at
// most 8 digits, the mask of the bytes they keep (as short_digit_run_values
// takes it), and the power of ten that joins them, a * power + b, and the
// divisor of that.
struct short_token_runs {
  const char* a_end;
  const char* b_end;
  const unsigned char* keep;
  const std::uint64_t* power;
  const double* divisor;
};

// One token's share of a conversion of four longer ones at once (see
// avx2_four_long): the ends of its two runs of at most 16 digits, a and b,
// the entry of machine::runs_in_order that takes a's digits and b's length,
// its power, 10^-s for the scale s, f for f digits after the point (f - e
// for an exponent e), as the high half of power_of_ten_halves (the low one
// lies pair_scales entries on), and a's scale, with the token's sign: 0
// where a is the integer part (the value is a + b * 10^-s); where the
// fraction is split (a the digits before the fraction's last 16, if any,
// after a zero or nothing, or after an integer part of a digit or two,
// which a takes in too, passing over the point) 10^16, and where an
// exponent follows an integer part and a fraction of f digits 10^f (the
// value is (a * scale + b) * 10^-s).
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
