#ifndef STDDEV_MACHINE_H
#define STDDEV_MACHINE_H

// The machine-specific steps of the reader and the decimal conversion, each
// with a portable form that gives the same results on every target: byte
// order, the wide product, the vector compares and masks over a token, and
// whether double arithmetic rounds once. Steps only: the algorithms built on
// them (finding tokens, converting them) are written once, elsewhere, over
// these. The classes of bytes they test are those of ascii.h.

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

// Bytes looked at at once by the marks below.
inline constexpr int mark_window = 32;

// Bytes whose marks marks_of_block gives at once: a bit for each, from bit 0
// at the first byte.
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

#if defined(STDDEV_SSE2_STEPS)

namespace detail {
// A bit for each of the 32 bytes at p, from bit 0 at p, set where
// match(bytes) marks the byte with all ones: one compare over each half.
template <class Match>
inline std::uint32_t byte_marks(const char* p, Match match) {
  const auto half = [&](const char* q) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(match(bytes)));
  };
  return half(p) | (half(p + 16) << 16);
}
}  // namespace detail

// The bytes that end a token (ends_token) among the 32 at p: min(b, bound)
// == b exactly there.
inline std::uint32_t token_end_marks(const char* p) {
  return detail::byte_marks(p, [](__m128i bytes) {
    return _mm_cmpeq_epi8(
        _mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(last_token_end_byte))), bytes);
  });
}

// The bytes '.' among the 32 at p.
inline std::uint32_t point_marks(const char* p) {
  return detail::byte_marks(
      p, [](__m128i bytes) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')); });
}

// The bytes 'e' and 'E' among the 32 at p: those that give 'e' with bit 5 set.
inline std::uint32_t exponent_letter_marks(const char* p) {
  return detail::byte_marks(p, [](__m128i bytes) {
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
  });
}

// The same of the 8 bytes before end, bit i for end[i - 8]: one compare,
// where a point token looks for its exponent letter.
inline std::uint32_t exponent_letter_marks_before(const char* end) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
  const __m128i letters =
      _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(letters)) & 0xffu;
}

// The white space and the points of the block_bytes bytes at p.
inline block_marks marks_of_block(const char* p) {
  block_marks marks{0, 0};
  for (int i = 0; i < block_bytes; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // blank, or the run of control bytes: b - first at most last - first,
    // unsigned.
    const __m128i from_first = _mm_sub_epi8(bytes, _mm_set1_epi8(first_space_control));
    const __m128i space = _mm_or_si128(
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(blank)),
        _mm_cmpeq_epi8(
            _mm_min_epu8(from_first, _mm_set1_epi8(last_space_control - first_space_control)),
            from_first));
    const __m128i point = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
    marks.space |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(space))} << i;
    marks.points |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(point))} << i;
  }
  return marks;
}

namespace detail {
// The k <= 16 bytes before end, less '0' each, as the last bytes of a
// vector whose other bytes are zero. The bytes before them are read too.
inline __m128i last_digits(const char* end, int k) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(last_bytes.keep[k]));
  return _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep);
}

// Where each byte lies in 0..9: all ones there.
inline __m128i digit_value_bytes(__m128i v) {
  return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v);
}

// All 16 bytes of each vector lie in 0..9.
inline bool all_digit_values(__m128i a, __m128i b) {
  return _mm_movemask_epi8(_mm_and_si128(digit_value_bytes(a), digit_value_bytes(b))) == 0xffff;
}


// Four 8-digit values from two vectors of 16 digit values each, the first
// digit the most significant: pairs of digits in 16-bit lanes, then fours in
// 32-bit lanes, then eights, as [a's first 8, a's last 8, b's first 8, b's
// last 8].
// Each pair of digit values, the first the more significant, as one value
// in a 16-bit lane.
inline __m128i digit_pairs(__m128i v) {
  const __m128i first_digits = _mm_and_si128(v, _mm_set1_epi16(0x00ff));
  return _mm_add_epi16(_mm_mullo_epi16(first_digits, _mm_set1_epi16(10)), _mm_srli_epi16(v, 8));
}

// Each two pairs of digits as one value in a 32-bit lane.
inline __m128i digit_fours(__m128i pairs) {
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 and 1
}

// Each two fours of digits, packed to 16-bit lanes, as one value in a
// 32-bit lane.
inline __m128i digit_eights(__m128i packed_fours) {
  return _mm_madd_epi16(packed_fours, _mm_set1_epi32(0x00012710));  // 10^4 and 1
}

inline __m128i eight_digit_groups(__m128i a, __m128i b) {
  return digit_eights(_mm_packs_epi32(digit_fours(digit_pairs(a)), digit_fours(digit_pairs(b))));
}

