#ifndef STDDEV_WORD_TOKENS_H
#define STDDEV_WORD_TOKENS_H

// The point path where the target has no vector steps: each token is read
// in one pass, eight bytes at a time, and its end found as its digits are.
// On words, the marks of a window's white space and points (as the vector
// steps find tokens) cost more than the digits of its tokens, so here the
// digits alone are looked at: the first byte of a word that is not a digit
// ends a run, and the byte after the token is tested for white space once.
//
// A token taken is a plain decimal as scanf reads it (an optional sign,
// digits with an optional point among them, at most 47 on either side of
// it, and optionally e or E with a sign and one to three digits), then
// white space. Its value is that of Clinger's path or of Eisel and
// Lemire's, or past 19 digits that of its first 19 where they decide, else
// that of from_chars on the whole token; a token of another form, or one
// whose value is not a finite number, is left to the caller.

#include "decimal/ascii.h"
#include "decimal/decimal_conversion.h"
#include "machine/machine.h"
#include "batch/point_tokens.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace stddev {
namespace detail {

// The words a run of digits is read in at most, the byte that ends it
// among them: 47 digits on either side of the point, so that a token is
// read within a bounded number of bytes.
inline constexpr int most_digit_run_words = 6;

// The bytes read from a token's first byte at most: a sign, two runs and the
// point between them, the exponent's letter, sign and word.
inline constexpr std::ptrdiff_t most_word_token_bytes =
    1 + 2 * 8 * most_digit_run_words + 1 + 2 + 8;

// The digits at p joined to w, w * 10 + digit for each (modulo 2^64), a
// word at a time; where they end, or nullptr where the run is longer than
// most_digit_run_words.
inline const char* word_digit_run(const char* p, std::uint64_t& w) {
  for (int word = 0; word < most_digit_run_words; ++word) {
    const std::uint64_t values =
        machine::load_little_endian_64(p) ^ machine::detail::every_byte('0');
    const std::uint64_t not_digits = machine::detail::not_digit_values(values);
    if (not_digits == 0) {
      w = w * 100000000 + machine::eight_digit_values_value(values);
      p += 8;
      continue;
    }
    // The first byte that is not a digit, and the carries after it, are
    // past the run.
    const int digits = __builtin_ctzll(not_digits) >> 3;
    if (digits == 0) return p;
    // One digit, as before the point of "%e" and of most shortest forms.
    if (digits == 1) {
      w = w * 10 + (values & 0xff);
      return p + 1;
    }
    if (digits == 2) {
      w = w * 100 + (values & 0xff) * 10 + ((values >> 8) & 0xff);
      return p + 2;
    }
    w = w * integer_powers_of_ten[digits] + machine::leading_digit_values_value(values, digits);
    return p + digits;
  }
  return nullptr;
}

// The exponent after the letter at p: a sign and one to three digits; where
// it ends, or nullptr where it has no digit. A fourth digit is left, and
// then ends the token where no white space does.
[[gnu::always_inline]] inline const char* word_exponent(const char* p, int& exponent) {
  bool negative;
  p = past_exponent_sign(p, negative);
  int value = 0;
  const char* const digits_end = add_exponent_digits<false>(p, p + 3, value);
  if (digits_end == p) return nullptr;
  exponent = negative ? -value : value;
  return digits_end;
}

// last, where the token [first, last) was converted, or where from_chars
// takes it whole; else nullptr.
inline const char* converted_end(bool converted, const char* first, const char* last,
                                 double& value) {
  return converted || convert_whole_by_from_chars(first, last, value) ? last : nullptr;
}

// The token [first, last) of more than 19 digits, with its significand, a
// sign and digits with an optional point among them, before
// significand_end, scaled by 10^exponent: by its first 19 significant
// digits where they decide (see truncated_value), else by from_chars. The
// digits are gathered in one string, with zeros after it, so that the first
// 19 after the zeros that lead them are read, and those after them looked
// at for one that is not a zero, eight at a time with no test of where they
// end. Out of line, as few inputs have such tokens, and with the runs found
// again here, so that the loop keeps no more of them.
[[gnu::noinline]] inline bool convert_long_word_token(const char* first,
                                                      const char* significand_end,
                                                      const char* last, int exponent,
                                                      double& value) {
  constexpr int most = static_cast<int>(common_form_digits::most);
  const char* const digits = first + (*first == '+' || *first == '-');
  const char* const point = std::find(digits, significand_end, '.');
  const char* const integer_end = point;
  const char* const fraction = point == significand_end ? point : point + 1;
  char gathered[2 * 8 * most_digit_run_words + 16];
  const auto integer_digits = static_cast<std::size_t>(integer_end - digits);
  const auto fraction_digits = static_cast<int>(significand_end - fraction);
  std::memcpy(gathered, digits, integer_digits);
  std::memcpy(gathered + integer_digits, fraction, static_cast<std::size_t>(fraction_digits));
  const int count = static_cast<int>(integer_digits) + fraction_digits;
  std::memset(gathered + count, '0', 16);
  int leading_zeros = 0;
  while (leading_zeros != count && gathered[leading_zeros] == '0') ++leading_zeros;
  const int kept = std::min(most, count - leading_zeros);
  truncated_significand t;
  t.negative = *first == '-';
  // The first run digits at p, run from 1 to 8.
  const auto run_value = [](const char* p, int run) {
    return machine::leading_digit_values_value(
        machine::load_little_endian_64(p) ^ machine::detail::every_byte('0'), run);
  };
  const char* const kept_digits = gathered + leading_zeros;
  if (kept == most) {
    // Two words and three digits, as a long token's significand has them.
    t.w = (run_value(kept_digits, 8) * 100000000 + run_value(kept_digits + 8, 8)) * 1000 +
          run_value(kept_digits + 16, 3);
  } else {
    for (int i = 0; i < kept; i += 8) {
      const int run = std::min(8, kept - i);
      t.w = t.w * integer_powers_of_ten[run] + run_value(kept_digits + i, run);
    }
  }
  t.scale = count - leading_zeros - kept - fraction_digits;
  std::uint64_t past_kept = 0;
  for (int i = leading_zeros + kept; i < count; i += 8) {
    past_kept |= machine::load_little_endian_64(gathered + i) ^ machine::detail::every_byte('0');
  }
  t.inexact = past_kept != 0;
  return truncated_value(t, exponent, value) || convert_whole_by_from_chars(first, last, value);
}

// The token at first, as the file's comment says: its value, and the white
// space after it; nullptr where it is left to the caller.
[[gnu::always_inline]] inline const char* take_word_token(const char* first, double& value) {
  const std::size_t sign = signs.of_byte[static_cast<unsigned char>(*first)];
  const char* const digits = first + (sign & 1);
  std::uint64_t w = 0;
  const char* const integer_end = word_digit_run(digits, w);
  if (integer_end == nullptr) return nullptr;
  const char* p = integer_end;
  const char* fraction = integer_end;
  if (*p == '.') {
    fraction = p + 1;
    p = word_digit_run(fraction, w);
    if (p == nullptr) return nullptr;
  } else if (integer_end == digits) {
    return nullptr;  // no digit and no point: white space, or another form
  }
  const char* const significand_end = p;
  const auto fraction_digits = static_cast<int>(significand_end - fraction);
  const int digit_count = static_cast<int>(integer_end - digits) + fraction_digits;
  // 1 to 19 digits, which w holds; at most 19 after the point, so that
  // fraction_scales has their scale.
  static_assert(common_form_digits::most <= common_form_digits::most_after_point);
  const bool in_w = static_cast<unsigned>(digit_count - 1) < common_form_digits::most;
  int exponent = 0;
  if (__builtin_expect(!is_exponent_letter(*p), 1)) {
    if (!is_space(*p)) return nullptr;
    if (in_w) {
      return converted_end(convert_fraction(w, fraction_digits, digit_count, sign >> 1, value),
                           first, p, value);
    }
  } else {
    p = word_exponent(p + 1, exponent);
    if (p == nullptr || !is_space(*p)) return nullptr;
    if (in_w) {
      return converted_end(
          scaled_value(w, exponent - fraction_digits, digit_count < 16, sign >> 1, value), first, p,
          value);
    }
  }
  // No digit at all (a point alone, or after a sign), or more than w holds: past
  // 19 digits, w has wrapped, and the first 19 significant digits decide,
  // where they can.
  if (digit_count == 0) return nullptr;
  return convert_long_word_token(first, significand_end, p, exponent, value) ? p : nullptr;
}

// The bytes of a token taken at most, with the byte that ends it: a sign,
// two runs and the point between them, and an exponent of three digits.
inline constexpr std::ptrdiff_t longest_word_token = 1 + 2 * 8 * most_digit_run_words + 1 + 5 + 1;

// The bytes a token and the white space after it may take in the count of
// tokens that start before the last place a token may start: up to
// extra_space_per_token bytes of white space besides the byte that ends
// each token are passed over with no test of their place. A token may start
// a share before the end of the bytes readable, so that all it reads, and
// the white space after it, lie before it.
inline constexpr std::ptrdiff_t word_token_share = 128;
inline constexpr std::ptrdiff_t extra_space_per_token = word_token_share - longest_word_token;
static_assert(extra_space_per_token > 0 && word_token_share >= most_word_token_bytes);

// The tokens from p (a token's start, or white space) on, up to room of
// them, into into, while each starts word_token_share bytes or more before
// end: as take_point_tokens says, and with the line ends passed counted.
// White space after a token is looked at only where the next token does not
// start right after the byte that ends it.
inline point_batch take_word_tokens(const char* p, const char* end, double* into,
                                    std::size_t room) {
  if (end - p < word_token_share || room == 0) return {0, p};
  const char* const last_first = end - word_token_share;
  double* out = into;
  double* const out_end = into + room;
  std::uint64_t line_ends = 0;
  while (p <= last_first) {
    // So many tokens, each within its share, start before last_first.
    const auto starts_before_last =
        static_cast<std::size_t>(last_first - p) / word_token_share + 1;
    double* const stop =
        out + std::min(static_cast<std::size_t>(out_end - out), starts_before_last);
    const char* token_end;
    bool share_passed = false;  // white space left past a token's share
    for (;;) {
      token_end = take_word_token(p, *out);
      if (token_end == nullptr) {
        if (!is_space(*p)) break;
        const char* const share_end = p + extra_space_per_token;
        for (; p != share_end && is_space(*p); ++p) line_ends += *p == '\n';
        share_passed = p == share_end;
        if (share_passed) break;
        continue;
      }
      if (++out == stop) break;
      line_ends += *token_end == '\n';
      p = token_end + 1;
    }
    if (token_end != nullptr) {
      if (out == out_end) return {room, token_end, token_end, line_ends};
      line_ends += *token_end == '\n';
      p = token_end + 1;
    } else if (!share_passed) {
      break;  // a token of another form
    }
  }
  return {static_cast<std::size_t>(out - into), p, p, line_ends};
}

}  // namespace detail
}  // namespace stddev

#endif  // STDDEV_WORD_TOKENS_H
