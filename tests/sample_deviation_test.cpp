#include "sample_deviation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>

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

}  // namespace
