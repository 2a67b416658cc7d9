#ifndef STDDEV_MACHINE_NEON_STEPS_H
#define STDDEV_MACHINE_NEON_STEPS_H

// The machine steps in NEON, which every arm64 has: marks of a window, digit
// runs, line counts, over 16-byte vectors. Included by machine.h where the
// target builds them (STDDEV_NEON_STEPS).

#include "machine/common_steps.h"

namespace stddev {
namespace machine {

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

// The lanes count_line_ends_by counts line ends in: 64 bytes a step, in 16
// byte lanes, each of which a step adds at most 4 to.
struct line_end_lanes {
  static constexpr std::ptrdiff_t bytes = 64;
  static constexpr std::ptrdiff_t most_steps = 63;
  using counts = uint8x16_t;

  static void clear(counts& sum) { sum = vdupq_n_u8(0); }

  static void add(counts& sum, const char* at) {
    const uint8x16_t line_end = vdupq_n_u8('\n');
    const auto line_ends_of = [&](const char* q) { return vceqq_u8(detail::load_16(q), line_end); };
    const uint8x16_t a = vaddq_u8(line_ends_of(at), line_ends_of(at + 16));
    const uint8x16_t b = vaddq_u8(line_ends_of(at + 32), line_ends_of(at + 48));
    sum = vsubq_u8(sum, vaddq_u8(a, b));
  }

  static std::uint64_t line_ends(const counts& sum, std::ptrdiff_t) { return vaddlvq_u8(sum); }
};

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

}  // namespace machine
}  // namespace stddev

#endif  // STDDEV_MACHINE_NEON_STEPS_H