// The two 16-digit values of eight_digit_groups, in 64-bit lanes: each
// first group times 10^8 plus the group after it.
inline __m128i sixteen_digit_values(__m128i groups) {
  return _mm_add_epi64(_mm_mul_epu32(groups, _mm_set_epi32(0, 100000000, 0, 100000000)),
                       _mm_srli_epi64(groups, 32));
}

inline std::uint64_t low_lane(__m128i v) {
#if defined(__x86_64__)
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
#else
  std::uint64_t lane;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&lane), v);
  return lane;
#endif
}
}  // namespace detail

// The line ends in [p, end): 64 bytes at a time, counted in byte lanes that
// are summed before any can pass 255.
inline std::uint64_t count_line_ends(const char* p, const char* end) {
  std::uint64_t total = 0;
  const __m128i line_end = _mm_set1_epi8('\n');
  const auto line_ends_of = [&](const char* at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), line_end);
  };
  while (end - p >= 64) {
    const std::ptrdiff_t rounds = (end - p) / 64 < 63 ? (end - p) / 64 : 63;
    const char* const stop = p + rounds * 64;
    __m128i counts = _mm_setzero_si128();
    for (; p != stop; p += 64) {
      const __m128i a = _mm_add_epi8(line_ends_of(p), line_ends_of(p + 16));
      const __m128i b = _mm_add_epi8(line_ends_of(p + 32), line_ends_of(p + 48));
      counts = _mm_sub_epi8(counts, _mm_add_epi8(a, b));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += detail::low_lane(sums) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
  for (; p != end; ++p) total += *p == '\n';
  return total;
}

// The values of the a_digits <= 16 bytes before a_end and of the b_digits <=
// 16 bytes before b_end, each read as a decimal number; false where any of
// those bytes is not a digit. The 16 bytes before each end must be
// readable. Both runs are checked and converted together, in one vector.
inline bool digit_run_values(const char* a_end, int a_digits, const char* b_end, int b_digits,
                             std::uint64_t& a, std::uint64_t& b) {
  const __m128i a_values = detail::last_digits(a_end, a_digits);
  const __m128i b_values = detail::last_digits(b_end, b_digits);
  if (!detail::all_digit_values(a_values, b_values)) return false;
  const __m128i values =
      detail::sixteen_digit_values(detail::eight_digit_groups(a_values, b_values));
  a = detail::low_lane(values);
  b = detail::low_lane(_mm_unpackhi_epi64(values, values));
  return true;
}

// The bytes that keep marks with all ones among the 8 before a_end, and
// among the 8 before b_end, each read as a decimal number, both in one half
// of a single vector; false where a byte kept is not a digit. keep holds 16
// bytes, aligned to 16, for the two halves in turn, and in each half the
// bytes kept are the last ones. The 8 bytes before each end must be
// readable.
inline bool short_digit_run_values(const char* a_end, const char* b_end,
                                   const unsigned char* keep_bytes, std::uint64_t& a,
                                   std::uint64_t& b) {
  const __m128i bytes =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a_end - 8)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b_end - 8)));
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(keep_bytes));
  const __m128i values = _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep);
  if (_mm_movemask_epi8(detail::digit_value_bytes(values)) != 0xffff) return false;
  const __m128i fours = detail::digit_fours(detail::digit_pairs(values));
  // [a's first 4, a's last 4, b's first 4, b's last 4] to [a, b] in the low
  // 64 bits.
  const std::uint64_t both = detail::low_lane(detail::digit_eights(_mm_packs_epi32(fours, fours)));
  a = both & 0xffffffffu;
  b = both >> 32;
  return true;
}

#elif defined(STDDEV_NEON_STEPS)

namespace detail {
inline uint8x16_t load_16(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }

// The place weights of the bits of a mask: NEON has no movemask, so the
// bytes of a compare (all ones or zero) are weighted by their place within
// each half and added in pairs until each half is one byte.
inline uint8x16_t bit_weights() {
  static constexpr uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                          1, 2, 4, 8, 16, 32, 64, 128};
  return vld1q_u8(weights);
}

// A bit for each byte of two compares, from bit 0 at a's first byte.
inline std::uint32_t bits_of_32(uint8x16_t a, uint8x16_t b) {
  const uint8x16_t weights = bit_weights();
  uint8x16_t sums = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
}

// A bit for each byte of four compares, from bit 0 at a's first byte.
inline std::uint64_t bits_of_64(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t weights = bit_weights();
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
  uint8x16_t sums = vpaddq_u8(ab, cd);
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
}

