// The machine steps of the reader, whatever form this target builds (SSE2,
// NEON, or the portable words; with AVX2 and AVX-512 where the processor has
// them), against the byte classes of ascii.h and plain loops: every byte
// value at every place of a window, and runs of digits with and without a
// byte that is not one.
#include "decimal/ascii.h"
#include "machine/machine.h"
#include "machine/avx2_steps.h"
#include "machine/avx512_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace {

using stddev::machine::block_bytes;
using stddev::machine::token_span;

// A window of filler bytes with b at place i, and readable bytes around it.
struct window_with_byte {
  char bytes[16 + 2 * block_bytes];
  const char* window() const { return bytes + 16; }
  window_with_byte(char filler, char b, int i) {
    std::fill(std::begin(bytes), std::end(bytes), filler);
    bytes[16 + i] = b;
  }
};

template <class Marks>
bool marked(Marks marks, int i) {
  return ((marks >> i) & 1) != 0;
}

TEST(machine_steps, mark_every_byte_value_at_every_place_as_ascii_says) {
  for (const char filler : {'7', ' ', '.', 'e'}) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      for (int i = 0; i < block_bytes; ++i) {
        const window_with_byte w(filler, c, i);
#if !defined(STDDEV_WORD_STEPS)
        const stddev::machine::block_marks marks = stddev::machine::marks_of_block(w.window());
        ASSERT_EQ(marked(marks.space, i), stddev::is_space(c)) << b << " at " << i;
        ASSERT_EQ(marked(marks.points, i), c == '.') << b << " at " << i;
#endif
#if defined(STDDEV_HAS_AVX2_VECTORS)
        if (stddev::machine::avx2_vectors::available()) {
          const auto wide = [&] {
            return stddev::machine::avx2_vectors().marks_of_block(w.window());
          };
          ASSERT_EQ(wide().space, marks.space) << b << " at " << i;
          ASSERT_EQ(wide().points, marks.points) << b << " at " << i;
        }
#endif
#if defined(STDDEV_HAS_AVX512_VECTORS)
        if (stddev::machine::avx512_vectors::available()) {
          const auto widest = [&] {
            return stddev::machine::avx512_vectors().marks_of_block(w.window());
          };
          ASSERT_EQ(widest().space, marks.space) << b << " at " << i;
          ASSERT_EQ(widest().points, marks.points) << b << " at " << i;
        }
#endif
        if (i >= token_span) continue;
        ASSERT_EQ(marked(stddev::machine::token_end_marks(w.window()), i), stddev::ends_token(c));
        ASSERT_EQ(marked(stddev::machine::point_marks(w.window()), i), c == '.');
        ASSERT_EQ(marked(stddev::machine::exponent_letter_marks(w.window()), i),
                  c == 'e' || c == 'E');
        if (i < 8) {
          ASSERT_EQ(marked(stddev::machine::exponent_letter_marks_before(w.window() + 8), i),
                    c == 'e' || c == 'E');
        }
      }
    }
  }
}

TEST(machine_steps, count_line_ends_as_a_plain_loop_does) {
  std::mt19937 random(7);
  // Besides line ends, the bytes next to them in value and those with the
  // top bit set, which word tests must not take for line ends.
  const std::string alphabet("\n1 \r\x0b\x8a\xff\0", 8);
  std::string text(5000, 'x');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  for (std::size_t first = 0; first < 70; first += 3) {
    for (std::size_t last = first; last <= text.size(); last += 1 + last / 3) {
      const auto expected = static_cast<std::uint64_t>(
          std::count(text.begin() + first, text.begin() + last, '\n'));
      ASSERT_EQ(stddev::machine::count_line_ends(text.data() + first, text.data() + last),
                expected);
    }
  }
}

// The value of a run read a digit at a time; false where a byte is not one.
bool plain_run_value(const char* end, int digits, std::uint64_t& value) {
  value = 0;
  for (const char* p = end - digits; p != end; ++p) {
    if (!stddev::is_digit(*p)) return false;
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return true;
}

TEST(machine_steps, digit_runs_read_as_a_plain_loop_reads_them) {
  std::mt19937 random(11);
  const std::string others = "./+-e: \x7f\x80\xff";
  for (int round = 0; round < 200000; ++round) {
    std::string text(48, '0');
    for (char& c : text) {
      c = random() % 8 == 0 ? others[random() % others.size()]
                            : static_cast<char>('0' + random() % 10);
    }
    const char* const a_end = text.data() + 16 + random() % 9;
    const char* const b_end = text.data() + 32 + random() % 9;
    const auto a_digits = static_cast<int>(random() % 17);
    const auto b_digits = static_cast<int>(random() % 17);
    std::uint64_t a_plain, b_plain, a, b;
    const bool a_is_digits = plain_run_value(a_end, a_digits, a_plain);
    const bool plain = plain_run_value(b_end, b_digits, b_plain) && a_is_digits;
    const bool got = stddev::machine::digit_run_values(a_end, a_digits, b_end, b_digits, a, b);
    ASSERT_EQ(got, plain) << text;
    if (plain) {
      ASSERT_EQ(a, a_plain) << text;
      ASSERT_EQ(b, b_plain) << text;
    }
#if !defined(STDDEV_WORD_STEPS)
    // The short runs: the bytes kept of the 8 before each end are the last
    // ones, as the point path's masks keep them.
    const int a_short = a_digits % 9, b_short = b_digits % 9;
    alignas(16) unsigned char keep[16] = {};
    for (int j = 8 - a_short; j < 8; ++j) keep[j] = 0xff;
    for (int j = 16 - b_short; j < 16; ++j) keep[j] = 0xff;
    const bool a_short_is_digits = plain_run_value(a_end, a_short, a_plain);
    const bool short_plain = plain_run_value(b_end, b_short, b_plain) && a_short_is_digits;
    const bool short_got = stddev::machine::short_digit_run_values(a_end, b_end, keep, a, b);
    ASSERT_EQ(short_got, short_plain) << text;
    if (short_plain) {
      ASSERT_EQ(a, a_plain) << text;
      ASSERT_EQ(b, b_plain) << text;
    }
#endif
  }
}

}  // namespace
