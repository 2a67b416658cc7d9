#ifndef STDDEV_POINT_FOURS_AVX2_H
#define STDDEV_POINT_FOURS_AVX2_H

// Four tokens of the point path converted at once, written over the AVX2
// steps of avx2_steps.h, each to the bits convert_point_token gives one
// token at a time. The batch loop (point_tokens.cpp) adds the tokens one by
// one as it finds them, then asks for the four values; where they decline,
// it takes the tokens one at a time.
//
// Each token is checked and its digits summed in fours as it is added, so
// that little is left to do once the fourth is found, and few vectors stay
// live while the next token is found. opaque keeps each step where it
// stands: the compiler would otherwise make each token's share only once all
// four are found, keeping their parts on the stack.

#include "machine/avx2_steps.h"
#include "batch/point_runs.h"

#include <type_traits>

#if defined(STDDEV_HAS_AVX2_VECTORS)

namespace stddev {

// Four short tokens, (a * power + b) / divisor each, where
// short_digit_run_values and a division one token at a time give the same
// bits: the runs of two tokens fill a 256-bit vector, a and b come as 32-bit
// lanes, a * power + b (below 2^52) as 64-bit ones, each made a double
// exactly by adding its bits to those of 2^52 and taking 2^52 away, and
// vdivpd rounds each quotient as vdivsd does. Tokens 0 and 2 take the low
// halves of the vectors, 1 and 3 the high ones. Where scaled, the tokens
// are scaled_short_runs_of's, and each a * power + b is multiplied by its
// multiplier before the division, one of the two steps exact, so that the
// value is rounded once, as Clinger's path rounds it.
template <bool scaled>
struct avx2_four_short_of {
  using token_runs = std::conditional_t<scaled, scaled_short_token_runs, short_token_runs>;

  // Token k of four, each token in turn.
  template <int k>
  [[STDDEV_AVX2_TARGET]] void add(const machine::avx2_vectors& steps, const token_runs& r) {
    using machine::avx2_vectors;
    const __m128i runs = steps.short_run_digits(r.a_end, r.b_end, r.keep);
    if constexpr (k % 2 == 0) {
      runs_even = avx2_vectors::opaque(runs);
    } else {
      const __m256i pair = _mm256_inserti128_si256(_mm256_castsi128_si256(runs_even), runs, 1);
      const __m256i pair_digits = steps.digit_bytes(pair);
      digits = avx2_vectors::opaque(k == 1 ? pair_digits : _mm256_and_si256(digits, pair_digits));
      (k == 1 ? fours_01 : fours_23) = avx2_vectors::opaque(steps.fours(pair));
    }
    const __m128i power = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.power));
    if constexpr (k == 0) {
      powers_02 = power;
    } else if constexpr (k == 1) {
      powers_13 = power;
    } else if constexpr (k == 2) {
      powers_02 = _mm_unpacklo_epi64(powers_02, power);
    } else {
      powers_13 = _mm_unpacklo_epi64(powers_13, power);
    }
    if constexpr (scaled) {
      // Each token's multiplier and divisor in one load: tokens 0 and 1 in
      // one vector, 2 and 3 in the other.
      const __m128d scales = _mm_load_pd(r.scales);
      if constexpr (k == 0) {
        scales_01 = scales;
      } else if constexpr (k == 1) {
        scales_01_wide = _mm256_insertf128_pd(_mm256_castpd128_pd256(scales_01), scales, 1);
      } else if constexpr (k == 2) {
        scales_23 = scales;
      } else {
        scales_23_wide = _mm256_insertf128_pd(_mm256_castpd128_pd256(scales_23), scales, 1);
      }
    } else {
      const __m128d divisor = _mm_load_sd(r.divisor);
      if constexpr (k == 0) {
        divisors_02 = divisor;
      } else if constexpr (k == 1) {
        divisors_13 = divisor;
      } else if constexpr (k == 2) {
        divisors_02 = _mm_unpacklo_pd(divisors_02, divisor);
      } else {
        divisors_13 = _mm_unpacklo_pd(divisors_13, divisor);
      }
    }
  }

  // The four quotients into out[0] to out[3]; false, with out as it was,
  // where a byte kept is not a digit.
  [[STDDEV_AVX2_TARGET]] bool quotients(const machine::avx2_vectors& steps, double* out) const {
    if (_mm256_movemask_epi8(digits) != -1) return false;
    // Each 64-bit lane a and b, 32 bits each, for tokens 0, 2, 1, 3.
    const __m256i a_b = steps.eights(fours_01, fours_23);
    const __m256i powers = _mm256_inserti128_si256(_mm256_castsi128_si256(powers_02), powers_13, 1);
    const __m256i w = _mm256_add_epi64(_mm256_mul_epu32(a_b, powers), _mm256_srli_epi64(a_b, 32));
    const __m256i two_52_bits = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d w_double = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(w, two_52_bits)),
                                           _mm256_castsi256_pd(two_52_bits));
    __m256d quotients;
    if constexpr (scaled) {
      // [m0, d0, m1, d1] and [m2, d2, m3, d3] to the multipliers and the
      // divisors of tokens 0, 2, 1, 3.
      const __m256d multipliers = _mm256_unpacklo_pd(scales_01_wide, scales_23_wide);
      const __m256d divisors = _mm256_unpackhi_pd(scales_01_wide, scales_23_wide);
      quotients = _mm256_div_pd(_mm256_mul_pd(w_double, multipliers), divisors);
    } else {
      const __m256d divisors =
          _mm256_insertf128_pd(_mm256_castpd128_pd256(divisors_02), divisors_13, 1);
      quotients = _mm256_div_pd(w_double, divisors);
    }
    // Back to the order of the tokens: 0, 2, 1, 3 to 0, 1, 2, 3.
    _mm256_storeu_pd(out, _mm256_permute4x64_pd(quotients, 0xd8));
    return true;
  }

  __m128i runs_even;  // token 0's, or token 2's, runs
  __m256i digits;     // all ones where a byte kept is a digit
  __m256i fours_01, fours_23;
  __m128i powers_02, powers_13;
  __m128d divisors_02, divisors_13;
  // Where scaled: token 0's multiplier and divisor, then with token 1's;
  // the same of tokens 2 and 3.
  __m128d scales_01, scales_23;
  __m256d scales_01_wide, scales_23_wide;
};

