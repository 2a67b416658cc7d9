#include "accumulation/deviation_sums.h"

#include "accumulation/deviation_steps.h"
#include "machine/avx2_steps.h"
#include "machine/avx512_steps.h"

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

// The vector forms, where long double is the x87's, each instruction set's
// lane algorithms built in its own region, and its entry built for it.
#if defined(STDDEV_HAS_AVX2_VECTORS) && LDBL_MANT_DIG == 64
#define STDDEV_HAS_AVX2_DEVIATION_SUMS 1

namespace avx2_lane_region {
STDDEV_AVX2_LANE_REGION_BEGIN
#include "accumulation/checked_lanes.h"
STDDEV_AVX2_LANE_REGION_END
}  // namespace avx2_lane_region

[[gnu::flatten, STDDEV_AVX2_TARGET]] void sum_blocks_avx2(const double* numbers,
                                                         std::size_t block_size,
                                                         const double* references, double* sums,
                                                         double* sums_of_squares) {
  avx2_lane_region::sum_blocks_in_lanes<machine::avx2_double_lanes, add_deviations_of_ways>(
      numbers, block_size, references, sums, sums_of_squares);
}

#if defined(STDDEV_HAS_AVX512_VECTORS)
namespace avx512_lane_region {
STDDEV_AVX512_LANE_REGION_BEGIN
#include "accumulation/checked_lanes.h"
STDDEV_AVX512_LANE_REGION_END
}  // namespace avx512_lane_region

[[gnu::flatten, STDDEV_AVX512_TARGET]] void sum_blocks_avx512(const double* numbers,
                                                             std::size_t block_size,
                                                             const double* references,
                                                             double* sums,
                                                             double* sums_of_squares) {
  avx512_lane_region::sum_blocks_in_lanes<machine::avx512_double_lanes, add_deviations_of_ways>(
      numbers, block_size, references, sums, sums_of_squares);
}
#endif
#endif

}  // namespace

void sum_two_blocks_side_by_side(const double* numbers, std::size_t block_size,
                                 const double* references, double* sums,
                                 double* sums_of_squares, vector_steps steps) {
#if defined(STDDEV_HAS_AVX2_DEVIATION_SUMS)
#if defined(STDDEV_HAS_AVX512_VECTORS)
  if (steps == vector_steps::avx512) {
    sum_blocks_avx512(numbers, block_size, references, sums, sums_of_squares);
    return;
  }
#endif
  if (steps == vector_steps::avx2) {
    sum_blocks_avx2(numbers, block_size, references, sums, sums_of_squares);
    return;
  }
#else
  static_cast<void>(steps);
#endif
  sum_side_by_side_on_long_double(numbers, block_size, references, sums, sums_of_squares);
}

}  // namespace stddev
