#ifndef STDDEV_MACHINE_WORD_STEPS_H
#define STDDEV_MACHINE_WORD_STEPS_H

// The machine steps on 64-bit words, for every target with no vector steps
// and for -DSTDDEV_PORTABLE_STEPS: digit runs and line counts, eight bytes
// at a time. Included by machine.h where the target builds them
// (STDDEV_WORD_STEPS).

#include "machine/common_steps.h"

namespace stddev {
namespace machine {

namespace detail {
// The top bits of the eight bytes gathered into the low eight bits, byte 0's
// lowest: the top bit of byte k lands on bit 56 + k of the product, and
// every other one on a place of its own outside the top byte.
inline std::uint64_t gathered_top_bits(std::uint64_t tops) {
  return (tops * 0x0002040810204081u) >> 56;
}

// Tests of the bytes of a word on its low seven bits, where its top bit,
// kept in ascii (clear bits of the word there), must also be clear. An
// addition or subtraction of seven-bit parts cannot carry or borrow into the
// next byte.
struct ascii_bytes {
  std::uint64_t low, ascii;

  explicit ascii_bytes(std::uint64_t word)
      : low(word & every_byte(0x7f)), ascii(~word & every_byte(0x80)) {}

  // The bytes equal to b < 0x80: 0x80 - (low ^ b) keeps its top bit only
  // where the difference is 0.
  std::uint64_t equal_to(unsigned char b) const {
    return (every_byte(0x80) - (low ^ every_byte(b))) & ascii;
  }
};

inline std::uint64_t point_bytes(std::uint64_t word) { return ascii_bytes(word).equal_to('.'); }

// A bit for each of the bytes bytes at p where test sets the byte's top bit,
// eight bytes at a time.
template <int bytes, class Test>
inline std::uint64_t word_marks(const char* p, Test test) {
  std::uint64_t marks = 0;
  for (int i = 0; i < bytes; i += 8) {
    marks |= gathered_top_bits(test(load_little_endian_64(p + i))) << i;
  }
  return marks;
}

// The digit values (b ^ '0', 0 to 9 for a digit) of the 8 bytes before end
// that the 8 bytes of keep mark with all ones, and 0 in the others.
inline std::uint64_t kept_digit_values(const char* end, const unsigned char* keep) {
  return (load_little_endian_64(end - 8) ^ every_byte('0')) &
         load_little_endian_64(reinterpret_cast<const char*>(keep));
}

// The value of the k <= 16 bytes before end read as decimal digits, the top
// bit of each that is not a digit added to not_digits. Runs of up to 8
// digits, as most are, take one word.
inline std::uint64_t digit_run_value(const char* end, int k, std::uint64_t& not_digits) {
  const unsigned char* const keep = last_bytes.keep[k];
  const std::uint64_t low = kept_digit_values(end, keep + 8);
  not_digits |= not_digit_values(low);
  if (k <= 8) return eight_digit_values_value(low);
  const std::uint64_t high = kept_digit_values(end - 8, keep);
  not_digits |= not_digit_values(high);
  // A long run that is not all digits (one that takes in an exponent, as a
  // token of the wide forms is first tried as a bare significand) is not
  // converted.
  if (not_digits != 0) return 0;
  return eight_digit_values_value(high) * 100000000 + eight_digit_values_value(low);
}
}  // namespace detail

// The lanes count_line_ends_by counts line ends in: 16 bytes a step, in the
// 8 byte lanes of a word, each of which a step adds at most 2 to. They count
// the other bytes, which are then taken from the bytes looked at (no
// target's baseline need have a population count): counting them saves a
// step a word.
struct line_end_lanes {
  static constexpr std::ptrdiff_t bytes = 16;
  static constexpr std::ptrdiff_t most_steps = 127;
  using counts = std::uint64_t;

  static void clear(counts& sum) { sum = 0; }

  static void add(counts& sum, const char* at) {
    const auto others_in = [](const char* q) {
      return detail::nonzero_bytes(load_little_endian_64(q) ^ detail::every_byte('\n')) >> 7;
    };
    sum += others_in(at) + others_in(at + 8);
  }

  // The eight lanes added in pairs, then the four sums of two by one
  // multiplication into the top 16 bits.
  static std::uint64_t line_ends(const counts& others, std::ptrdiff_t steps) {
    const std::uint64_t pairs =
        (others & 0x00ff00ff00ff00ffu) + ((others >> 8) & 0x00ff00ff00ff00ffu);
    return static_cast<std::uint64_t>(steps) * bytes - ((pairs * 0x0001000100010001u) >> 48);
  }
};

inline std::uint32_t token_end_marks(const char* p) {
  return static_cast<std::uint32_t>(detail::word_marks<token_span>(p, detail::token_end_bytes));
}

inline std::uint32_t point_marks(const char* p) {
  return static_cast<std::uint32_t>(detail::word_marks<token_span>(p, detail::point_bytes));
}

inline std::uint32_t exponent_letter_marks(const char* p) {
  return static_cast<std::uint32_t>(
      detail::word_marks<token_span>(p, detail::exponent_letter_bytes));
}

inline std::uint32_t exponent_letter_marks_before(const char* end) {
  return static_cast<std::uint32_t>(detail::word_marks<8>(end - 8, detail::exponent_letter_bytes));
}

inline bool digit_run_values(const char* a_end, int a_digits, const char* b_end, int b_digits,
                             std::uint64_t& a, std::uint64_t& b) {
  std::uint64_t not_digits = 0;
  a = detail::digit_run_value(a_end, a_digits, not_digits);
  // An integer has no fraction to read: a branch that follows the input's
  // form, steady along it, and is laid out for the fraction most have.
  const bool no_fraction = __builtin_expect(b_digits == 0, 0);
  b = no_fraction ? 0 : detail::digit_run_value(b_end, b_digits, not_digits);
  return not_digits == 0;
}

}  // namespace machine
}  // namespace stddev

#endif  // STDDEV_MACHINE_WORD_STEPS_H