using avx2_four_short = avx2_four_short_of<false>;
using avx2_four_scaled_short = avx2_four_short_of<true>;

// The digits of four tokens of long_runs_of's and exponent_runs_of's
// forms, each token's two runs, a and b, filling a 256-bit vector: checked
// and summed in eights as each token is added, and given as doubles once
// the four are, a exactly (where it is below 2^53), and b as the sum of its
// first eight digits times 10^8 and its last eight, rounded to b with its
// error b_high + b_low - b exact. What avx2_four_long and
// avx2_four_exact share.
struct avx2_four_long_digits {
  // The digits of token k of four, each token in turn.
  template <int k>
  [[STDDEV_AVX2_TARGET]] void add_digits(const machine::avx2_vectors& steps,
                                         const long_token_runs& r) {
    using machine::avx2_vectors;
    const __m256i values = steps.long_run_digits(r.a_end, r.a_shuffle, r.b_end, r.b_digits);
    const __m256i token_digits = steps.digit_bytes(values);
    digits = avx2_vectors::opaque(k == 0 ? token_digits : _mm256_and_si256(digits, token_digits));
    if constexpr (k % 2 == 0) {
      fours_even = avx2_vectors::opaque(steps.fours(values));
    } else {
      (k == 1 ? eights_01 : eights_23) =
          avx2_vectors::opaque(steps.eights(fours_even, steps.fours(values)));
    }
  }

  struct values {
    __m256d a, b_high, b_low, b;
  };

  // The runs' values of tokens 0 to 3 in order; false where a byte kept is
  // not a digit.
  [[STDDEV_AVX2_TARGET]] bool run_values(values& v) const {
    if (_mm256_movemask_epi8(digits) != -1) return false;
    // Firsts of a and of b in the low half, lasts in the high one.
    const __m256i by_part = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i parts_01 = _mm256_permutevar8x32_epi32(eights_01, by_part);
    const __m256i parts_23 = _mm256_permutevar8x32_epi32(eights_23, by_part);
    // Tokens 0 to 3 in order: firsts and lasts of a, then of b.
    const __m256i a_parts = _mm256_unpacklo_epi64(parts_01, parts_23);
    const __m256i b_parts = _mm256_unpackhi_epi64(parts_01, parts_23);
    const __m256d ten_to_the_eight = _mm256_set1_pd(1e8);
    v.a = _mm256_fmadd_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a_parts)), ten_to_the_eight,
                          _mm256_cvtepi32_pd(_mm256_extracti128_si256(a_parts, 1)));
    // b's first eight digits times 10^8 are exact (below 2^45 times 2^8).
    v.b_high =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(b_parts)), ten_to_the_eight);
    v.b_low = _mm256_cvtepi32_pd(_mm256_extracti128_si256(b_parts, 1));
    v.b = _mm256_add_pd(v.b_high, v.b_low);
    return true;
  }

  __m256i digits;      // all ones where a byte kept is a digit
  __m256i fours_even;  // token 0's, or token 2's, sums of four digits
  // Of tokens 0 and 1 in their low halves, a's first and last 8 digits for
  // each; b's in the high halves. Then the same of tokens 2 and 3.
  __m256i eights_01, eights_23;
};

