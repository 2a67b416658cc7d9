#include <checked_math/checked_math>

#include <cstdint>
#include <stdexcept>

namespace checked_math {

namespace detail {

void throw_double_overflow() { throw std::overflow_error("double overflow"); }

void throw_division_by_zero() { throw std::runtime_error("division by zero"); }

void throw_exponent_not_natural() {
  throw std::domain_error("exponent requires a natural number");
}

void throw_power_overflow() { throw std::overflow_error("power overflow"); }

}  // namespace detail

namespace {

// A whole degree below the 32-bit range (negative infinity included) is taken
// as the lowest 32-bit integer, which is even; testing first keeps the
// conversion defined for every degree that reaches it.
std::int32_t whole_degree_as_int32(double degree) {
  constexpr double lowest = -2147483648.0;
  return degree < lowest ? INT32_MIN : static_cast<std::int32_t>(degree);
}

double odd_root_of_negative(double radicand, std::int32_t degree) {
  const long double magnitude =
      powl(-static_cast<long double>(radicand), 1.0L / static_cast<long double>(degree));
  const long double result = -magnitude;
  check_double_range(result);
  return static_cast<double>(result);
}

}  // namespace

double root(double radicand, double degree) {
  if (degree == 0.0) {
    throw std::domain_error("root can not be 0");
  }
  if (radicand == 0.0 && degree < 0.0) {
    throw std::domain_error("zero to a negative root");
  }
  if (detail::is_whole(degree)) {
    if (degree > 2147483647.0) {
      throw std::overflow_error("root overflow");
    }
    const std::int32_t k = whole_degree_as_int32(degree);
    if (radicand < 0.0) {
      if (k % 2 != 0) {
        return odd_root_of_negative(radicand, k);
      }
      throw std::domain_error("even root of negative number");
    }
  }
  // powl's own special cases hold here: 1 to any power is 1, anything to -0
  // is 1, and a negative radicand gives a real result only where the
  // reciprocal of the degree is whole.
  const long double result =
      powl(static_cast<long double>(radicand), 1.0L / static_cast<long double>(degree));
  if (std::isnan(result)) {
    throw std::domain_error("invalid root");
  }
  check_double_range(result);
  return static_cast<double>(result);
}

double factorial(double n) {
  if (n < 0.0) {
    throw std::domain_error("factorial requires non-negative integer");
  }
  if (n > 170.0) {
    throw std::overflow_error("factorial overflow");
  }
  if (!detail::is_whole(n)) {
    throw std::domain_error("factorial requires non-negative integer");
  }
  long double product = 1.0L;
  for (auto k = static_cast<std::int32_t>(n); k > 0; --k) {
    product = static_cast<long double>(k) * product;
    check_double_range(product);
  }
  return static_cast<double>(product);
}

double absolute(double x) {
  const double magnitude = x < 0.0 ? -x : x;
  check_double_range(magnitude);
  return magnitude;
}

}  // namespace checked_math
