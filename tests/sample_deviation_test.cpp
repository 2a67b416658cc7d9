#include "sample_deviation.h"

#include <gtest/gtest.h>

#include <checked_math/checked_math>

#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double deviation_of(std::initializer_list<double> values) {
  stddev::sample_deviation d;
  for (const double v : values) d.add(v);
  return d.result();
}

TEST(sample_deviation, matches_the_classic_example_to_the_last_bit) {
  EXPECT_EQ(deviation_of({2, 4, 4, 4, 5, 5, 7, 9}), 2.138089935299395);
}

TEST(sample_deviation, is_unchanged_by_a_large_common_offset) {
  EXPECT_EQ(deviation_of({1000000001, 1000000002, 1000000003}), 1.0);
  EXPECT_NEAR(deviation_of({1e6 + 0.5, 1e6 + 1.5, 1e6 + 2.5, 1e6 + 3.5}),
              1.2909944487358056, 1e-12);
}

TEST(sample_deviation, counts_every_number) {
  stddev::sample_deviation d;
  EXPECT_EQ(d.count(), 0);
  d.add(3);
  d.add(1e100);
  EXPECT_EQ(d.count(), 2);
}

TEST(sample_deviation, negative_variance_from_rounding_is_not_clamped) {
  // Squares of these deltas fall among the subnormals, where rounding makes
  // the correction exceed the sum of squares.
  stddev::sample_deviation d;
  for (const double v : {0x1p-537, -0x1p-540, 0x1.8p-539, -0x1p-540}) d.add(v);
  try {
    const double r = d.result();
    ADD_FAILURE() << "returned " << r;
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "even root of negative number");
  }
}

TEST(sample_deviation, finish_raises_an_overflow_among_the_last_numbers) {
  // The square of the last deviation, then the sum of the last two squares.
  for (const auto& values : {std::vector<double>{0, 1e200}, std::vector<double>{0, 1e154, 1e154}}) {
    stddev::sample_deviation d;
    try {
      for (const double v : values) d.add(v);
      d.finish();
      ADD_FAILURE() << "no overflow for " << values.back();
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), "double overflow");
    }
  }
}

// What folding each number in completely, before the next, gives: the bits of
// the result, or the message of the first failure.
struct fold_outcome {
  std::string error;
  std::uint64_t bits = 0;
  bool operator==(const fold_outcome& o) const { return error == o.error && bits == o.bits; }
};

std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

fold_outcome one_number_at_a_time(const std::vector<double>& values) {
  namespace cm = checked_math;
  try {
    double sum = 0, sum_of_squares = 0;
    for (const double v : values) {
      const double delta = cm::subtract(v, values.front());
      sum_of_squares = cm::add(sum_of_squares, cm::power(delta, 2));
      sum = cm::add(sum, delta);
    }
    if (values.size() < 2) return {};
    const auto n = static_cast<double>(values.size());
    const double correction = cm::multiply(n, cm::power(cm::divide(sum, n), 2));
    const double variance = cm::multiply(cm::subtract(sum_of_squares, correction),
                                         cm::divide(1, cm::subtract(n, 1)));
    return {"", bits_of(cm::root(variance, 2))};
  } catch (const std::exception& e) {
    return {e.what()};
  }
}

fold_outcome folded_by_sample_deviation(const std::vector<double>& values) {
  try {
    stddev::sample_deviation d;
    for (const double v : values) d.add(v);
    d.finish();
    if (d.count() < 2) return {};
    return {"", bits_of(d.result())};
  } catch (const std::exception& e) {
    return {e.what()};
  }
}

// The steps of a number are spread over later calls; any slip there (a number
// dropped at either end, a square summed twice, terms out of order) changes
// a last bit or where an overflow is found.
TEST(sample_deviation, equals_folding_one_number_at_a_time) {
  std::mt19937_64 random(20261222);
  const double scales[] = {1, 1e3, 1e-160, 1e150, 1e153, 1e154, 1e300};
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    const double scale = scales[random() % std::size(scales)];
    std::uniform_real_distribution<double> spread(-2 * scale, 2 * scale);
    std::vector<double> values(1 + random() % 12);
    for (double& v : values) v = random() % 4 == 0 ? scale : spread(random);
    const fold_outcome expected = one_number_at_a_time(values);
    failures += !expected.error.empty();
    ASSERT_EQ(folded_by_sample_deviation(values), expected)
        << "round " << round << ", " << values.size() << " numbers around " << scale;
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(failures, 300);
  EXPECT_LT(failures, 2700);
}

}  // namespace
