#include "accumulation/sample_deviation.h"

#include "accumulation/deviation_steps.h"
#include "accumulation/deviation_sums.h"
#include "machine/vector_steps.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace stddev {

namespace {

namespace cm = checked_math;

// What rounding took from sum = a + b: (a + b) - sum, taken with the larger
// operand first (Neumaier's variant of Fast2Sum, which holds whichever of
// the two is the larger).
double rounding_error_of_sum(double a, double b, double sum) {
  return cm::absolute(a) >= cm::absolute(b) ? cm::add(cm::subtract(a, sum), b)
                                            : cm::add(cm::subtract(b, sum), a);
}

// sum += term, with what the addition rounded away added to carry.
void add_compensated(double& sum, double& carry, double term) {
  const double new_sum = cm::add(sum, term);
  carry = cm::add(carry, rounding_error_of_sum(sum, term, new_sum));
  sum = new_sum;
}

// a = high + low, with high holding the leading 26 bits of a (Veltkamp's
// split), so that the product of two such parts is exact. |a| must lie
// below 2^996.
void split(double a, double& high, double& low) {
  const double scaled = cm::multiply(134217729.0, a);  // 2^27 + 1
  high = cm::subtract(scaled, cm::subtract(scaled, a));
  low = cm::subtract(a, high);
}

// What rounding took from product = a * b, exactly where no part of it
// underflows (Dekker's product).
double rounding_error_of_product(double a, double b, double product) {
  double a_high, a_low, b_high, b_low;
  split(a, a_high, a_low);
  split(b, b_high, b_low);
  double error = cm::subtract(cm::multiply(a_high, b_high), product);
  error = cm::add(error, cm::multiply(a_high, b_low));
  error = cm::add(error, cm::multiply(a_low, b_high));
  return cm::add(error, cm::multiply(a_low, b_low));
}

// The middle one of three numbers, and of five, by min and max alone, which
// are defined whatever the numbers (NaNs included).
double median_of_three(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

double median_of_five(double a, double b, double c, double d, double e) {
  return median_of_three(e, std::max(std::min(a, b), std::min(c, d)),
                         std::min(std::max(a, b), std::max(c, d)));
}

// The deviation steps checked: each a checked operation, raising what it
// raises. The square is multiply(d, d), which for every double gives the
// bits and raises the errors of power(d, 2.0) without its test of a first
// partial product that is d itself, known to be finite here. The operands
// and the sums lie in memory, and the forms that take them there save the
// x87 a step each.
struct checked_steps {
  static void subtract(double& r, const double& a, const double& b) { cm::subtract_into(r, a, b); }
  static void add(double& r, const double& a, const double& b) { cm::add_into(r, a, b); }
  static void multiply(double& r, const double& a, const double& b) { cm::multiply_into(r, a, b); }
};

// A block's sums are taken in sum_ways running sums, the i-th number going
// to sum i % sum_ways, and then added in pairs. Each running sum grows to a
// share of the total in that share of the steps, so the rounding error of
// the block's sums is about sum_ways^1.5 times smaller than that of one
// running sum over the block: in a short input, where a few blocks are all
// the data, that is the result's last digit.
double total_of_ways(const double* sums) {
  static_assert(sum_ways == 4, "the sums of the ways are added in two pairs");
  return cm::add(cm::add(sums[0], sums[1]), cm::add(sums[2], sums[3]));
}

}  // namespace

void sample_deviation::fold_held() {
  std::array<block_sums, blocks_at_once> sums;
  const std::size_t blocks = (held_count_ + block_size - 1) / block_size;
  const auto block = [&](std::size_t b) { return &held_[b * block_size]; };
  const auto length = [&](std::size_t b) {
    return std::min(block_size, held_count_ - b * block_size);
  };
  const bool first_of_input = folded_ == 0 && start_ == start::of_input;
  if (folded_ == 0 && start_ == start::of_part) {
    head_.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(length(0)));
  }
  if (held_count_ != held_.size() || !sum_side_by_side(sums, first_of_input)) {
    for (std::size_t b = 0; b < blocks; ++b) {
      sums[b] = sum_about_reference(block(b), length(b), first_of_input && b == 0);
    }
  }
  for (std::size_t b = 0; b < blocks; ++b) fold_block(block(b), length(b), sums[b]);
  held_count_ = 0;
}

