#ifndef STDDEV_POINT_TOKENS_H
#define STDDEV_POINT_TOKENS_H

// The point path: the fast reader's batch path, for tokens of the point
// forms: an optional sign, then digits with an optional point as
// runs_of_significand takes them (at most 16 on either side of the point
// and 19 in all, or after a zero a fraction of up to 19 digits, leading
// zeros not counted, and 22 digits in all, or an integer of up to 19
// digits with no point), and optionally an exponent of one to three digits,
// which is how most inputs are written, by printf or by shortest round-trip
// writers. Well inside the buffer, token_blocks finds the tokens a window at
// a time, and each is told apart by its shape (its sign, the bytes before
// its point, the distance from the point to its end) and converted with no
// call: convert_point_token one at a time, with any vector steps, or four
// at once with AVX2 (point_fours_avx2.h). The loop over the windows, its
// instance for each kind of vector steps and the one choice between them
// are in point_tokens.cpp; take_point_tokens is its entry. The shapes of
// the tokens and the runs of their digits are in token_shapes.h.

#include "batch/retry_policy.h"
#include "batch/token_shapes.h"
#include "decimal/decimal_conversion.h"
#include "machine/machine.h"
#include "machine/vector_steps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace stddev {

// What convert_point_token made of a token.
enum class point_token {
  taken,        // its value is in value
  other_form,   // not of the point forms
  close_call,   // of that form, but paths 1 and 2 leave it to from_chars
};

namespace detail {

// Where the exponent letter of the token ending at last lies, for an
// exponent of one to three digits after an optional sign: the first 'e' or
// 'E' among the 5th to the 2nd bytes before last, and after first; last
// where there is none. (A letter further out leaves an exponent the point
// path does not take, and the digits then fail.)
[[gnu::always_inline]] inline const char* exponent_letter(const char* first, const char* last) {
  const std::uint32_t letters = machine::exponent_letter_marks_before(last) & 0x78u;
  if (letters == 0) return last;
  const char* const letter = last - 8 + __builtin_ctz(letters);
  return letter > first ? letter : last;
}

// Whether the token [first, last) has one.
[[gnu::always_inline]] inline bool has_exponent_letter(const char* first, const char* last) {
  return exponent_letter(first, last) != last;
}

// w * 10^q with the sign given, by Clinger's path or Eisel and Lemire's. A
// close call is one only where the value cannot be other than a normal
// double, so that from_chars then gives it: w is below 10^19, so the value
// lies in [10^q, 10^(q + 19)). Elsewhere (a subnormal or out-of-range value,
// or a close call near them) the token is left to the paths that take those.
[[gnu::always_inline]] inline point_token convert_scaled(std::uint64_t w, int q,
                                                         std::size_t negative, double& value) {
  if (__builtin_expect(scaled_value(w, q, true, negative, value), 1)) return point_token::taken;
  constexpr int lowest_normal_power = -307, highest_finite_power = 308;
  return q >= lowest_normal_power &&
                 q + static_cast<int>(common_form_digits::most) <= highest_finite_power
             ? point_token::close_call
             : point_token::other_form;
}

// A token of the wide point forms, read up to its digits: its significand
// as token_significand holds it, where its exponent letter lies (last where
// it has none) and the exponent (0 where none).
struct wide_significand : token_significand {
  const char* letter;
  int exponent;
};

// Its exponent letter at letter, as exponent_letter finds it. False where
// the exponent is not one the wide forms take, or the significand is of
// neither of runs_of_significand's forms.
[[gnu::always_inline]] inline bool wide_significand_of(const char* first,
                                                       const char* integer_end,
                                                       const char* letter, const char* last,
                                                       wide_significand& w) {
  w.letter = letter;
  w.exponent = 0;
  if (w.letter != last && !short_exponent(w.letter + 1, last, 3, w.exponent)) return false;
  const char* const point = integer_end < w.letter ? integer_end : w.letter;
  w.sign = signs.of_byte[static_cast<unsigned char>(*first)];
  const char* const digits = first + (w.sign & 1);
  w.fraction_digits = point == w.letter ? 0 : static_cast<std::size_t>(w.letter - point) - 1;
  return runs_of_significand(digits, point, static_cast<std::size_t>(point - digits),
                             w.fraction_digits, w.letter, w.runs);
}

}  // namespace detail