// One double of each of four tokens, loaded as each token is added: into
// the low half of a zero vector, as _mm_load_sd loads it, which GCC 12
// would at times copy by vmovq (an instruction more, and one whose register
// form valgrind 3.19 cannot run), or into the high half.
struct avx2_four_doubles {
  template <int k>
  [[STDDEV_AVX2_TARGET]] void add(const double* p) {
    if constexpr (k == 0) {
      low_pair = _mm_loadl_pd(_mm_setzero_pd(), p);
    } else if constexpr (k == 1) {
      low_pair = _mm_loadh_pd(low_pair, p);
    } else if constexpr (k == 2) {
      high_pair = _mm_loadl_pd(_mm_setzero_pd(), p);
    } else {
      high_pair = _mm_loadh_pd(high_pair, p);
    }
  }

  // Of tokens 0 to 3 in order.
  [[STDDEV_AVX2_TARGET]] __m256d all() const {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low_pair), high_pair, 1);
  }

  __m128d low_pair, high_pair;  // of tokens 0 and 1, and of 2 and 3
};

// Four tokens of long_runs_of's and exponent_runs_of's forms, each to its
// correctly rounded value, as the path one token at a time gives it. Each
// token's two runs, a and b, fill a 256-bit vector. a comes out as an exact
// double (a is below 2^53, or the four are declined), and b as the sum of
// its first eight digits times 10^8 and its last eight, rounded to B with
// its error, eb, exact. With P = 10^-s for the token's scale s, held as
// ph + pl to within 2^-106 of it: where a is the integer part, the value is
// a + b * P, s = f for f digits after the point; where a and b are the
// parts of a split fraction, it is (a * 10^16 + b) * P, and a * 10^16 is
// exact (a is below 10^3); with an exponent e after an integer part, it is
// (a * 10^f + b) * P for s = f - e, and a * 10^f is exact too (see
// exponent_runs_of). So, with h the integer part, or 0, and n = B, or
// a * scale + B rounded with its error en, exact:
//   c = n * ph, rounded, and r = n * ph - c, exact by a fused multiply-add
//   (the error of a rounded product is a double, the product being far
//   above the subnormals);
//   s = h + c, rounded, and its error e = (h - s) + c, exact (h is 0 or
//   above c);
//   so the value is s + g with g = e + r + n * pl + (en + eb) * ph, less
//   than 2^-104 of the value off, |g| below three units in the last place
//   of s, computed to within a few units of 2^-53 ulp(s).
// s + g, rounded, is the correctly rounded value, unless g, as computed, lies
// within 2^-40 ulp of halfway between two doubles (a tie among them), or the
// sum is a power of two and the value lies below it (where the doubles are
// closer), or it is 2^1023 or more (near the largest double); then the four
// are declined and taken one at a time. No division is taken. The sign,
// which each head scale carries, goes on last.
struct avx2_four_long : avx2_four_long_digits {
  using token_runs = long_token_runs;

  // Token k of four, each token in turn.
  template <int k>
  [[STDDEV_AVX2_TARGET]] void add(const machine::avx2_vectors& steps, const long_token_runs& r) {
    add_digits<k>(steps, r);
    highs.add<k>(r.power);
    lows.add<k>(r.power + detail::pair_scales);
    head_scales.add<k>(r.head_scale);
  }

