#include "accumulation/deviation_sums.h"

#include "accumulation/deviation_steps.h"
#include "machine/avx2_steps.h"

#include <checked_math/checked_math>

#include <cfloat>
#include <cstdint>

namespace stddev {

namespace {

namespace steps = checked_math::detail;

// The deviation steps of the checked form in sample_deviation.cpp, each
// computed and narrowed as there, with the range guard of none of them.
struct narrowed_steps {
  using operation = steps::operation;
  static void subtract(double& r, const double& a, const double& b) {
    steps::narrowed_into<operation::subtract>(r, a, b);
  }
  static void add(double& r, const double& a, const double& b) {
    steps::narrowed_into<operation::add>(r, a, b);
  }
  static void multiply(double& r, const double& a, const double& b) {
    steps::narrowed_into<operation::multiply>(r, a, b);
  }
};

// The next sum_ways numbers of a block, one to each of its running sums.
inline void add_deviations_of_ways(const double* numbers, const double& reference, double* sums,
                                   double* sums_of_squares) {
  narrowed_steps narrowed;
  for (std::size_t way = 0; way < sum_ways; ++way) {
    add_deviation(narrowed, numbers[way], reference, sums[way], sums_of_squares[way]);
  }
}

void sum_side_by_side_on_long_double(const double* numbers, std::size_t block_size,
                                     const double* references, double* sums,
                                     double* sums_of_squares) {
  // In locals, which nothing else can alias, each sum is reloaded straight
  // from where its last rounding stored it.
  double reference[2] = {references[0], references[1]};
  double sum[2 * sum_ways], sum_of_squares[2 * sum_ways];
  for (std::size_t k = 0; k < 2 * sum_ways; ++k) {
    sum[k] = sums[k];
    sum_of_squares[k] = sums_of_squares[k];
  }
  for (std::size_t i = 0; i < block_size; i += sum_ways) {
    for (std::size_t b = 0; b < 2; ++b) {
      add_deviations_of_ways(&numbers[b * block_size + i], reference[b], &sum[b * sum_ways],
                             &sum_of_squares[b * sum_ways]);
    }
  }
  for (std::size_t k = 0; k < 2 * sum_ways; ++k) {
    sums[k] = sum[k];
    sums_of_squares[k] = sum_of_squares[k];
  }
}

#if defined(STDDEV_HAS_AVX2_VECTORS) && LDBL_MANT_DIG == 64
#define STDDEV_HAS_AVX2_DEVIATION_SUMS 1

// The x87 rounds each step's exact result r to 64 bits, then to double.
// That gives another double than rounding r once, as double arithmetic
// does, only where the first rounding lands on a point halfway between two
// doubles that r is not on: then r lies within half a unit of 64 bits of
// that point, 2^-12 of the spacing of doubles there, and off it. So where
// the double result v and what it left out, e = r - v, which is itself a
// double and is found exactly (Knuth's two-sum for a sum, a fused
// multiply-add for a product), have |e| below half the spacing of doubles
// just below |v| (the smaller one, where |v| is a power of two) less 2^-10
// of it, or exactly that half (r on the point), the x87 gives v too. A lane
// that is not so, or whose v is not finite or below 2^-969 (where e or the
// spacing may not be exact), is doubtful, and its four numbers are taken
// again on the x87. (A square that rounds to 0 leaves e at 0 too, though it
// is not; it is at most 2^-1075, and the x87, rounding it to 64 bits first,
// to no more than that, gives 0 as well.) A sum of two numbers of like size
// leaves at most a few bits out, so e is 0 or a tie far more often than
// near one: few fours are doubtful.

// What rounding a + b to s left out, exactly where s is finite.
[[STDDEV_AVX2_TARGET]] inline __m256d sum_remainder(__m256d a, __m256d b, __m256d s) {
  const __m256d a_part = _mm256_sub_pd(s, b);
  const __m256d b_part = _mm256_sub_pd(s, a_part);
  return _mm256_add_pd(_mm256_sub_pd(a, a_part), _mm256_sub_pd(b, b_part));
}

// The lanes where v, with remainder e, may not be what the x87 gives. On
// the bit patterns, which order as the magnitudes do: the pattern of |v|
// less one holds the exponent of the spacing below |v|, and half that
// spacing is that pattern less 53 in the exponent, and the threshold, 1 -
// 2^-10 of that half, the half's pattern less 2^43 (borrowing from the
// exponent). |e| at the threshold or above, in a signed comparison with it
// less one, and not the half itself, is doubtful. Infinities and NaNs in e
// compare above every threshold; those of |v| below 2^-969 are negative,
// so that every e compares above them.
[[STDDEV_AVX2_TARGET]] inline __m256i may_round_twice(__m256d v, __m256d e) {
  const __m256i magnitude = _mm256_set1_epi64x(0x7fffffffffffffff);
  const __m256i spacing_below = _mm256_and_si256(
      _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(v), magnitude), _mm256_set1_epi64x(1)),
      _mm256_set1_epi64x(0x7ff0000000000000));
  const __m256i half = _mm256_sub_epi64(spacing_below, _mm256_set1_epi64x(std::int64_t{53} << 52));
  const __m256i threshold_less_one =
      _mm256_sub_epi64(half, _mm256_set1_epi64x((std::int64_t{1} << 43) + 1));
  const __m256i e_magnitude = _mm256_and_si256(_mm256_castpd_si256(e), magnitude);
  return _mm256_andnot_si256(_mm256_cmpeq_epi64(e_magnitude, half),
                             _mm256_cmpgt_epi64(e_magnitude, threshold_less_one));
}