// The runs of a token of the wide point forms as a conversion of four at
// once takes them, where its value is its significand times 10^-s for a
// scale s = f - e (f digits after the point, an exponent e) that the table
// of power_of_ten_parts has: a fraction split as runs_of_significand splits
// it, or else, with an exponent, an integer part a of up to 8 digits joined
// to the fraction by 10^f, exactly: in 19 digits at most, a times 5^f stays
// below 10^8 times 5^11 < 2^53. A token with no exponent is taken as
// long_runs_of takes it, so that inputs that mix both, as "%g" and shortest
// round-trip writers print them, keep their fours. False otherwise.
[[gnu::always_inline]] inline bool exponent_runs_of(const char* first, const char* integer_end,
                                                    const char* last, long_token_runs& runs) {
  // A token with no exponent takes the long forms' steps as they are.
  const char* const letter = detail::exponent_letter(first, last);
  if (letter == last) return long_runs_of(first, integer_end, last, runs);
  detail::wide_significand w;
  if (!detail::wide_significand_of(first, integer_end, letter, last, w)) return false;
  const detail::significand_runs& r = w.runs;
  const bool joined = w.letter != last && !r.split;
  const double* const power =
      detail::power_for_scale(w.fraction_digits - static_cast<std::size_t>(w.exponent));
  constexpr std::size_t most_joined_integer_digits = 8;
  if (power == nullptr || (joined && r.a_digits > most_joined_integer_digits)) return false;
  runs = {r.a_end,
          w.letter,
          r.a_shuffle,
          r.b_digits,
          power,
          joined ? &detail::fraction_scales[r.b_digits].power_of_sign[w.sign >> 1]
                 : &detail::head_scales[r.split][w.sign >> 1]};
  return true;
}

// The runs of the token [first, last) as a conversion of four short tokens
// scaled by powers of ten takes them: short_runs_of's runs of the digits
// before an exponent letter, or of the whole token where it has none, and
// an exponent of one to three digits (e in all, 0 where none) such that
// q = e - f, for f digits after the point, lies within Clinger's powers:
// the value is w * 10^q for w = a * 10^f + b below 10^13, each
// rounded once. "%e" and "%g" print such tokens (-1.178842e+03,
// 1.5e-07, 0.25).
[[gnu::always_inline]] inline bool scaled_short_runs_of(const char* first,
                                                        const char* integer_end,
                                                        const char* last,
                                                        scaled_short_token_runs& runs) {
  const char* const letter = detail::exponent_letter(first, last);
  int exponent = 0;
  if (letter != last && !detail::short_exponent(letter + 1, last, 3, exponent)) return false;
  detail::token_shape shape;
  if (!detail::short_digits_of(first, integer_end < letter ? integer_end : letter, letter, runs,
                               shape)) {
    return false;
  }
  const int fraction_digits = static_cast<int>(shape.point_distance - (shape.point_distance != 0));
  // q + 22 past 44 where q lies outside the powers, either way.
  const auto entry =
      static_cast<unsigned>(exponent - fraction_digits + detail::most_clinger_power);
  if (entry > 2 * detail::most_clinger_power) return false;
  runs.scales = detail::clinger_scales.scales[shape.sign >> 1][entry];
  return true;
}

// The wide point forms, which the shortest text that reads back as the same
// double takes (as Python's repr, JavaScript and JSON writers print it):
// a significand as runs_of_significand takes it, then e or E with an
// optional sign and one to three digits (1.2345678901234567e-05). Tried
// where the point form fails; the vector steps check and gather the digits
// as there.
template <class Vectors>
[[gnu::always_inline]] inline point_token convert_wide_point_token(const char* first,
                                                                   const char* integer_end,
                                                                   const char* last,
                                                                   double& value,
                                                                   const Vectors& vectors) {
  detail::wide_significand wide;
  std::uint64_t head, tail, w;
  if (!detail::wide_significand_of(first, integer_end, detail::exponent_letter(first, last),
                                   last, wide) ||
      !vectors.digit_run_values(wide.runs.a_end, static_cast<int>(wide.runs.a_digits),
                                wide.letter, static_cast<int>(wide.runs.b_digits), head, tail) ||
      !detail::joined_significand(wide.runs, head, tail, w)) {
    return point_token::other_form;
  }
  return detail::convert_scaled(w, wide.exponent - static_cast<int>(wide.fraction_digits),
                                wide.sign >> 1, value);
}