  // The four values into out[0] to out[3]; false, with out as it was, where
  // a byte kept is not a digit, a's value is 2^53 or more, or a value lies
  // too near a tie, a binade's end or the largest double.
  [[STDDEV_AVX2_TARGET]] bool quotients(const machine::avx2_vectors&, double* out) const {
    values v;
    if (!run_values(v)) return false;
    const __m256d signed_head_scales = head_scales.all();
    const four_parts parts{v.a, v.b_high, v.b_low, v.b, highs.all(), lows.all(),
                           signed_head_scales};
    // Most inputs have only plain tokens, the integer part and a fraction
    // whose b is exact, and they take the shorter steps.
    const __m256d split_or_inexact =
        _mm256_or_pd(_mm256_cmp_pd(signed_head_scales, _mm256_setzero_pd(), _CMP_NEQ_OQ),
                     _mm256_cmp_pd(v.b, _mm256_set1_pd(0x1p53), _CMP_GE_OQ));
    return _mm256_movemask_pd(split_or_inexact) == 0 ? rounded<false>(parts, out)
                                                     : rounded<true>(parts, out);
  }

 private:
  struct four_parts {
    __m256d a, b_high, b_low, b, highs, lows, signed_head_scales;
  };

  // The values of the four, given their parts, into out; false, with out as
  // it was, where one is declined. With split_or_inexact, a split fraction's
  // head and b's error are taken in; else all are plain.
  template <bool split_or_inexact>
  [[STDDEV_AVX2_TARGET]] static bool rounded(const four_parts& p, double* out) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    __m256d h = p.a, n = p.b;
    __m256d n_error = zero;
    // A split fraction's first digits below 10^3 keep n below 10^19, as the
    // common form does.
    __m256d too_many_digits = zero;
    if constexpr (split_or_inexact) {
      h = _mm256_and_pd(_mm256_cmp_pd(p.signed_head_scales, zero, _CMP_EQ_OQ), p.a);
      const __m256d scaled_head =
          _mm256_mul_pd(p.a, _mm256_andnot_pd(sign_bit, p.signed_head_scales));
      too_many_digits = _mm256_cmp_pd(scaled_head, _mm256_set1_pd(1e19), _CMP_GE_OQ);
      n = _mm256_add_pd(scaled_head, p.b);
      const __m256d b_error = _mm256_add_pd(_mm256_sub_pd(p.b_high, p.b), p.b_low);
      n_error = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(scaled_head, n), p.b), b_error);
    }
    const __m256d c = _mm256_mul_pd(n, p.highs);
    __m256d g_parts = _mm256_fmadd_pd(n, p.lows, _mm256_fmsub_pd(n, p.highs, c));
    if constexpr (split_or_inexact) g_parts = _mm256_fmadd_pd(n_error, p.highs, g_parts);
    const __m256d s = _mm256_add_pd(h, c);
    const __m256d e = _mm256_add_pd(_mm256_sub_pd(h, s), c);
    const __m256d g = _mm256_add_pd(e, g_parts);
    // s + g rounds as the value does, unless g is too near a tie: t is it,
    // z = t - s exactly (t lies within a few units of s), and the value lies
    // d = g - z from t, within half a unit of t's last place; the tie test
    // is against that half unit, or where t is a power of two and the value
    // lies below it (where the units are smaller), the four are declined, as
    // they are where t is 2^1023 or more, or not finite.
    const __m256d t = _mm256_add_pd(s, g);
    const __m256d d = _mm256_sub_pd(g, _mm256_sub_pd(t, s));
    const __m256d exponent_bits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000));
    const __m256d t_exponent = _mm256_and_pd(t, exponent_bits);
    const __m256d half_unit = _mm256_mul_pd(t_exponent, _mm256_set1_pd(0x1p-53));
    const __m256d off_halfway = _mm256_sub_pd(_mm256_andnot_pd(sign_bit, d), half_unit);
    const __m256i significand_bits =
        _mm256_and_si256(_mm256_castpd_si256(t), _mm256_set1_epi64x(0x000fffffffffffff));
    // An infinity or a NaN keeps the exponent bits of an infinity.
    const __m256d near_largest = _mm256_cmp_pd(t_exponent, _mm256_set1_pd(0x1p1023), _CMP_GE_OQ);
    const __m256d declined = _mm256_or_pd(
        _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(p.a, _mm256_set1_pd(0x1p53), _CMP_GE_OQ),
                                  too_many_digits),
                     near_largest),
        _mm256_or_pd(
            _mm256_cmp_pd(_mm256_andnot_pd(sign_bit, off_halfway),
                          _mm256_mul_pd(half_unit, _mm256_set1_pd(0x1p-40)), _CMP_LT_OQ),
            _mm256_and_pd(
                _mm256_castsi256_pd(_mm256_cmpeq_epi64(significand_bits, _mm256_setzero_si256())),
                _mm256_cmp_pd(d, zero, _CMP_LT_OQ))));
    if (_mm256_movemask_pd(declined) != 0) return false;
    _mm256_storeu_pd(out, _mm256_or_pd(t, _mm256_and_pd(p.signed_head_scales, sign_bit)));
    return true;
  }

  // The high halves of the tokens' powers, the low halves, and their head
  // scales.
  avx2_four_doubles highs, lows, head_scales;
};