// The deviation steps on four ways at once, in double, each result checked:
// doubtful gathers the lanes where one may not be what the x87 gives. A
// difference is the sum with the negated operand, whose remainder Knuth's
// two-sum finds exactly.
struct avx2_checked_steps {
  __m256i doubtful;

  [[STDDEV_AVX2_TARGET]] void subtract(__m256d& r, const __m256d& a, const __m256d& b) {
    const __m256d minus_b = _mm256_xor_pd(b, _mm256_set1_pd(-0.0));
    r = _mm256_add_pd(a, minus_b);
    doubtful = _mm256_or_si256(doubtful, may_round_twice(r, sum_remainder(a, minus_b, r)));
  }
  [[STDDEV_AVX2_TARGET]] void add(__m256d& r, const __m256d& a, const __m256d& b) {
    const __m256d s = _mm256_add_pd(a, b);
    doubtful = _mm256_or_si256(doubtful, may_round_twice(s, sum_remainder(a, b, s)));
    r = s;
  }
  [[STDDEV_AVX2_TARGET]] void multiply(__m256d& r, const __m256d& a, const __m256d& b) {
    const __m256d p = _mm256_mul_pd(a, b);
    doubtful = _mm256_or_si256(doubtful, may_round_twice(p, _mm256_fmsub_pd(a, b, p)));
    r = p;
  }
};

// One block's deviations, four ways to a vector, as
// sum_side_by_side_on_long_double takes them. Only a vector addition links
// one four to the next, so one block at a time keeps every step in the
// registers and the fours still overlap.
[[gnu::flatten, STDDEV_AVX2_TARGET]] void sum_block_avx2(const double* numbers, std::size_t count,
                                                        const double& reference, double* sums,
                                                        double* sums_of_squares) {
  __m256d sum = _mm256_loadu_pd(sums), sum_of_squares = _mm256_loadu_pd(sums_of_squares);
  const __m256d references = _mm256_set1_pd(reference);
  for (std::size_t i = 0; i < count; i += sum_ways) {
    const __m256d x = _mm256_loadu_pd(&numbers[i]);
    avx2_checked_steps checked{_mm256_setzero_si256()};
    __m256d new_sum = sum, new_sum_of_squares = sum_of_squares;
    add_deviation(checked, x, references, new_sum, new_sum_of_squares);
    const __m256i doubtful = checked.doubtful;
    if (__builtin_expect(_mm256_testz_si256(doubtful, doubtful) == 0, 0)) {
      alignas(32) double way_sums[sum_ways], way_squares[sum_ways];
      _mm256_store_pd(way_sums, sum);
      _mm256_store_pd(way_squares, sum_of_squares);
      add_deviations_of_ways(&numbers[i], reference, way_sums, way_squares);
      sum = _mm256_load_pd(way_sums);
      sum_of_squares = _mm256_load_pd(way_squares);
    } else {
      sum = new_sum;
      sum_of_squares = new_sum_of_squares;
    }
  }
  _mm256_storeu_pd(sums, sum);
  _mm256_storeu_pd(sums_of_squares, sum_of_squares);
}
#endif

}  // namespace

void sum_two_blocks_side_by_side(const double* numbers, std::size_t block_size,
                                 const double* references, double* sums,
                                 double* sums_of_squares, vector_steps steps) {
  static_assert(sum_ways == 4, "the AVX2 steps take the ways four to a vector");
#if defined(STDDEV_HAS_AVX2_DEVIATION_SUMS)
  if (steps == vector_steps::avx2) {
    for (std::size_t b = 0; b < 2; ++b) {
      sum_block_avx2(&numbers[b * block_size], block_size, references[b], &sums[b * sum_ways],
                     &sums_of_squares[b * sum_ways]);
    }
    return;
  }
#else
  static_cast<void>(steps);
#endif
  sum_side_by_side_on_long_double(numbers, block_size, references, sums, sums_of_squares);
}

}  // namespace stddev