// The full blocks held, the same steps as sum_about_reference takes on each,
// one number of every block in turn, with the range guard of none of them
// (deviation_sums.h), guarded all at once by the sums of squares they end
// with. False should any step overflow, or a sum of squares end at the
// very edge of the range, which is rare: each block is then summed on its
// own again, every step guarded, to learn which fails.
//
// Where every one of the blocks' sums of squares ends strictly inside the
// double range, no step that led to it has left the range. A sum of squares
// only grows: each square is at least +0 (a NaN's is a NaN), and adding it,
// rounded, gives no less than either operand. So a square, or a sum of
// squares, at DBL_MAX or past it, or a NaN, leaves the last sum there, and
// a deviation past the range leaves its square there. Below that, every
// deviation is less than 2^512 in magnitude, and no sum of a way's
// block_size / sum_ways of them can come near DBL_MAX.
bool sample_deviation::sum_side_by_side(std::array<block_sums, blocks_at_once>& sums,
                                        bool first_of_input) const {
  static_assert(blocks_at_once == 2, "deviation_sums.h sums two blocks side by side");
  static const vector_steps steps = widest_vector_steps();
  std::array<double, blocks_at_once> references;
  std::array<double, blocks_at_once * sum_ways> sum{}, sum_of_squares{};
  for (std::size_t b = 0; b < blocks_at_once; ++b) {
    references[b] = reference_of(&held_[b * block_size], block_size, first_of_input && b == 0);
  }
  sum_two_blocks_side_by_side(held_.data(), block_size, references.data(), sum.data(),
                              sum_of_squares.data(), steps);
  for (const double sum_of_way_squares : sum_of_squares) {
    if (!cm::detail::is_strictly_inside_double_range(sum_of_way_squares)) return false;
  }
  try {
    for (std::size_t b = 0; b < blocks_at_once; ++b) {
      sums[b] = {references[b], total_of_ways(&sum[b * sum_ways]),
                 total_of_ways(&sum_of_squares[b * sum_ways]), false};
    }
  } catch (const std::overflow_error&) {
    return false;
  }
  return true;
}

// The first block of the run is summed about its first number, as one pass
// over the input would be, so that it meets the overflows such a pass would.
// Any other block is summed about the median of five of its numbers, spread
// over it so that on a slope the median is the one in the middle. Outliers
// at fixed places (the first number of every block, a subtotal every 16 or
// 64 lines) must not make the median one of them: no three of the places
// are a period of three or more apart, so a pattern that repeats with such
// a period meets at most two of them.
double sample_deviation::reference_of(const double* numbers, std::size_t count,
                                      bool first_of_run) {
  if (first_of_run) return numbers[0];
  constexpr std::size_t places[] = {1, 58, 122, 189, 251};
  const auto at = [&](std::size_t k) { return numbers[places[k] * count / block_size]; };
  return median_of_five(at(0), at(1), at(2), at(3), at(4));
}

sample_deviation::block_sums sample_deviation::sum_about_reference(const double* numbers,
                                                                   std::size_t count,
                                                                   bool first_of_run) const {
  return sum_about(numbers, count, reference_of(numbers, count, first_of_run), first_of_run);
}

