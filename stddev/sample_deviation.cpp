#include "sample_deviation.h"

#include <algorithm>
#include <stdexcept>

namespace stddev {

namespace {

namespace cm = checked_math;

// sum += term, with what the addition rounded away added to carry
// (Neumaier's variant of compensated summation, which holds whichever of the
// two operands is the larger).
void add_compensated(double& sum, double& carry, double term) {
  const double new_sum = cm::add(sum, term);
  const double lost = cm::absolute(sum) >= cm::absolute(term)
                          ? cm::add(cm::subtract(sum, new_sum), term)
                          : cm::add(cm::subtract(term, new_sum), sum);
  carry = cm::add(carry, lost);
  sum = new_sum;
}

// One number's deviation from its block's reference, summed and squared.
// The square is multiply(d, d), which for every double gives the bits and
// raises the errors of power(d, 2.0) without its test of a first partial
// product that is d itself, known to be finite here.
inline void add_deviation(double number, double reference, double& sum, double& sum_of_squares) {
  const double delta = cm::subtract(number, reference);
  sum = cm::add(sum, delta);
  sum_of_squares = cm::add(sum_of_squares, cm::multiply(delta, delta));
}

}  // namespace

void sample_deviation::fold_held() {
  std::array<block_sums, blocks_at_once> sums;
  const std::size_t blocks = (held_count_ + block_size - 1) / block_size;
  const auto block = [&](std::size_t b) { return &held_[b * block_size]; };
  const auto length = [&](std::size_t b) {
    return std::min(block_size, held_count_ - b * block_size);
  };
  if (held_count_ != held_.size() || !sum_side_by_side(sums)) {
    for (std::size_t b = 0; b < blocks; ++b) {
      sums[b] = sum_about_first(block(b), length(b), folded_ == 0 && b == 0);
    }
  }
  for (std::size_t b = 0; b < blocks; ++b) fold_block(block(b), length(b), sums[b]);
  held_count_ = 0;
}

// The full blocks held, the same steps as sum_about_first takes on each, one
// number of every block in turn. False should any overflow, which is rare:
// each block is then summed on its own again, to learn which.
bool sample_deviation::sum_side_by_side(std::array<block_sums, blocks_at_once>& sums) const {
  // In locals, which nothing else can alias, each sum is reloaded straight
  // from where its last rounding stored it.
  std::array<double, blocks_at_once> references, sum{}, sum_of_squares{};
  try {
    for (std::size_t b = 0; b < blocks_at_once; ++b) references[b] = held_[b * block_size];
    for (std::size_t i = 0; i < block_size; ++i) {
      for (std::size_t b = 0; b < blocks_at_once; ++b) {
        add_deviation(held_[b * block_size + i], references[b], sum[b], sum_of_squares[b]);
      }
    }
  } catch (const std::overflow_error&) {
    return false;
  }
  for (std::size_t b = 0; b < blocks_at_once; ++b) sums[b] = {sum[b], sum_of_squares[b], false};
  return true;
}

sample_deviation::block_sums sample_deviation::sum_about_first(const double* numbers,
                                                               std::size_t count,
                                                               bool first_of_run) const {
  block_sums sums;
  try {
    for (std::size_t i = 0; i < count; ++i) {
      add_deviation(numbers[i], numbers[0], sums.sum, sums.sum_of_squares);
    }
  } catch (const std::overflow_error&) {
    if (first_of_run) throw;
    sums.overflowed = true;
  }
  return sums;
}

// n * offset^2 is at most the sum of squares, so the correction stays in
// range wherever that sum does.
sample_deviation::moments sample_deviation::from_sums(double count, double reference, double sum,
                                                      double sum_of_squares) {
  const double offset = cm::divide(sum, count);
  const double correction = cm::multiply(count, cm::power(offset, 2.0));
  return {count, reference, offset, cm::subtract(sum_of_squares, correction)};
}

sample_deviation::moments sample_deviation::resummed_about(const double* numbers,
                                                           std::size_t count, double reference,
                                                           double& sum_of_squares) {
  double sum = 0.0, sum_carry = 0.0, squares = 0.0, squares_carry = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double delta = cm::subtract(numbers[i], reference);
    add_compensated(sum, sum_carry, delta);
    add_compensated(squares, squares_carry, cm::power(delta, 2.0));
  }
  sum_of_squares = cm::add(squares, squares_carry);
  return from_sums(static_cast<double>(count), reference, cm::add(sum, sum_carry),
                   sum_of_squares);
}

// Only for a block whose squares about its first number overflowed; an input
// that is not finite fails here again.
double sample_deviation::mean_of(const double* numbers, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    sum = cm::add(sum, cm::subtract(numbers[i], numbers[0]));
  }
  return cm::add(numbers[0], cm::divide(sum, static_cast<double>(count)));
}

void sample_deviation::fold_block(const double* numbers, std::size_t count,
                                  const block_sums& sums) {
  double sum_of_squares = sums.sum_of_squares;
  moments block = sums.overflowed
                      ? resummed_about(numbers, count, mean_of(numbers, count), sum_of_squares)
                      : from_sums(static_cast<double>(count), numbers[0], sums.sum,
                                  sum_of_squares);
  // Where the reference lies far from the block's mean, the sum of squares
  // is mostly n * offset^2 and its rounding errors swamp what is left.
  if (block.squared_deviations < cm::multiply(sum_of_squares, 1.0 / 16)) {
    block = resummed_about(numbers, count, cm::add(block.reference, block.offset),
                           sum_of_squares);
  }
  merge(block);
  folded_ += static_cast<std::int64_t>(count);
}

// Chan, Golub and LeVeque's pairwise update: with d the difference of the
// means, the merged mean moves d * n_b / n towards the block and the sum of
// squared deviations gains the block's own plus d^2 * n_a * n_b / n. The
// difference of the means is taken as the difference of the references plus
// that of the offsets, so no rounded mean enters it.
void sample_deviation::merge(const moments& block) {
  if (folded_ == 0) {
    total_ = block;
    return;
  }
  const double difference = cm::add(cm::subtract(block.reference, total_.reference),
                                    cm::subtract(block.offset, total_.offset));
  const double count = cm::add(total_.count, block.count);
  const double block_share = cm::divide(block.count, count);
  const double weight = cm::multiply(total_.count, block_share);
  // (d * weight) * d: d^2 alone may leave the range where the term does not.
  const double between = cm::multiply(cm::multiply(difference, weight), difference);
  total_.offset = cm::add(total_.offset, cm::multiply(difference, block_share));
  add_compensated(total_.squared_deviations, squared_deviations_carry_, block.squared_deviations);
  add_compensated(total_.squared_deviations, squared_deviations_carry_, between);
  total_.count = count;
}

double sample_deviation::result() {
  finish();
  const double n = total_.count;
  const double squared_deviations =
      cm::add(total_.squared_deviations, squared_deviations_carry_);
  const double degrees = cm::subtract(n, 1.0);
  const double reciprocal = cm::divide(1.0, degrees);
  const double variance = cm::multiply(squared_deviations, reciprocal);
  return cm::root(variance, 2.0);
}

}  // namespace stddev