// A bit for each of the 32 bytes at p where match marks it with all ones.
template <class Match>
inline std::uint32_t byte_marks(const char* p, Match match) {
  return bits_of_32(match(load_16(p)), match(load_16(p + 16)));
}

inline uint8x16_t space_bytes(uint8x16_t bytes) {
  const uint8x16_t from_first = vsubq_u8(bytes, vdupq_n_u8(first_space_control));
  return vorrq_u8(vceqq_u8(bytes, vdupq_n_u8(blank)),
                  vcleq_u8(from_first, vdupq_n_u8(last_space_control - first_space_control)));
}

// The k <= 16 bytes before end, less '0' each, as the last bytes of a
// vector whose other bytes are zero.
inline uint8x16_t last_digits(const char* end, int k) {
  return vandq_u8(vsubq_u8(load_16(end - 16), vdupq_n_u8('0')), vld1q_u8(last_bytes.keep[k]));
}

// All the digit values of both vectors lie in 0..9.
inline bool all_digit_values(uint8x16_t a, uint8x16_t b) {
  return vmaxvq_u8(vmaxq_u8(a, b)) <= 9;
}

// The two 8-digit values of 16 digit values, the first digit the most
// significant: pairs of digits in 16-bit lanes, fours in 32-bit ones, eights
// in 64-bit ones, each a weighted sum of neighbours added in pairs.
inline uint64x2_t eight_digit_groups(uint8x16_t digits) {
  static constexpr uint8_t ten_one[16] = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
  static constexpr uint16_t hundred_one[8] = {100, 1, 100, 1, 100, 1, 100, 1};
  static constexpr uint32_t ten_thousand_one[4] = {10000, 1, 10000, 1};
  const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, vld1q_u8(ten_one)));
  const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(hundred_one)));
  return vpaddlq_u32(vmulq_u32(fours, vld1q_u32(ten_thousand_one)));
}

inline std::uint64_t sixteen_digit_value(uint8x16_t digits) {
  const uint64x2_t groups = eight_digit_groups(digits);
  return vgetq_lane_u64(groups, 0) * 100000000 + vgetq_lane_u64(groups, 1);
}
}  // namespace detail

// machine::count_line_ends in NEON: 64 bytes at a time, counted in byte
// lanes that are summed before any can pass 255.
inline std::uint64_t count_line_ends(const char* p, const char* end) {
  std::uint64_t total = 0;
  const uint8x16_t line_end = vdupq_n_u8('\n');
  const auto line_ends_of = [&](const char* at) { return vceqq_u8(detail::load_16(at), line_end); };
  while (end - p >= 64) {
    const std::ptrdiff_t rounds = (end - p) / 64 < 63 ? (end - p) / 64 : 63;
    const char* const stop = p + rounds * 64;
    uint8x16_t counts = vdupq_n_u8(0);
    for (; p != stop; p += 64) {
      const uint8x16_t a = vaddq_u8(line_ends_of(p), line_ends_of(p + 16));
      const uint8x16_t b = vaddq_u8(line_ends_of(p + 32), line_ends_of(p + 48));
      counts = vsubq_u8(counts, vaddq_u8(a, b));
    }
    total += vaddlvq_u8(counts);
  }
  for (; p != end; ++p) total += *p == '\n';
  return total;
}

inline block_marks marks_of_block(const char* p) {
  using detail::load_16;
  const uint8x16_t b0 = load_16(p), b1 = load_16(p + 16), b2 = load_16(p + 32),
                   b3 = load_16(p + 48);
  const uint8x16_t point = vdupq_n_u8('.');
  return {detail::bits_of_64(detail::space_bytes(b0), detail::space_bytes(b1),
                             detail::space_bytes(b2), detail::space_bytes(b3)),
          detail::bits_of_64(vceqq_u8(b0, point), vceqq_u8(b1, point), vceqq_u8(b2, point),
                             vceqq_u8(b3, point))};
}

inline std::uint32_t token_end_marks(const char* p) {
  return detail::byte_marks(p, [](uint8x16_t bytes) {
    return vcleq_u8(bytes, vdupq_n_u8(last_token_end_byte));
  });
}

inline std::uint32_t point_marks(const char* p) {
  return detail::byte_marks(p, [](uint8x16_t bytes) { return vceqq_u8(bytes, vdupq_n_u8('.')); });
}

inline std::uint32_t exponent_letter_marks(const char* p) {
  return detail::byte_marks(p, [](uint8x16_t bytes) {
    return vceqq_u8(vorrq_u8(bytes, vdupq_n_u8(0x20)), vdupq_n_u8('e'));
  });
}