sample_deviation::block_sums sample_deviation::sum_about(const double* numbers, std::size_t count,
                                                         double reference, bool raise) {
  block_sums sums;
  sums.reference = reference;
  try {
    std::array<double, sum_ways> sum{}, sum_of_squares{};
    checked_steps steps;
    for (std::size_t i = 0; i < count; ++i) {
      add_deviation(steps, numbers[i], reference, sum[i % sum_ways], sum_of_squares[i % sum_ways]);
    }
    sums.sum = total_of_ways(sum.data());
    sums.sum_of_squares = total_of_ways(sum_of_squares.data());
  } catch (const std::overflow_error&) {
    if (raise) throw;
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
  return {count, reference, offset, 0.0, cm::subtract(sum_of_squares, correction), 0.0};
}

sample_deviation::moments sample_deviation::resummed_about(const double* numbers,
                                                           std::size_t count, double reference,
                                                           double& sum_of_squares) {
  double sum = 0.0, sum_carry = 0.0, squares = 0.0, squares_carry = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double delta = cm::subtract(numbers[i], reference);
    add_compensated(sum, sum_carry, delta);
    // A block summed again may hold one deviation whose square outweighs
    // all the rest (an outlier): what rounding takes from the squares is
    // kept too.
    const double square = cm::power(delta, 2.0);
    add_compensated(squares, squares_carry, square);
    squares_carry = cm::add(squares_carry, rounding_error_of_product(delta, delta, square));
  }
  sum_of_squares = cm::add(squares, squares_carry);
  return from_sums(static_cast<double>(count), reference, cm::add(sum, sum_carry),
                   sum_of_squares);
}

// Only for a block whose squares about its reference overflowed; an input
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
  const double n = static_cast<double>(count);
  double sum_of_squares = sums.sum_of_squares;
  moments block = sums.overflowed
                      ? resummed_about(numbers, count, mean_of(numbers, count), sum_of_squares)
                      : from_sums(n, sums.reference, sums.sum, sum_of_squares);
  if (folded_ == 0) {
    // The first block of a run was summed about its first number, which
    // may lie a sigma or two out, and in a short input it is most of the
    // data, so that its error would be the result's: it is summed again
    // about its mean, with compensated sums. Once is cheap.
    block = resummed_about(numbers, count, cm::add(block.reference, block.offset),
                           sum_of_squares);
  } else if (block.squared_deviations < cm::multiply(sum_of_squares, 1.0 / 16)) {
    // The reference lies far from the block's mean (outliers at the places
    // it was taken from): the sum of squares is mostly n * offset^2, and
    // its rounding errors swamp what is left. Summed again the same way
    // about the mean just found, the block costs twice, not more.
    const block_sums again = sum_about(numbers, count, cm::add(block.reference, block.offset),
                                       false);
    if (!again.overflowed) {
      sum_of_squares = again.sum_of_squares;
      block = from_sums(n, again.reference, again.sum, sum_of_squares);
    }
  }
  merge_moments(block);
  folded_ += static_cast<std::int64_t>(count);
}

void sample_deviation::merge(const state& part) {
  finish();
  if (part.folded.count == 0.0) return;
  merge_moments(part.folded);
  folded_ += static_cast<std::int64_t>(part.folded.count);
}

std::optional<std::size_t> sample_deviation::first_too_large_to_square(const double* numbers,
                                                                      std::size_t count) {
  // Squares of magnitudes from 2^512 up exceed the largest double; the
  // largest double below 2^512 squares to just within it.
  constexpr double smallest_too_large = 0x1p512;
  const double* const found = std::find_if(numbers, numbers + count, [](double x) {
    return !(std::fabs(x) < smallest_too_large);
  });
  if (found == numbers + count) return std::nullopt;
  return static_cast<std::size_t>(found - numbers);
}

void sample_deviation::check_as_input_start(const double* numbers, std::size_t count) {
  if (count != 0) sample_deviation().sum_about_reference(numbers, count, true);
}

