#ifndef STDDEV_TOKEN_SHAPES_H
#define STDDEV_TOKEN_SHAPES_H

// The shapes of the point path's tokens and the runs of their digits: where
// a token's sign, point and digits lie (shape_of, runs_of_significand), how
// its runs join into one significand, and the tables of scales and masks
// those steps take. The digit counts are common_form_digits'; the
// conversion of the gathered digits is convert_fraction's (decimal/).

#include "batch/point_runs.h"
#include "decimal/decimal_conversion.h"
#include "machine/machine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace stddev {

namespace detail {

// What the first byte of a token says of its sign: bit 0 is set where the
// byte is a sign, bit 1 where it is a minus. One load, where tests of the
// byte would take several instructions and a register more. Words, not
// bytes: a value loaded from a byte the compiler may spill as a byte and
// reload whole, a load that cannot take its value from the store before it
// (a stall of a few cycles each token); a word loaded is spilled whole.
struct sign_table {
  std::uint64_t of_byte[256];
};

constexpr sign_table make_sign_table() {
  sign_table table{};
  table.of_byte[static_cast<unsigned char>('+')] = 1;
  table.of_byte[static_cast<unsigned char>('-')] = 3;
  return table;
}

inline constexpr sign_table signs = make_sign_table();

// fraction_scales by the distance from the point to the end of the token, as
// the short path of convert_point_token has it: 0 and 1 both for no digit
// after the point.
inline constexpr fraction_scale fraction_scales_by_distance[8] = {
    fraction_scales[0], fraction_scales[0], fraction_scales[1], fraction_scales[2],
    fraction_scales[3], fraction_scales[4], fraction_scales[5], fraction_scales[6]};

// What a significand's first run is multiplied by to join the second run,
// where the four-at-once conversion takes it (see avx2_four_long), with the
// token's sign: nothing where the runs are the integer part and the
// fraction, which it adds apart; 10^16 where they are the parts of a split
// fraction.
inline constexpr double head_scales[2][2] = {{0.0, -0.0}, {1e16, -1e16}};

// 10^q for q from -22 to 22, as Clinger's path takes it with the sign of
// each: entry [negative][q + 22] is a multiplier, 10^q or 1, and then a
// divisor, 1 or 10^-q, with the sign; both exact, so that w * multiplier /
// divisor rounds once for w below 2^53.
struct clinger_scale_table {
  alignas(16) double scales[2][2 * most_clinger_power + 1][2];
};

constexpr clinger_scale_table make_clinger_scale_table() {
  clinger_scale_table table{};
  for (int negative = 0; negative < 2; ++negative) {
    for (int q = -most_clinger_power; q <= most_clinger_power; ++q) {
      double* const entry = table.scales[negative][q + most_clinger_power];
      entry[0] = q >= 0 ? fraction_scales[q].power_of_sign[0] : 1.0;
      entry[1] = fraction_scales[q >= 0 ? 0 : -q].power_of_sign[negative];
    }
  }
  return table;
}

inline constexpr clinger_scale_table clinger_scales = make_clinger_scale_table();

// The high half of 10^-s for the scale s of a four-at-once conversion,
// where the table has it: nullptr past it.
inline const double* power_for_scale(std::size_t scale) {
  // A scale below the smallest wraps past the bound.
  const std::size_t entry = scale - static_cast<std::size_t>(smallest_pair_scale);
  return entry < static_cast<std::size_t>(pair_scales) ? &power_of_ten_parts[entry] : nullptr;
}

// The short path of convert_point_token, by i digits before the point and
// the distance d from the point to the end of the token (0 where there is
// no point, else the digits after it and one), both below 8: the bytes each
// run keeps of the 8 before its end, and the scale for the d - 1 digits
// after the point. A token with no digit at all (a sign alone, i = d = 0, or
// a point, i = 0 and d = 1) keeps the byte before its end, the sign or the
// point, which then fails as a digit.
struct short_run_masks {
  alignas(16) unsigned char keep[8][8][16];
};

constexpr short_run_masks make_short_run_masks() {
  short_run_masks masks{};
  for (int i = 0; i < 8; ++i) {
    for (int d = 0; d < 8; ++d) {
      const int fraction_digits = d == 0 ? 0 : d - 1;
      for (int j = 8 - i; j < 8; ++j) masks.keep[i][d][j] = 0xff;
      for (int j = 16 - fraction_digits; j < 16; ++j) masks.keep[i][d][j] = 0xff;
    }
  }
  masks.keep[0][0][7] = 0xff;
  masks.keep[0][1][15] = 0xff;
  return masks;
}

inline constexpr short_run_masks short_runs = make_short_run_masks();

// The short path's masks for an integer of 8 to 15 digits, by its digits
// less 8: its last 8 digits are the second run, and those before them the
// first.
struct integer_run_masks {
  alignas(16) unsigned char keep[8][16];
};

constexpr integer_run_masks make_integer_run_masks() {
  integer_run_masks masks{};
  for (int i = 0; i < 8; ++i) {
    for (int j = 8 - i; j < 16; ++j) masks.keep[i][j] = 0xff;
  }
  return masks;
}

inline constexpr integer_run_masks integer_runs = make_integer_run_masks();

// What the point path's forms are told apart by: the token's sign, as
// signs.of_byte gives it, the bytes before its point (at integer_end, or
// last where there is none) less the sign, and the distance from the point
// to the end, each a whole word, for the reason sign_table gives.
struct token_shape {
  std::size_t sign;
  std::size_t integer_digits;
  std::size_t point_distance;
};

[[gnu::always_inline]] inline token_shape shape_of(const char* first, const char* integer_end,
                                                   const char* last) {
  const std::size_t sign = signs.of_byte[static_cast<unsigned char>(*first)];
  return {sign, static_cast<std::size_t>(integer_end - first) - (sign & 1),
          static_cast<std::size_t>(last - integer_end)};
}

// The two runs of digits that a significand makes, with integer_digits
// before its point (at point) and fraction_digits after it, up to end: where
// the integer part is a zero or nothing (0.012201802166493136), the
// fraction's last run and the digits before it, of up to 22 digits after the
// point, split whatever its length, so that a file of such numbers takes one
// way every time whether their fraction fills one run or not; where an
// integer part of a digit or two leads a fraction longer than a run (19
// digits in "%.18e", as numpy.savetxt writes), the fraction's last run and
// the digits before it, the integer part among them, so that the first run
// passes over the point; where an integer with no point is longer than a
// run (a time in nanoseconds), its last run and the digits before it, split
// as a fraction after a zero is; else the integer part and the fraction. At
// most 19 digits in all, the zeros that lead a split fraction not counted:
// the first run's digits are counted by joined_significand, once read.
// False where the digits are of none of these forms.
struct significand_runs {
  const char* a_end;
  std::size_t a_digits;
  std::size_t b_digits;
  bool split;
  // The entry of machine::runs_in_order that takes the first run's digits:
  // a_digits, but where the run passes over the point. Only the fours'
  // steps take it; one token at a time, such a run's digits fail at the
  // point, and the token goes to the slower path.
  std::size_t a_shuffle;
};

[[gnu::always_inline]] inline bool runs_of_significand(const char* digits, const char* point,
                                                       std::size_t integer_digits,
                                                       std::size_t fraction_digits,
                                                       const char* end, significand_runs& runs) {
  constexpr std::size_t run = common_form_digits::longest_run;
  // With nothing before the point, digits is the point itself.
  if (integer_digits <= 1 && integer_digits == static_cast<std::size_t>(*digits == '0')) {
    // Up to most_after_point digits after the point, and one at least where
    // none is before it: with no digit at all, f + i - 1 wraps past the bound.
    if (fraction_digits + integer_digits - 1 >=
        common_form_digits::most_after_point + integer_digits) {
      return false;
    }
    const std::size_t tail_digits = fraction_digits < run ? fraction_digits : run;
    const std::size_t head_digits = fraction_digits - tail_digits;
    runs = {end - tail_digits, head_digits, tail_digits, true, head_digits};
    return true;
  }
  if (!common_form_digits::within_runs(integer_digits, fraction_digits)) {
    // Past the common form's digits, only an integer with no point of up
    // to 19 digits (a time in nanoseconds, a 64-bit count): its last run
    // and the digits before it.
    if (!common_form_digits::within(integer_digits, fraction_digits)) {
      if (point != end || integer_digits > common_form_digits::most) return false;
      const std::size_t head_digits = integer_digits - run;
      runs = {end - run, head_digits, run, true, head_digits};
      return true;
    }
    // Past one run, the fraction has its last run and a digit or two before
    // it, and the integer part a digit or two: 19 digits at most.
    const std::size_t lead_digits = fraction_digits - run;
    const std::size_t head_digits = integer_digits + lead_digits;
    runs = {point + 1 + lead_digits, head_digits, run, true,
            static_cast<std::size_t>(machine::run_shuffles::entry(static_cast<int>(lead_digits),
                                                                  static_cast<int>(head_digits)))};
    return true;
  }
  runs = {point, integer_digits, fraction_digits, false, integer_digits};
  return true;
}

// A split fraction's first run below this keeps the significand within the
// common form's digits, whatever zeros lead it.
inline constexpr std::uint64_t split_head_limit =
    integer_powers_of_ten[common_form_digits::most - common_form_digits::longest_run];

// The significand w that the runs' values, head and tail, make; false
// where a split fraction's digits, less the zeros that lead them, are more
// than the common form keeps.
[[gnu::always_inline]] inline bool joined_significand(const significand_runs& runs,
                                                      std::uint64_t head, std::uint64_t tail,
                                                      std::uint64_t& w) {
  w = head * integer_powers_of_ten[runs.b_digits] + tail;
  return !runs.split || head < split_head_limit;
}

// A token's significand as runs_of_significand splits it, with what the
// conversions take besides: the token's sign, as signs.of_byte gives it,
// and the digits after its point.
struct token_significand {
  std::size_t sign;
  std::size_t fraction_digits;
  significand_runs runs;
};

// The significand of the token [first, last), whose first point is at
// integer_end (last where it has none); false where its digits are of
// neither of runs_of_significand's forms.
[[gnu::always_inline]] inline bool significand_of(const char* first, const char* integer_end,
                                                  const char* last, token_significand& s) {
  const auto [sign, integer_digits, point_distance] = shape_of(first, integer_end, last);
  s.sign = sign;
  s.fraction_digits = point_distance - (point_distance != 0);
  return runs_of_significand(first + (sign & 1), integer_end, integer_digits, s.fraction_digits,
                             last, s.runs);
}

}  // namespace detail