// Four tokens of long_runs_of's and exponent_runs_of's forms, taken only
// where each one's digits make an integer n below 2^53 and its scale s (see
// avx2_four_long) lies from -22 to 22: n is a + b * 10^s where a is the
// integer part, else a times its head scale plus b, and 10^|s|, a double
// exactly, comes from the third part of power_of_ten_parts (negative where
// s is, and 0 for the other scales). Each step is then exact but the
// division n / 10^s, or the product n * 10^-s, which rounds the value
// correctly (Clinger's path); or n is an integer of up to 16 digits, a
// alone, whose one rounding is its value. The four need none of the long
// four's tests of a tie: its chain of dependent steps, which the next four
// cannot wholly overlap, is most of the time of "%.9e" as most print it, or
// of "%.10f". Such tokens are found in stretches or not at all, and the
// loop tries these fours only while they are taken.
struct avx2_four_exact : avx2_four_long_digits {
  using token_runs = long_token_runs;

  template <int k>
  [[STDDEV_AVX2_TARGET]] void add(const machine::avx2_vectors& steps, const long_token_runs& r) {
    add_digits<k>(steps, r);
    exact_powers.add<k>(r.power + 2 * detail::pair_scales);
    head_scales.add<k>(r.head_scale);
  }

  // The four values into out[0] to out[3]; false, with out as it was, where
  // a byte kept is not a digit, or a token is not such.
  [[STDDEV_AVX2_TARGET]] bool quotients(const machine::avx2_vectors&, double* out) const {
    values v;
    if (!run_values(v)) return false;
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    const __m256d signed_head_scales = head_scales.all();
    const __m256d powers = exact_powers.all();
    const __m256d scales = _mm256_andnot_pd(sign_bit, signed_head_scales);
    const __m256d integer_parts = _mm256_cmp_pd(scales, _mm256_setzero_pd(), _CMP_EQ_OQ);
    // Exact where below 2^53: a is, and so is b (b's parts are), and the
    // one rounding of the sum cannot bring a larger one below 2^53. An
    // integer part's scale s is its fraction's digits, 0 or more.
    const __m256d n = _mm256_fmadd_pd(v.a, _mm256_blendv_pd(scales, powers, integer_parts), v.b);
    // An integer part with no digit after it (10^0) is a whole integer, a,
    // which the join of its halves rounds once, correctly, past 2^53 too (a
    // 16-digit count).
    const __m256d whole_integers =
        _mm256_and_pd(integer_parts, _mm256_cmp_pd(powers, _mm256_set1_pd(1.0), _CMP_EQ_OQ));
    const __m256d taken = _mm256_or_pd(
        _mm256_and_pd(_mm256_cmp_pd(n, _mm256_set1_pd(0x1p53), _CMP_LT_OQ),
                      _mm256_cmp_pd(powers, _mm256_setzero_pd(), _CMP_NEQ_OQ)),
        whole_integers);
    if (_mm256_movemask_pd(taken) != 0xf) return false;
    // The product where the power is negative, its sign then taken off.
    const __m256d magnitudes = _mm256_andnot_pd(
        sign_bit, _mm256_blendv_pd(_mm256_div_pd(n, powers), _mm256_mul_pd(n, powers), powers));
    _mm256_storeu_pd(out,
                     _mm256_or_pd(magnitudes, _mm256_and_pd(signed_head_scales, sign_bit)));
    return true;
  }

 private:
  avx2_four_doubles exact_powers, head_scales;
};

}  // namespace stddev

#endif  // defined(STDDEV_HAS_AVX2_VECTORS)

#endif  // STDDEV_POINT_FOURS_AVX2_H