// Chan, Golub and LeVeque's pairwise update: with d the difference of the
// means, the merged mean moves d * n_b / n towards the block and the sum of
// squared deviations gains the block's own plus d^2 * n_a * n_b / n.
//
// An error e in the total's mean enters the between-blocks term to first
// order, as about 2 * d * e * n_a * n_b / n, and where the mean keeps moving
// one way (a trend, a level that changes) d keeps its sign, so errors that
// the mean gathered merge by merge would add up. So the total's mean is
// carried as reference + offset + offset carry: each move is added to the
// offset with a compensated sum, and the reference is then moved to the mean
// rounded to double, the offset keeping exactly what that rounding left out.
// The mean thus holds every move to far below a unit in its last place, and
// its error stays that of the moves' own roundings, a fraction of a unit of
// each move, whatever the number of merges. With the reference at the
// total's mean and the block's reference in the block, d is the difference
// of the two references, rounded once, plus small offsets: no cancellation.
void sample_deviation::merge_moments(const moments& block) {
  if (folded_ == 0) {
    total_ = block;
    return;
  }
  const double total_offset = cm::add(total_.offset, total_.offset_carry);
  const double block_offset = cm::add(block.offset, block.offset_carry);
  const double difference = cm::add(cm::subtract(block.reference, total_.reference),
                                    cm::subtract(block_offset, total_offset));
  const double count = cm::add(total_.count, block.count);
  const double block_share = cm::divide(block.count, count);
  const double weight = cm::multiply(total_.count, block_share);
  // (d * weight) * d: d^2 alone may leave the range where the term does not.
  const double between = cm::multiply(cm::multiply(difference, weight), difference);
  add_compensated(total_.offset, total_.offset_carry, cm::multiply(difference, block_share));
  recenter_total();
  double& carry = total_.squared_deviations_carry;
  add_compensated(total_.squared_deviations, carry, block.squared_deviations);
  add_compensated(total_.squared_deviations, carry, between);
  carry = cm::add(carry, block.squared_deviations_carry);
  total_.count = count;
}

void sample_deviation::recenter_total() {
  const double mean = cm::add(total_.reference, total_.offset);
  total_.offset = rounding_error_of_sum(total_.reference, total_.offset, mean);
  total_.reference = mean;
}

double sample_deviation::result() {
  finish();
  const double n = total_.count;
  const double squared_deviations =
      cm::add(total_.squared_deviations, total_.squared_deviations_carry);
  const double degrees = cm::subtract(n, 1.0);
  const double reciprocal = cm::divide(1.0, degrees);
  const double variance = cm::multiply(squared_deviations, reciprocal);
  const double deviation = cm::root(variance, 2.0);
  if (deviation == 0.0) return deviation;
  const double squared_deviations_rest = rounding_error_of_sum(
      total_.squared_deviations, total_.squared_deviations_carry, squared_deviations);
  return refined(deviation, squared_deviations, squared_deviations_rest, degrees);
}

// The rounded reciprocal, the product and the root each take up to half a
// unit, and together up to a unit or so, enough to print the other last
// digit where the exact value lies near the middle of two. One Newton step
// on the exact residual s^2 - q / degrees, with q the compensated sum of
// squared deviations high + low, takes the result to within a sliver of a
// unit of the exact root. The residual is taken about a scale 4^k that
// brings q near 1, so that no part of the exact products underflows or
// overflows; multiplying by a power of two is exact.
double sample_deviation::refined(double deviation, double high, double low, double degrees) {
  int exponent = 0;
  std::frexp(high, &exponent);
  const int k = exponent / 2;
  const double down = std::ldexp(1.0, -k), up = std::ldexp(1.0, k);
  const double s = cm::multiply(deviation, down);
  const double q_high = cm::multiply(cm::multiply(high, down), down);
  const double q_low = cm::multiply(cm::multiply(low, down), down);
  // degrees * s^2 exactly, as the rounded products and their errors.
  const double square = cm::multiply(s, s);
  const double square_error = rounding_error_of_product(s, s, square);
  const double scaled_square = cm::multiply(degrees, square);
  const double scaled_square_error = rounding_error_of_product(degrees, square, scaled_square);
  // q - degrees * s^2: the leading terms are close, so their difference is
  // exact.
  double residual = cm::subtract(q_high, scaled_square);
  residual = cm::subtract(residual, scaled_square_error);
  residual = cm::subtract(residual, cm::multiply(degrees, square_error));
  residual = cm::add(residual, q_low);
  const double step = cm::divide(residual, cm::multiply(cm::multiply(2.0, s), degrees));
  return cm::multiply(cm::add(s, step), up);
}

}  // namespace stddev