// The top bits of a compare's eight bytes, gathered as the portable form
// gathers them: NEON has no movemask.
inline std::uint32_t exponent_letter_marks_before(const char* end) {
  const uint8x8_t bytes = vld1_u8(reinterpret_cast<const uint8_t*>(end - 8));
  const uint8x8_t letters = vceq_u8(vorr_u8(bytes, vdup_n_u8(0x20)), vdup_n_u8('e'));
  const std::uint64_t tops = vget_lane_u64(vreinterpret_u64_u8(letters), 0) & 0x8080808080808080u;
  return static_cast<std::uint32_t>((tops * 0x0002040810204081u) >> 56);
}

inline bool digit_run_values(const char* a_end, int a_digits, const char* b_end, int b_digits,
                             std::uint64_t& a, std::uint64_t& b) {
  const uint8x16_t a_values = detail::last_digits(a_end, a_digits);
  const uint8x16_t b_values = detail::last_digits(b_end, b_digits);
  if (!detail::all_digit_values(a_values, b_values)) return false;
  a = detail::sixteen_digit_value(a_values);
  b = detail::sixteen_digit_value(b_values);
  return true;
}

inline bool short_digit_run_values(const char* a_end, const char* b_end,
                                   const unsigned char* keep, std::uint64_t& a, std::uint64_t& b) {
  const uint8x16_t bytes = vcombine_u8(vld1_u8(reinterpret_cast<const uint8_t*>(a_end - 8)),
                                       vld1_u8(reinterpret_cast<const uint8_t*>(b_end - 8)));
  const uint8x16_t values = vandq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vld1q_u8(keep));
  if (!detail::all_digit_values(values, values)) return false;
  const uint64x2_t groups = detail::eight_digit_groups(values);
  a = vgetq_lane_u64(groups, 0);
  b = vgetq_lane_u64(groups, 1);
  return true;
}

#else  // portable forms, on 64-bit words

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

// The line ends in [p, end), sixteen bytes at a time: the other bytes are
// counted in byte lanes, which are summed before any can pass 255 (no
// target's baseline need have a population count), and taken from the
// bytes looked at; counting them saves a step a word.
inline std::uint64_t count_line_ends(const char* p, const char* end) {
  std::uint64_t total = 0;
  const auto others_in = [](const char* at) {
    return detail::nonzero_bytes(load_little_endian_64(at) ^ detail::every_byte('\n')) >> 7;
  };
  while (end - p >= 16) {
    const std::ptrdiff_t rounds = (end - p) / 16 < 127 ? (end - p) / 16 : 127;
    const char* const stop = p + rounds * 16;
    std::uint64_t counts = 0;
    for (; p != stop; p += 16) counts += others_in(p) + others_in(p + 8);
    // The eight lanes added in pairs, then the four sums of two by one
    // multiplication into the top 16 bits.
    const std::uint64_t pairs =
        (counts & 0x00ff00ff00ff00ffu) + ((counts >> 8) & 0x00ff00ff00ff00ffu);
    total += static_cast<std::uint64_t>(rounds) * 16 - ((pairs * 0x0001000100010001u) >> 48);
  }
  for (; p != end; ++p) total += *p == '\n';
  return total;
}

inline std::uint32_t token_end_marks(const char* p) {
  return static_cast<std::uint32_t>(detail::word_marks<mark_window>(p, detail::token_end_bytes));
}

inline std::uint32_t point_marks(const char* p) {
  return static_cast<std::uint32_t>(detail::word_marks<mark_window>(p, detail::point_bytes));
}

inline std::uint32_t exponent_letter_marks(const char* p) {
  return static_cast<std::uint32_t>(
      detail::word_marks<mark_window>(p, detail::exponent_letter_bytes));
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

#endif

// The vector steps of the reader's loop as one type, so that the loop can be
// built once for every instruction set it runs on: these are the forms above,
// which every target has; machine_avx2.h gives the wider ones that x86-64
// chooses at run time.
struct baseline_vectors {
#if !defined(STDDEV_WORD_STEPS)
  block_marks marks_of_block(const char* p) const { return machine::marks_of_block(p); }

  bool short_digit_run_values(const char* a_end, const char* b_end, const unsigned char* keep,
                              std::uint64_t& a, std::uint64_t& b) const {
    return machine::short_digit_run_values(a_end, b_end, keep, a, b);
  }
#endif

  bool digit_run_values(const char* a_end, int a_digits, const char* b_end, int b_digits,
                        std::uint64_t& a, std::uint64_t& b) const {
    return machine::digit_run_values(a_end, a_digits, b_end, b_digits, a, b);
  }
};

}  // namespace machine
}  // namespace stddev

#endif  // STDDEV_MACHINE_H
