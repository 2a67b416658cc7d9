#ifndef STDDEV_DEVIATION_SUMS_H
#define STDDEV_DEVIATION_SUMS_H

// The accumulation's inner loop: two full blocks of numbers, each summed
// about its reference in sum_ways running sums (the i-th number of a block
// to sum i % sum_ways), the two side by side so that their chains of steps
// overlap. Every step is checked_math's, narrowed to double with no range
// guard of its own: the caller guards the blocks all at once by the sums of
// squares they end with (sample_deviation::sum_side_by_side says why that
// suffices).
//
// With AVX2, where long double is the x87's, the steps are taken in double,
// four ways at once, each result checked against what the x87 would give
// (deviation_sums.cpp says how); a four whose check does not vouch for it is
// taken again on the x87. Both kinds of steps give the same bits.

#include "machine/vector_steps.h"

#include <cstddef>

namespace stddev {

inline constexpr std::size_t sum_ways = 4;

// Sums of deviations of numbers[0, block_size) from references[0] and of
// numbers[block_size, 2 * block_size) from references[1], and of their
// squares, into sums[b * sum_ways + way] and sums_of_squares[b * sum_ways +
// way], which hold where each starts. block_size must be a multiple of
// sum_ways.
void sum_two_blocks_side_by_side(const double* numbers, std::size_t block_size,
                                 const double* references, double* sums,
                                 double* sums_of_squares, vector_steps steps);

}  // namespace stddev

#endif  // STDDEV_DEVIATION_SUMS_H
