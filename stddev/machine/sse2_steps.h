#ifndef STDDEV_MACHINE_SSE2_STEPS_H
#define STDDEV_MACHINE_SSE2_STEPS_H

// The machine steps in SSE2, which every x86-64 has: marks of a window, digit
// runs, line counts, over 16-byte vectors. Included by machine.h where the
// target builds them (STDDEV_SSE2_STEPS).

#include "machine/common_steps.h"

namespace stddev {
namespace machine {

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

// The lanes count_line_ends_by counts line ends in: 64 bytes a step, in 16
// byte lanes, each of which a step adds at most 4 to.
struct line_end_lanes {
  static constexpr std::ptrdiff_t bytes = 64;
  static constexpr std::ptrdiff_t most_steps = 63;
  using counts = __m128i;

  static void clear(counts& sum) { sum = _mm_setzero_si128(); }

  static void add(counts& sum, const char* at) {
    const __m128i line_end = _mm_set1_epi8('\n');
    const auto line_ends_of = [&](const char* q) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), line_end);
    };
    const __m128i a = _mm_add_epi8(line_ends_of(at), line_ends_of(at + 16));
    const __m128i b = _mm_add_epi8(line_ends_of(at + 32), line_ends_of(at + 48));
    sum = _mm_sub_epi8(sum, _mm_add_epi8(a, b));
  }

  static std::uint64_t line_ends(const counts& sum, std::ptrdiff_t) {
    const __m128i sums = _mm_sad_epu8(sum, _mm_setzero_si128());
    return detail::low_lane(sums) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
};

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

}  // namespace machine
}  // namespace stddev

#endif  // STDDEV_MACHINE_SSE2_STEPS_H
