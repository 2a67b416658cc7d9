#ifndef STDDEV_MACHINE_AVX2_H
#define STDDEV_MACHINE_AVX2_H

// The vector steps of machine.h in AVX2, for x86-64 processors that have it
// (with BMI1 and BMI2, which every one of them has), chosen at run time: one
// binary runs on every x86-64, and where AVX2 is there, the reader's loop is
// built for it. Each step gives, bit for bit, what the baseline form gives.
//
// Every function here carries the target itself, and only code built for
// that target calls it: the loop that uses them is instantiated inside a
// function of the same target (avx2_vectors::target).

#include "machine.h"

#if defined(__x86_64__)
#define STDDEV_HAS_AVX2_VECTORS 1
#include <immintrin.h>

namespace stddev {
namespace machine {

// The target of every function built for these steps, and of the loops
// built on them.
#define STDDEV_AVX2_TARGET gnu::target("avx2,bmi,bmi2")

struct avx2_vectors {
  // The processor's features are read here, not only at start-up, so that a
  // reader made before main (in a static object's constructor) sees them.
  static bool available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }

  // The constants of the steps, made once, where the loop that uses them
  // starts. Each is hidden from the compiler as it is made: it would
  // otherwise build each one again wherever it is used, in three
  // instructions, rather than keep it in a register.
  [[STDDEV_AVX2_TARGET]] avx2_vectors()
      : space_by_nibble_(opaque(_mm256_setr_epi8(
            ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,  //
            ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0))),
        point_(opaque(_mm256_set1_epi8('.'))),
        zero_digit_(opaque(_mm256_set1_epi8('0'))),
        nine_(opaque(_mm256_set1_epi8(9))),
        ten_one_(opaque(_mm256_set1_epi16(0x010a))),                // 10 and 1
        hundred_one_(opaque(_mm256_set1_epi32(0x00010064))),        // 100 and 1
        ten_thousand_one_(opaque(_mm256_set1_epi32(0x00012710))),  // 10^4 and 1
        ten_to_the_eight_(opaque(_mm256_set1_epi64x(100000000))) {}

  // White space is found by a lookup on each byte's low nibble: the table
  // holds, for each nibble, the one white space byte that has it, blank for
  // 0 and \t to \r for 9 to 13, and 0 elsewhere, so that the byte found
  // equals the byte looked up exactly where that is white space. A byte with
  // its top bit set finds 0.
  [[STDDEV_AVX2_TARGET]] block_marks marks_of_block(const char* p) const {
    block_marks marks{0, 0};
    for (int i = 0; i < block_bytes; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(space_by_nibble_, bytes), bytes);
      const __m256i point = _mm256_cmpeq_epi8(bytes, point_);
      marks.space |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << i;
      marks.points |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(point))} << i;
    }
    return marks;
  }

  [[STDDEV_AVX2_TARGET]] bool short_digit_run_values(const char* a_end, const char* b_end,
                                                     const unsigned char* keep_bytes,
                                                     std::uint64_t& a, std::uint64_t& b) const {
    const __m128i bytes =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a_end - 8)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b_end - 8)));
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(keep_bytes));
    const __m128i values =
        _mm_and_si128(_mm_sub_epi8(bytes, _mm256_castsi256_si128(zero_digit_)), keep);
    const __m128i digits =
        _mm_cmpeq_epi8(_mm_min_epu8(values, _mm256_castsi256_si128(nine_)), values);
    if (_mm_movemask_epi8(digits) != 0xffff) return false;
    const __m128i pairs = _mm_maddubs_epi16(values, _mm256_castsi256_si128(ten_one_));  // 10, 1
    const __m128i fours = _mm_madd_epi16(pairs, _mm256_castsi256_si128(hundred_one_));  // 100, 1
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                       _mm256_castsi256_si128(ten_thousand_one_));  // 10^4, 1
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    a = both & 0xffffffffu;
    b = both >> 32;
    return true;
  }

  // Both runs in the two halves of one 256-bit vector.
  [[STDDEV_AVX2_TARGET]] bool digit_run_values(const char* a_end, int a_digits,
                                                      const char* b_end, int b_digits,
                                                      std::uint64_t& a,
                                                      std::uint64_t& b) const {
    const __m256i bytes =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b_end - 16),
                            reinterpret_cast<const __m128i*>(a_end - 16));
    const __m256i keep =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(detail::last_bytes.keep[b_digits]),
                            reinterpret_cast<const __m128i*>(detail::last_bytes.keep[a_digits]));
    const __m256i values = _mm256_and_si256(_mm256_sub_epi8(bytes, zero_digit_), keep);
    const __m256i digits =
        _mm256_cmpeq_epi8(_mm256_min_epu8(values, nine_), values);
    if (_mm256_movemask_epi8(digits) != -1) return false;
    const __m256i pairs = _mm256_maddubs_epi16(values, ten_one_);
    const __m256i fours = _mm256_madd_epi16(pairs, hundred_one_);
    // In each half: [first 8, last 8, first 8, last 8] of its run.
    const __m256i eights =
        _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), ten_thousand_one_);
    const __m256i values_16 =
        _mm256_add_epi64(_mm256_mul_epu32(eights, ten_to_the_eight_),
                         _mm256_srli_epi64(eights, 32));
    a = static_cast<std::uint64_t>(_mm256_extract_epi64(values_16, 0));
    b = static_cast<std::uint64_t>(_mm256_extract_epi64(values_16, 2));
    return true;
  }

 private:
  [[STDDEV_AVX2_TARGET]] static __m256i opaque(__m256i v) {
    asm("" : "+x"(v));
    return v;
  }

  __m256i space_by_nibble_, point_, zero_digit_, nine_, ten_one_, hundred_one_,
      ten_thousand_one_, ten_to_the_eight_;
};

}  // namespace machine
}  // namespace stddev

#endif  // defined(__x86_64__)

#endif  // STDDEV_MACHINE_AVX2_H
