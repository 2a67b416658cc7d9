#ifndef STDDEV_MACHINE_AVX2_H
#define STDDEV_MACHINE_AVX2_H

// The vector steps of machine.h in AVX2, for x86-64 processors that have it
// (with BMI1, BMI2 and FMA, which every one of them has), chosen at run time: one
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
#define STDDEV_AVX2_TARGET gnu::target("avx2,bmi,bmi2,fma")

struct avx2_vectors {
  // The processor's features are read here, not only at start-up, so that a
  // reader made before main (in a static object's constructor) sees them.
  static bool available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
  }

  // machine::count_line_ends, 128 bytes at a time.
  [[STDDEV_AVX2_TARGET]] static std::uint64_t count_line_ends(const char* p, const char* end) {
    std::uint64_t total = 0;
    const __m256i line_end = _mm256_set1_epi8('\n');
    while (end - p >= 128) {
      const std::ptrdiff_t rounds = (end - p) / 128 < 63 ? (end - p) / 128 : 63;
      const char* const stop = p + rounds * 128;
      __m256i counts = _mm256_setzero_si256();
      for (; p != stop; p += 128) {
        const __m256i* const at = reinterpret_cast<const __m256i*>(p);
        const __m256i a = _mm256_add_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), line_end),
                                          _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), line_end));
        const __m256i b = _mm256_add_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at + 2), line_end),
                                          _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 3), line_end));
        counts = _mm256_sub_epi8(counts, _mm256_add_epi8(a, b));
      }
      const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
      total += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) +
                                          _mm256_extract_epi64(sums, 1) +
                                          _mm256_extract_epi64(sums, 2) +
                                          _mm256_extract_epi64(sums, 3));
    }
    return total + machine::count_line_ends(p, end);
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

  static constexpr bool converts_fours = true;

  // Four short tokens converted at once, (a * power + b) / divisor each,
  // where short_digit_run_values and a division one token at a time give the
  // same bits: the runs of two tokens fill a 256-bit vector, a and b come as
  // 32-bit lanes, a * power + b (below 2^52) as 64-bit ones, each made a
  // double exactly by adding its bits to those of 2^52 and taking 2^52 away,
  // and vdivpd rounds each quotient as vdivsd does. Tokens 0 and 2 take the
  // low halves of the vectors, 1 and 3 the high ones.
  //
  // Each pair of tokens is checked and summed in fours as its second token
  // is added, so that little is left to do once the fourth is found.
  struct four_short {
    using token_runs = short_token_runs;
    __m128i runs_even;  // token 0's, or token 2's, runs
    __m256i digits;     // all ones where a byte kept is a digit
    __m256i fours_01, fours_23;
    __m128i powers_02, powers_13;
    __m128d divisors_02, divisors_13;
  };

  // Token k of four, each token in turn.
  template <int k>
  [[STDDEV_AVX2_TARGET]] void add(four_short& four, const short_token_runs& r) const {
    const __m128i bytes =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.a_end - 8)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.b_end - 8)));
    const __m128i runs = _mm_and_si128(_mm_sub_epi8(bytes, _mm256_castsi256_si128(zero_digit_)),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(r.keep)));
    if constexpr (k % 2 == 0) {
      four.runs_even = opaque(runs);
    } else {
      const __m256i pair =
          _mm256_inserti128_si256(_mm256_castsi128_si256(four.runs_even), runs, 1);
      const __m256i digits = _mm256_cmpeq_epi8(_mm256_min_epu8(pair, nine_), pair);
      four.digits = opaque(k == 1 ? digits : _mm256_and_si256(four.digits, digits));
      (k == 1 ? four.fours_01 : four.fours_23) = opaque(fours(pair));
    }
    const __m128i power = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.power));
    const __m128d divisor = _mm_load_sd(r.divisor);
    if constexpr (k == 0) {
      four.powers_02 = power;
      four.divisors_02 = divisor;
    } else if constexpr (k == 1) {
      four.powers_13 = power;
      four.divisors_13 = divisor;
    } else if constexpr (k == 2) {
      four.powers_02 = _mm_unpacklo_epi64(four.powers_02, power);
      four.divisors_02 = _mm_unpacklo_pd(four.divisors_02, divisor);
    } else {
      four.powers_13 = _mm_unpacklo_epi64(four.powers_13, power);
      four.divisors_13 = _mm_unpacklo_pd(four.divisors_13, divisor);
    }
  }

  // The four quotients into out[0] to out[3]; false, with out as it was,
  // where a byte kept is not a digit.
  [[STDDEV_AVX2_TARGET]] bool quotients(const four_short& four, double* out) const {
    if (_mm256_movemask_epi8(four.digits) != -1) return false;
    // Each 64-bit lane a and b, 32 bits each, for tokens 0, 2, 1, 3.
    const __m256i a_b =
        _mm256_madd_epi16(_mm256_packs_epi32(four.fours_01, four.fours_23), ten_thousand_one_);
    const __m256i powers =
        _mm256_inserti128_si256(_mm256_castsi128_si256(four.powers_02), four.powers_13, 1);
    const __m256i w = _mm256_add_epi64(_mm256_mul_epu32(a_b, powers), _mm256_srli_epi64(a_b, 32));
    const __m256i two_52_bits = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d w_double = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(w, two_52_bits)),
                                           _mm256_castsi256_pd(two_52_bits));
    const __m256d divisors =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(four.divisors_02), four.divisors_13, 1);
    // Back to the order of the tokens: 0, 2, 1, 3 to 0, 1, 2, 3.
    _mm256_storeu_pd(out, _mm256_permute4x64_pd(_mm256_div_pd(w_double, divisors), 0xd8));
    return true;
  }

  // Four tokens of at most 16 digits before the point and 16 after it
  // converted at once, each to its correctly rounded value, as the path one
  // token at a time gives it. Each token's two runs fill a 256-bit vector;
  // both runs' values, a and b (each below 2^53, or the four are declined),
  // come out as exact doubles, and the value is a + b / 10^f:
  //   c = b / 10^f, rounded, and r = b - c * 10^f, exact by a fused
  //   multiply-add (the remainder of a rounded quotient is a double);
  //   s = a + c, rounded, and its error e = (a - s) + c, exact (a is 0 or
  //   at least 1, above c);
  //   so the value is s + g with g = e + r / 10^f, |g| <= ulp(s).
  // The value rounds to s where |g| < ulp(s) / 2, else to s's neighbour on
  // g's side. g is computed to within a few units of 2^-53 ulp(s), so where
  // |g| lies within 2^-40 ulp(s) of halfway (a tie among them), or s is a
  // power of two and g is negative (the neighbour below is nearer), the four
  // are declined and taken one at a time. The sign goes on last.
  //
  // Each token's digits are checked and summed in fours as it is added, so
  // that few vectors stay live while the next token is found.
  struct four_long {
    using token_runs = long_token_runs;
    __m256i digits;      // all ones where a byte kept is a digit
    __m256i fours_even;  // token 0's, or token 2's, sums of four digits
    // Of tokens 0 and 1 in their low halves, a's first and last 8 digits
    // for each; b's in the high halves. Then the same of tokens 2 and 3.
    __m256i eights_01, eights_23;
    __m128d divisors_01, divisors_23;
  };

  // Token k of four, each token in turn.
  template <int k>
  [[STDDEV_AVX2_TARGET]] void add(four_long& four, const long_token_runs& r) const {
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(r.b_end - 16),
                                              reinterpret_cast<const __m128i*>(r.a_end - 16));
    const __m256i keep =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(detail::last_bytes.keep[r.b_digits]),
                            reinterpret_cast<const __m128i*>(detail::last_bytes.keep[r.a_digits]));
    const __m256i values = _mm256_and_si256(_mm256_sub_epi8(bytes, zero_digit_), keep);
    const __m256i digits = _mm256_cmpeq_epi8(_mm256_min_epu8(values, nine_), values);
    four.digits = opaque(k == 0 ? digits : _mm256_and_si256(four.digits, digits));
    if constexpr (k % 2 == 0) {
      four.fours_even = opaque(fours(values));
    } else {
      const __m256i eights = _mm256_madd_epi16(_mm256_packs_epi32(four.fours_even, fours(values)),
                                               ten_thousand_one_);
      (k == 1 ? four.eights_01 : four.eights_23) = opaque(eights);
    }
    if constexpr (k == 0) {
      four.divisors_01 = _mm_load_sd(r.divisor);
    } else if constexpr (k == 1) {
      four.divisors_01 = _mm_loadh_pd(four.divisors_01, r.divisor);
    } else if constexpr (k == 2) {
      four.divisors_23 = _mm_load_sd(r.divisor);
    } else {
      four.divisors_23 = _mm_loadh_pd(four.divisors_23, r.divisor);
    }
  }

  // The four values into out[0] to out[3]; false, with out as it was, where
  // a byte kept is not a digit, a run's value is 2^53 or more, or a value
  // lies too near a tie.
  [[STDDEV_AVX2_TARGET]] bool quotients(const four_long& four, double* out) const {
    if (_mm256_movemask_epi8(four.digits) != -1) return false;
    // Firsts of a and of b in the low half, lasts in the high one.
    const __m256i by_part = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i parts_01 = _mm256_permutevar8x32_epi32(four.eights_01, by_part);
    const __m256i parts_23 = _mm256_permutevar8x32_epi32(four.eights_23, by_part);
    // Tokens 0 to 3 in order: firsts and lasts of a, then of b.
    const __m256i a_parts = _mm256_unpacklo_epi64(parts_01, parts_23);
    const __m256i b_parts = _mm256_unpackhi_epi64(parts_01, parts_23);
    const __m256d ten_to_the_eight = _mm256_set1_pd(1e8);
    const __m256d a = _mm256_fmadd_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a_parts)),
                                      ten_to_the_eight,
                                      _mm256_cvtepi32_pd(_mm256_extracti128_si256(a_parts, 1)));
    const __m256d b = _mm256_fmadd_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(b_parts)),
                                      ten_to_the_eight,
                                      _mm256_cvtepi32_pd(_mm256_extracti128_si256(b_parts, 1)));
    const __m256d signed_divisors =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(four.divisors_01), four.divisors_23, 1);
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    const __m256d divisors = _mm256_andnot_pd(sign_bit, signed_divisors);
    // Two divisions side by side; r / 10^f as r times the rounded
    // reciprocal is well within the margin.
    const __m256d c = _mm256_div_pd(b, divisors);
    const __m256d reciprocals = _mm256_div_pd(_mm256_set1_pd(1.0), divisors);
    const __m256d r = _mm256_fnmadd_pd(c, divisors, b);
    const __m256d s = _mm256_add_pd(a, c);
    const __m256d e = _mm256_add_pd(_mm256_sub_pd(a, s), c);
    const __m256d g = _mm256_fmadd_pd(r, reciprocals, e);
    // Half a unit in the last place of s: its power of two, times 2^-53.
    const __m256d exponent_bits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000));
    const __m256d half_unit =
        _mm256_mul_pd(_mm256_and_pd(s, exponent_bits), _mm256_set1_pd(0x1p-53));
    const __m256d off_halfway = _mm256_sub_pd(_mm256_andnot_pd(sign_bit, g), half_unit);
    const __m256d two_53 = _mm256_set1_pd(0x1p53);
    const __m256i significand_bits =
        _mm256_and_si256(_mm256_castpd_si256(s), _mm256_set1_epi64x(0x000fffffffffffff));
    const __m256d declined = _mm256_or_pd(
        _mm256_or_pd(_mm256_cmp_pd(a, two_53, _CMP_GE_OQ), _mm256_cmp_pd(b, two_53, _CMP_GE_OQ)),
        _mm256_or_pd(
            _mm256_cmp_pd(_mm256_andnot_pd(sign_bit, off_halfway),
                          _mm256_mul_pd(half_unit, _mm256_set1_pd(0x1p-40)), _CMP_LT_OQ),
            _mm256_and_pd(
                _mm256_castsi256_pd(_mm256_cmpeq_epi64(significand_bits, _mm256_setzero_si256())),
                _mm256_cmp_pd(g, _mm256_setzero_pd(), _CMP_LT_OQ))));
    if (_mm256_movemask_pd(declined) != 0) return false;
    // Where g passes halfway, one unit up or down: all ones is -1.
    const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(g, half_unit, _CMP_GT_OQ));
    const __m256i down = _mm256_castpd_si256(
        _mm256_cmp_pd(g, _mm256_xor_pd(half_unit, sign_bit), _CMP_LT_OQ));
    const __m256i rounded =
        _mm256_add_epi64(_mm256_sub_epi64(_mm256_castpd_si256(s), up), down);
    _mm256_storeu_pd(out, _mm256_or_pd(_mm256_castsi256_pd(rounded),
                                       _mm256_and_pd(signed_divisors, sign_bit)));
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
  // Each four digit values as one value in a 32-bit lane.
  [[STDDEV_AVX2_TARGET]] __m256i fours(__m256i values) const {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(values, ten_one_), hundred_one_);
  }

  // v, made where it stands (see the constructor, and both forms of add,
  // where the compiler would otherwise make each token's share of
  // four only once all four are found, keeping their parts on the stack).
  template <class Vector>
  [[STDDEV_AVX2_TARGET]] static Vector opaque(Vector v) {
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