namespace detail {
// The digits of the token [first, end), its point at point (end where it
// has none), as the short path takes them, where it does: at most 7 before
// the point and 6 after it, their value below 10^13 so that Clinger's path
// takes it at once, where double arithmetic rounds once; with the token's
// shape.
[[gnu::always_inline]] inline bool short_digits_of(const char* first, const char* point,
                                                   const char* end, short_token_digits& digits,
                                                   token_shape& shape) {
  shape = shape_of(first, point, end);
  if (!machine::double_arithmetic_rounds_once || (shape.integer_digits | shape.point_distance) > 7) {
    return false;
  }
  digits = {point, end, short_runs.keep[shape.integer_digits][shape.point_distance],
            &fraction_scales_by_distance[shape.point_distance].integer_power};
  return true;
}
}  // namespace detail

// The runs of the token [first, last) as the short path of
// convert_point_token takes them, where that path takes it: its short
// digits (at integer_end, or last where there is none), and their divisor.
// What the short path's conversion needs, and several tokens can share, in
// vectors.
[[gnu::always_inline]] inline bool short_runs_of(const char* first, const char* integer_end,
                                                 const char* last,
                                                 short_token_runs& runs) {
  detail::token_shape shape;
  if (!detail::short_digits_of(first, integer_end, last, runs, shape)) return false;
  runs.divisor =
      &detail::fraction_scales_by_distance[shape.point_distance].power_of_sign[shape.sign >> 1];
  return true;
}

