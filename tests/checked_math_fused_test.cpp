// Built with -ffp-contract=fast, as a caller's code is by GCC's default: the
// compiler may then fuse a product and a sum into one multiply-add, rounded
// once. The library's inline steps must keep each result as rounded, whatever
// the caller's flags.
#include <checked_math/checked_math>

#include <gtest/gtest.h>

#include <cmath>

namespace cm = checked_math;

namespace {

// a^2 + c, each form in a function of its own, so that the compiler cannot
// share one product among them.
[[gnu::noinline]] double by_returned_values(double a, double c) {
  return cm::add(cm::multiply(a, a), c);
}

[[gnu::noinline]] double by_into_forms(double a, double c) {
  double square, sum;
  cm::multiply_into(square, a, a);
  cm::add_into(sum, square, c);
  return sum;
}

// The narrowing steps alone, with no guard's look at the product between, as
// an accumulation that guards its sums at the end takes them.
[[gnu::noinline]] double by_narrowing_steps(double a, double c) {
  namespace steps = cm::detail;
  double square, sum;
  steps::narrowed_into<steps::operation::multiply>(square, a, a);
  steps::narrowed_into<steps::operation::add>(sum, square, c);
  return sum;
}

// With a = 1 + 2^-30 and c = -(1 + 2^-29), the product rounded on its own is
// 1 + 2^-29 and the sum 0; fused, the sum would be 2^-60.
TEST(checked_math_in_a_fusing_caller, a_product_is_rounded_before_the_sum_that_takes_it) {
  // Read back from memory the compiler may not look into, so that it cannot
  // take the sums as it compiles them.
  volatile double a_in = 1 + std::ldexp(1.0, -30), c_in = -(1 + std::ldexp(1.0, -29));
  const double a = a_in, c = c_in;
  EXPECT_EQ(by_returned_values(a, c), 0.0);
  EXPECT_EQ(by_into_forms(a, c), 0.0);
  EXPECT_EQ(by_narrowing_steps(a, c), 0.0);
}

}  // namespace
