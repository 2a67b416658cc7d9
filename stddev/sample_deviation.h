#ifndef STDDEV_SAMPLE_DEVIATION_H
#define STDDEV_SAMPLE_DEVIATION_H

#include <checked_math/checked_math>

#include <cstdint>

namespace stddev {

// One-pass sample standard deviation (n - 1 in the denominator), every step a
// checked operation.
//
// The running sums hold deviations from the first number read (the shift),
// not the numbers themselves: with a large mean against a small spread, plain
// sums of x and x^2 cancel to nothing (1000000001 1000000002 1000000003 would
// give 0), while the sums of the shifted values stay small and exact. The
// spread of the shifted values is the spread of the numbers.
//
// The steps for one number are spread over three calls of add: its deviation
// is taken at once, squared on the next call and its square summed on the one
// after. Each checked step rounds through memory on x86-64, and a number's
// steps depend on one another; done in one go they form a chain long enough
// to stall the reading of the next number, while spread out every step works
// on a value that is long since ready. Each sum still takes its terms in the
// order the numbers came, so every result is bit for bit that of folding each
// number in completely; only an overflow may be raised up to two calls late,
// or by finish(), and every step fails with the same "double overflow".
class sample_deviation {
 public:
  void add(double value) {
    ++count_;
    if (count_ == 1) {
      shift_ = value;
    }
    advance(checked_math::subtract(value, shift_));
  }

  // Completes the steps still pending for the last two numbers, raising any
  // overflow among them. Finishing again, or adding more numbers after, is
  // harmless: what is then pending is zero.
  void finish() {
    advance(0.0);
    advance(0.0);
  }

  // The count is 64-bit: a streaming filter may well see more than 2^31
  // numbers, and its conversion to double stays exact up to 2^53.
  std::int64_t count() const { return count_; }

  // Needs count() >= 2. A variance made negative by rounding is not clamped:
  // root reports it as "even root of negative number".
  double result() {
    finish();
    const auto n = static_cast<double>(count_);
    const double mean = checked_math::divide(sum_, n);
    const double squared_mean = checked_math::power(mean, 2.0);
    const double correction = checked_math::multiply(n, squared_mean);
    const double deviations = checked_math::subtract(sum_of_squares_, correction);
    const double degrees = checked_math::subtract(n, 1.0);
    const double reciprocal = checked_math::divide(1.0, degrees);
    const double variance = checked_math::multiply(deviations, reciprocal);
    return checked_math::root(variance, 2.0);
  }

 private:
  // Sums the square from two calls ago, squares the deviation from the last
  // call, sums that deviation and holds the new one back.
  void advance(double delta) {
    sum_of_squares_ = checked_math::add(sum_of_squares_, pending_square_);
    pending_square_ = checked_math::power(pending_delta_, 2.0);
    sum_ = checked_math::add(sum_, pending_delta_);
    pending_delta_ = delta;
  }

  std::int64_t count_ = 0;
  double shift_ = 0.0;
  double sum_ = 0.0;
  double sum_of_squares_ = 0.0;
  // Zero while nothing is pending: adding zero leaves either sum as it was,
  // since neither is ever -0.0.
  double pending_delta_ = 0.0;
  double pending_square_ = 0.0;
};

}  // namespace stddev

#endif  // STDDEV_SAMPLE_DEVIATION_H