// The same of an integer of 8 to 15 digits, with no point: its last 8
// digits and those before them, joined by 10^8 and divided by 1, its value
// below 10^15 < 2^52. Apart from short_runs_of, so that the tokens that one
// takes pay nothing for it, and the fours of "%.6f" build as they did.
[[gnu::always_inline]] inline bool integer_runs_of(const char* first, const char* integer_end,
                                                   const char* last,
                                                   short_token_runs& runs) {
  const auto [sign, integer_digits, point_distance] = detail::shape_of(first, integer_end, last);
  // Fewer than 8 digits wrap past the bound, and a point passes it.
  if (!machine::double_arithmetic_rounds_once ||
      ((integer_digits - 8) | (point_distance << 3)) > 7) {
    return false;
  }
  runs = {{last - 8, last, detail::integer_runs.keep[integer_digits - 8],
           &detail::fraction_scales[8].integer_power},
          &detail::fraction_scales[0].power_of_sign[sign >> 1]};
  return true;
}

// Either: the forms that a conversion of four short tokens started by an
// integer takes.
[[gnu::always_inline]] inline bool short_or_integer_runs_of(const char* first,
                                                            const char* integer_end,
                                                            const char* last,
                                                            short_token_runs& runs) {
  return short_runs_of(first, integer_end, last, runs) ||
         integer_runs_of(first, integer_end, last, runs);
}

// The runs of the token [first, last) as a conversion of four at once takes
// them: the significand as runs_of_significand splits it (the integer part
// and a fraction of up to 16 digits, or a zero and a split fraction),
// with no exponent.
[[gnu::always_inline]] inline bool long_runs_of(const char* first, const char* integer_end,
                                                const char* last,
                                                long_token_runs& runs) {
  detail::token_significand s;
  if (!detail::significand_of(first, integer_end, last, s)) return false;
  runs = {s.runs.a_end,
          last,
          s.runs.a_shuffle,
          s.runs.b_digits,
          detail::power_for_scale(s.fraction_digits),
          &detail::head_scales[s.runs.split][s.sign >> 1]};
  return true;
}

}  // namespace stddev

#endif  // STDDEV_TOKEN_SHAPES_H