// Where convert_point_token takes the wide forms: in line, where the steps
// convert four tokens at once, and the fours take most tokens with an
// exponent; out of line, where every token is taken one at a time: there
// the wide forms' code, inlined, would crowd the registers of the reader's
// loop, at a greater cost to the other forms than a call costs these.
enum class wide_forms { in_line, out_of_line };

template <class Vectors>
[[gnu::noinline]] point_token convert_wide_point_token_out_of_line(const char* first,
                                                                   const char* integer_end,
                                                                   const char* last,
                                                                   double& value,
                                                                   const Vectors& vectors) {
  return convert_wide_point_token(first, integer_end, last, value, vectors);
}

// convert_wide_point_token, where wide says.
template <wide_forms wide, class Vectors>
[[gnu::always_inline]] inline point_token convert_wide_point_token_where(const char* first,
                                                                         const char* integer_end,
                                                                         const char* last,
                                                                         double& value,
                                                                         const Vectors& vectors) {
  if constexpr (wide == wide_forms::in_line) {
    return convert_wide_point_token(first, integer_end, last, value, vectors);
  } else {
    return convert_wide_point_token_out_of_line(first, integer_end, last, value, vectors);
  }
}

// A whole token [first, last) of the point forms, whose first point the
// caller already knows (integer_end, or last where it has none). Where the
// token is of those forms, and paths 1 and 2 give its value, the value goes
// to value, as convert_decimal_token gives it. Nothing is called but the
// wide forms out of line: the reader's loop keeps its registers. Runs of at
// most 7 digits before the point and 6 after it, or an integer of up to 15
// digits, share one vector, and their value, below 10^15, goes to
// Clinger's path at once; a significand with no exponent is tried next, and
// the wide forms last. The 16 bytes before integer_end and before last must
// be readable. The vector steps are those of Vectors, any of machine.h's
// forms: all give the same values.
template <class Vectors = machine::baseline_vectors, wide_forms wide = wide_forms::in_line>
[[gnu::always_inline]] inline point_token convert_point_token(const char* first,
                                                              const char* integer_end,
                                                              const char* last, double& value,
                                                              const Vectors& vectors = Vectors()) {
  std::uint64_t head, tail;
  short_token_runs runs;
  // Laid out for the decimals of most inputs: so it costs them least.
  if (short_runs_of(first, integer_end, last, runs) ||
      __builtin_expect(integer_runs_of(first, integer_end, last, runs), 0)) {
    if (!vectors.short_digit_run_values(runs.a_end, runs.b_end, runs.keep, head, tail)) {
      return convert_wide_point_token_where<wide>(first, integer_end, last, value, vectors);
    }
    value = static_cast<double>(static_cast<std::int64_t>(head * *runs.power + tail)) /
            *runs.divisor;
    return point_token::taken;
  }
  detail::token_significand s;
  std::uint64_t w;
  if (!detail::significand_of(first, integer_end, last, s) ||
      !vectors.digit_run_values(s.runs.a_end, static_cast<int>(s.runs.a_digits), last,
                                static_cast<int>(s.runs.b_digits), head, tail) ||
      !detail::joined_significand(s.runs, head, tail, w)) {
    return convert_wide_point_token_where<wide>(first, integer_end, last, value, vectors);
  }
  return detail::convert_fraction(w, static_cast<int>(s.fraction_digits),
                                  static_cast<int>(s.runs.a_digits + s.runs.b_digits),
                                  s.sign >> 1, value)
             ? point_token::taken
             : point_token::close_call;
}

// What take_point_tokens took: taken values, and where the tokens not
// taken start (only white space lies between the last token taken and it).
struct point_batch {
  std::size_t taken;
  const char* rest;
  // Where the path counted the line ends it passed, those from its start
  // up to lines_counted_to; nullptr where it counted none.
  const char* lines_counted_to = nullptr;
  std::uint64_t line_ends = 0;
};

// The point tokens from p (a token's start, or white space) on, up to room
// of them, into into, found by windows while each window and the
// machine::token_span bytes after it lie before end. Ends early at the first
// token that is not of the point form, or that fills a window; a close call
// is taken by from_chars. The 16 bytes before p must be readable. stretches
// is the input's, as the batch before left it. Where the target has no
// vector steps, the tokens are read a word at a time instead
// (take_word_tokens), which also counts their line ends.
point_batch take_point_tokens(const char* p, const char* end, double* into, std::size_t room,
                              vector_steps steps, long_four_stretches& stretches);

}  // namespace stddev

#endif  // STDDEV_POINT_TOKENS_H
