#ifndef STDDEV_MACHINE_COMMON_STEPS_H
#define STDDEV_MACHINE_COMMON_STEPS_H

// The machine steps that every target builds the same way: byte order, the
// wide product, the digit tricks on 64-bit words, and whether double
// arithmetic rounds once; and which instruction set the target's own steps
// (sse2_steps.h, neon_steps.h, word_steps.h) are built for.

#include "decimal/ascii.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The form of the steps, fixed when the target is built: SSE2 on x86 (every
// x86-64 has it), NEON on arm64 (every arm64 has it), and elsewhere, or
// anywhere with -DSTDDEV_PORTABLE_STEPS, the portable form on 64-bit words
// (STDDEV_WORD_STEPS), where the point path reads each token a word at a
// time (word_tokens.h) and finds none by the marks of a window.
#if !defined(STDDEV_PORTABLE_STEPS) && defined(__SSE2__)
#define STDDEV_SSE2_STEPS 1
#include <emmintrin.h>
#elif !defined(STDDEV_PORTABLE_STEPS) && defined(__ARM_NEON) && defined(__aarch64__)
#define STDDEV_NEON_STEPS 1
#include <arm_neon.h>
#else
#define STDDEV_WORD_STEPS 1
#endif

namespace stddev {
namespace machine {

// Clinger's exact path needs one rounding per double multiply or divide.
// Where double expressions are evaluated in a wider format (the x87 unit of
// i386 without SSE2), a product is rounded twice and may land on the other
// double of a near tie.
inline constexpr bool double_arithmetic_rounds_once = FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1;

// The 8 bytes at p as a word whose lowest byte is p[0], whatever the byte
// order, so that the digit tricks on words read bytes in text order.
inline std::uint64_t load_little_endian_64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

struct product_128 {
  std::uint64_t high, low;
};

// The 128-bit product a * b.
inline product_128 full_product_64(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 uint128;
  const uint128 product = static_cast<uint128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
  // Schoolbook on 32-bit halves; the middle sum cannot overflow.
  const std::uint64_t a_low = a & 0xffffffffu, a_high = a >> 32;
  const std::uint64_t b_low = b & 0xffffffffu, b_high = b >> 32;
  const std::uint64_t low = a_low * b_low;
  const std::uint64_t cross_1 = a_high * b_low;
  const std::uint64_t cross_2 = a_low * b_high;
  const std::uint64_t middle = (low >> 32) + (cross_1 & 0xffffffffu) + (cross_2 & 0xffffffffu);
  return {a_high * b_high + (cross_1 >> 32) + (cross_2 >> 32) + (middle >> 32), a * b};
#endif
}

// A token span: the bytes the marks of one token look at at once
// (token_end_marks and the others below), in which the one-token path finds
// where a token ends. A window, which the point path marks at once, is
// block_bytes long: the two words mean those two sizes everywhere.
inline constexpr int token_span = 32;

// A window: the bytes whose marks marks_of_block gives at once, a bit for
// each, from bit 0 at the first byte.
inline constexpr int block_bytes = 64;

struct block_marks {
  std::uint64_t space;   // white space, as is_space says
  std::uint64_t points;  // '.'
};

namespace detail {
// Eight bytes at a time in a 64-bit word, byte 0 lowest: each test leaves
// the top bit of a byte set where the byte passes it, and adds in 7-bit
// parts, which cannot carry into the next byte.
constexpr std::uint64_t every_byte(unsigned char b) { return 0x0101010101010101u * b; }

inline std::uint64_t nonzero_bytes(std::uint64_t word) {
  const std::uint64_t low_bits = every_byte(0x7f);
  return (((word & low_bits) + low_bits) | word) & every_byte(0x80);
}

inline std::uint64_t zero_bytes(std::uint64_t word) {
  return nonzero_bytes(word) ^ every_byte(0x80);
}

// The top bit of each byte of digit values (b ^ '0', which is 0 to 9 exactly
// for a digit) that is above 9: where adding 0x76 sets it, or it was set.
// A carry out of a byte only disturbs the bytes after it, past the first
// that is not a digit.
inline std::uint64_t not_digit_values(std::uint64_t values) {
  return ((values + every_byte(0x76)) | values) & every_byte(0x80);
}

// The same of the ASCII bytes of word.
inline std::uint64_t not_digit_bytes(std::uint64_t word) {
  return not_digit_values(word ^ every_byte('0'));
}

// The top bit of each byte of word that is 'e' or 'E': those that give 'e'
// with bit 5 set.
inline std::uint64_t exponent_letter_bytes(std::uint64_t word) {
  return zero_bytes((word | every_byte(0x20)) ^ every_byte('e'));
}

// The bytes at most last_token_end_byte: top bit clear, and the low seven
// bits below the bound.
inline std::uint64_t token_end_bytes(std::uint64_t word) {
  const std::uint64_t past_bound =
      (word & every_byte(0x7f)) + every_byte(0x80 - (last_token_end_byte + 1));
  return ~past_bound & ~word & every_byte(0x80);
}

// Byte masks that keep the last k of 16 bytes.
struct last_bytes_masks {
  alignas(16) unsigned char keep[17][16];
};

constexpr last_bytes_masks make_last_bytes_masks() {
  last_bytes_masks masks{};
  for (int k = 0; k <= 16; ++k) {
    for (int j = 16 - k; j < 16; ++j) masks.keep[k][j] = 0xff;
  }
  return masks;
}

inline constexpr last_bytes_masks last_bytes = make_last_bytes_masks();
}  // namespace detail

// Byte shuffles, as a byte-shuffle instruction takes them (the place of the
// byte to take, or 0x80 for zero), that put the digits of a run among the
// 16 bytes before its end as the last bytes of a vector, in order, and zero
// the others: entry after * 17 + k takes k digits, the last after of them
// after a point, which is left out; entry k (after = 0) takes the last k
// bytes.
struct run_shuffles {
  static constexpr int most_after = 2;
  static constexpr int entry(int after, int k) { return after * 17 + k; }
  alignas(16) unsigned char in_order[(most_after + 1) * 17][16];
};

constexpr run_shuffles make_run_shuffles() {
  run_shuffles shuffles{};
  for (int after = 0; after <= run_shuffles::most_after; ++after) {
    for (int k = 0; k <= 16; ++k) {
      unsigned char* const order = shuffles.in_order[run_shuffles::entry(after, k)];
      for (int j = 0; j < 16; ++j) order[j] = 0x80;
      // Place 15 - j takes the j-th digit from the end.
      for (int j = 0, from = 15; j < k && from >= 0; ++j, --from) {
        if (after != 0 && j == after) --from;  // the point
        if (from >= 0) order[15 - j] = static_cast<unsigned char>(from);
      }
    }
  }
  return shuffles;
}

inline constexpr run_shuffles runs_in_order = make_run_shuffles();

// The value of eight digit values (0 to 9 in each byte), the first in the
// lowest byte: pairs of digits first (10 * d0 + d1 in every even byte), then
// two pairs at once in each half of one multiplication by 100 and by 1, and
// by 10^6 and 10^4.
inline std::uint64_t eight_digit_values_value(std::uint64_t values) {
  values = values * 10 + (values >> 8);
  const std::uint64_t pairs = 0x000000ff000000ffu;
  return (((values & pairs) * (100 + (1000000ull << 32))) +
          (((values >> 16) & pairs) * (1 + (10000ull << 32)))) >> 32;
}

// The value of the first digits of the digit values of values, 1 to 8 of
// them: moved to the top, with zeros below them.
inline std::uint64_t leading_digit_values_value(std::uint64_t values, int digits) {
  return eight_digit_values_value(values << (64 - 8 * digits));
}

// The value of the first one or two digit values of values, digits of
// them: moved to bytes 0 and 1, the last in byte 1, where one
// multiplication by 10 and by 1 gathers them in byte 1 (at most 99, so
// nothing carries into it or out of it).
inline std::uint64_t two_digit_values_value(std::uint64_t values, int digits) {
  return ((((values << (16 - 8 * digits)) & 0xffff) * 0x0a01) >> 8) & 0xff;
}

// The value of eight ASCII digits, the first in the lowest byte.
inline std::uint64_t eight_digits_value(std::uint64_t chunk) {
  return eight_digit_values_value(chunk - detail::every_byte('0'));
}

// How many of the eight bytes, from the lowest, are digits.
inline int leading_digit_count(std::uint64_t chunk) {
  const std::uint64_t not_digits = detail::not_digit_bytes(chunk);
  return not_digits == 0 ? 8 : __builtin_ctzll(not_digits) / 8;
}

// Whether the 8 bytes at p hold one that ends a token (ends_token).
inline bool has_token_end(const char* p) {
  return detail::token_end_bytes(load_little_endian_64(p)) != 0;
}

}  // namespace machine
}  // namespace stddev

#endif  // STDDEV_MACHINE_COMMON_STEPS_H
