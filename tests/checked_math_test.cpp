#include <checked_math/checked_math>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace cm = checked_math;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double max = DBL_MAX;
constexpr double min_subnormal = 4.9406564584124654e-324;

// A few results depend on the format of long double, in which every step is
// computed: the x87 80-bit format (amd64, i386) has a 64-bit significand;
// binary128 (arm64, s390x, riscv64) and IBM's double-double (ppc64el) hold
// more bits than that; on armhf long double is double itself, so a step
// rounds once, straight to double.
enum class long_double_format { x87_extended, wider_than_x87, same_as_double };

constexpr long_double_format format = LDBL_MANT_DIG == 64  ? long_double_format::x87_extended
                                      : LDBL_MANT_DIG > 64 ? long_double_format::wider_than_x87
                                                           : long_double_format::same_as_double;

// The value a case gives in each format.
constexpr double per_format(double x87_extended, double wider_than_x87, double same_as_double) {
  return format == long_double_format::x87_extended     ? x87_extended
         : format == long_double_format::wider_than_x87 ? wider_than_x87
                                                        : same_as_double;
}

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// A case that must return a value, compared bit for bit so the sign of zero
// and a wrongly double-rounded last bit both show.
struct value_case {
  const char* call;
  std::function<double()> run;
  double expected;
};

void PrintTo(const value_case& c, std::ostream* os) { *os << c.call; }

enum class error_kind { overflow, domain, runtime };

struct error_case {
  const char* call;
  std::function<double()> run;
  error_kind kind;
  const char* message;
};

void PrintTo(const error_case& c, std::ostream* os) { *os << c.call; }

// The exact type matters: overflow_error and domain_error both derive from
// exceptions a caller might catch more broadly.
bool is_kind(const std::exception& e, error_kind kind) {
  switch (kind) {
    case error_kind::overflow: return typeid(e) == typeid(std::overflow_error);
    case error_kind::domain: return typeid(e) == typeid(std::domain_error);
    case error_kind::runtime: return typeid(e) == typeid(std::runtime_error);
  }
  return false;
}

class returns_value : public ::testing::TestWithParam<value_case> {};

TEST_P(returns_value, bit_for_bit) {
  const value_case& c = GetParam();
  const double got = c.run();
  EXPECT_EQ(bits(got), bits(c.expected)) << c.call << " gave " << got << ", expected "
                                         << c.expected;
}

class raises : public ::testing::TestWithParam<error_case> {};

TEST_P(raises, type_and_message) {
  const error_case& c = GetParam();
  try {
    const double got = c.run();
    ADD_FAILURE() << c.call << " returned " << got;
  } catch (const std::exception& e) {
    EXPECT_TRUE(is_kind(e, c.kind)) << c.call << " raised " << typeid(e).name();
    EXPECT_STREQ(e.what(), c.message) << c.call;
  }
}

#define VALUE(expr, expected) value_case{#expr, [] { return expr; }, expected}
#define ERROR(expr, kind, message) error_case{#expr, [] { return expr; }, error_kind::kind, message}

const char* const overflow = "double overflow";

INSTANTIATE_TEST_SUITE_P(basic_operations, returns_value, ::testing::Values(
    VALUE(cm::add(2, 3), 5.0),
    // Rounded first to 64 bits, where the sum becomes the tie 1 + 2^-53, then
    // to double: 1.0. A format that holds the exact sum, or that rounds once,
    // gives the correctly rounded 1.0000000000000002.
    VALUE(cm::add(1, 1.1102230246251568e-16),
          per_format(1.0, 1.0000000000000002, 1.0000000000000002)),
    VALUE(cm::add(max, 0), max),
    VALUE(cm::subtract(-max, 0), -max),
    VALUE(cm::add(std::nextafter(max, 0.0), 0), std::nextafter(max, 0.0)),
    VALUE(cm::add(-0.0, -0.0), -0.0),
    VALUE(cm::subtract(0.1, 0.1), 0.0),
    VALUE(cm::subtract(-max, -max), 0.0),
    VALUE(cm::subtract(-0.0, 0.0), -0.0),
    VALUE(cm::subtract(5, 7), -2.0),
    VALUE(cm::multiply(1e-200, 1e-200), 0.0),
    VALUE(cm::multiply(1e-160, 1e-160), 1e-320),
    VALUE(cm::multiply(-3, 0), -0.0),
    VALUE(cm::multiply(8, 25), 200.0),
    VALUE(cm::divide(1, 7), 0.14285714285714285),
    VALUE(cm::divide(40, 8), 5.0),
    VALUE(cm::divide(1, inf), 0.0),
    VALUE(cm::divide(-1, inf), -0.0),
    VALUE(cm::divide(1, -inf), -0.0),
    VALUE(cm::divide(-1, -inf), 0.0),
    VALUE(cm::divide(0, 5), 0.0)));

INSTANTIATE_TEST_SUITE_P(basic_operations, raises, ::testing::Values(
    ERROR(cm::divide(0, 0), runtime, "division by zero"),
    ERROR(cm::divide(5, -0.0), runtime, "division by zero"),
    ERROR(cm::divide(nan, 0), runtime, "division by zero"),
    ERROR(cm::divide(inf, 0), runtime, "division by zero"),
    ERROR(cm::divide(1, nan), overflow, overflow),
    ERROR(cm::divide(inf, 2), overflow, overflow),
    ERROR(cm::divide(1, min_subnormal), overflow, overflow),
    ERROR(cm::add(nan, 1), overflow, overflow),
    ERROR(cm::add(max, max), overflow, overflow),
    ERROR(cm::add(-nan, 1), overflow, overflow),
    ERROR(cm::add(inf, -inf), overflow, overflow),
    ERROR(cm::add(1, inf), overflow, overflow),
    ERROR(cm::subtract(-max, max), overflow, overflow),
    ERROR(cm::subtract(inf, inf), overflow, overflow),
    ERROR(cm::multiply(-1e308, 10), overflow, overflow),
    ERROR(cm::multiply(inf, 0), overflow, overflow),
    ERROR(cm::multiply(nan, 0), overflow, overflow)));

INSTANTIATE_TEST_SUITE_P(power_and_root, returns_value, ::testing::Values(
    VALUE(cm::power(2, 10), 1024.0),
    VALUE(cm::power(0, 0), 1.0),
    VALUE(cm::power(nan, 0), 1.0),
    VALUE(cm::power(inf, -0.0), 1.0),
    // Partial products rounded to double drift by two units on the way.
    VALUE(cm::power(10, 308), per_format(1e308, 1e308, 9.9999999999999981e307)),
    VALUE(cm::power(1e-200, 2), 0.0),
    VALUE(cm::power(-3, 3), -27.0),
    VALUE(cm::root(0, 2), 0.0),
    VALUE(cm::root(-8, 3), -2.0),
    VALUE(cm::root(-8, -3), -0.5),
    VALUE(cm::root(8, -3), 0.5),
    VALUE(cm::root(-4, 0.5), 16.0),
    VALUE(cm::root(4, 0.5), 16.0),
    VALUE(cm::root(-2, -0.5), 0.25),
    VALUE(cm::root(5, -inf), 1.0),
    VALUE(cm::root(1, nan), 1.0),
    VALUE(cm::root(4.571428571428571, 2), 2.138089935299395),
    VALUE(cm::root(2.25, 2), 1.5),
    VALUE(cm::root(1e-320, 2), 9.99994433575849e-161)));

INSTANTIATE_TEST_SUITE_P(power_and_root, raises, ::testing::Values(
    ERROR(cm::power(2, -1), domain, "exponent requires a natural number"),
    ERROR(cm::power(2, -inf), domain, "exponent requires a natural number"),
    ERROR(cm::power(2, 0.5), domain, "exponent requires a natural number"),
    ERROR(cm::power(2, nan), domain, "exponent requires a natural number"),
    // Wholeness is tested before the bound.
    ERROR(cm::power(2, 2147483647.5), domain, "exponent requires a natural number"),
    ERROR(cm::power(2, 3e9), overflow, "power overflow"),
    ERROR(cm::power(2, 2147483648.0), overflow, "power overflow"),
    ERROR(cm::power(2, inf), overflow, "power overflow"),
    // The largest exponent allowed: the products overflow long before the end.
    ERROR(cm::power(2, 2147483647.0), overflow, overflow),
    ERROR(cm::power(10, 309), overflow, overflow),
    ERROR(cm::power(nan, 2), overflow, overflow),
    ERROR(cm::power(inf, 1), overflow, overflow),
    ERROR(cm::root(0, 0), domain, "root can not be 0"),
    ERROR(cm::root(-5, -0.0), domain, "root can not be 0"),
    ERROR(cm::root(nan, 0), domain, "root can not be 0"),
    ERROR(cm::root(0, -2), domain, "zero to a negative root"),
    ERROR(cm::root(-0.0, -2), domain, "zero to a negative root"),
    ERROR(cm::root(0, -0.5), domain, "zero to a negative root"),
    ERROR(cm::root(5, 3e9), overflow, "root overflow"),
    ERROR(cm::root(5, 2147483648.0), overflow, "root overflow"),
    ERROR(cm::root(-1, inf), overflow, "root overflow"),
    ERROR(cm::root(0, inf), overflow, "root overflow"),
    ERROR(cm::root(-4, 2), domain, "even root of negative number"),
    ERROR(cm::root(-8, -2147483649.0), domain, "even root of negative number"),
    ERROR(cm::root(-8, -inf), domain, "even root of negative number"),
    ERROR(cm::root(-8, -2147483648.0), domain, "even root of negative number"),
    ERROR(cm::root(-4, 2.5), domain, "invalid root"),
    ERROR(cm::root(nan, 2), domain, "invalid root"),
    ERROR(cm::root(-inf, 2.5), overflow, overflow),
    ERROR(cm::root(inf, 2), overflow, overflow),
    ERROR(cm::root(-inf, 3), overflow, overflow),
    ERROR(cm::root(1e300, 0.5), overflow, overflow)));

INSTANTIATE_TEST_SUITE_P(factorial_and_absolute, returns_value, ::testing::Values(
    VALUE(cm::factorial(0), 1.0),
    VALUE(cm::factorial(-0.0), 1.0),
    VALUE(cm::factorial(1), 1.0),
    VALUE(cm::factorial(5), 120.0),
    VALUE(cm::factorial(20), 2.43290200817664e18),
    // The nearest doubles to the exact factorials; a running product kept in
    // double, as where long double is double, drifts from 25! on.
    VALUE(cm::factorial(22), 1.1240007277776077e21),
    VALUE(cm::factorial(23), 2.585201673888498e22),
    VALUE(cm::factorial(25),
          per_format(1.5511210043330986e25, 1.5511210043330986e25, 1.5511210043330984e25)),
    VALUE(cm::factorial(27), 1.0888869450418352e28),
    VALUE(cm::factorial(50), 3.0414093201713376e64),
    VALUE(cm::factorial(100),
          per_format(9.332621544394415e157, 9.332621544394415e157, 9.3326215443944175e157)),
    VALUE(cm::factorial(150),
          per_format(5.713383956445855e262, 5.713383956445855e262, 5.7133839564458575e262)),
    VALUE(cm::factorial(170),
          per_format(7.257415615307999e306, 7.257415615307999e306, 7.257415615308004e306)),
    VALUE(cm::absolute(-3), 3.0),
    VALUE(cm::absolute(2.5), 2.5),
    VALUE(cm::absolute(-0.0), -0.0),
    VALUE(cm::absolute(-max), max),
    VALUE(cm::absolute(-min_subnormal), min_subnormal)));

INSTANTIATE_TEST_SUITE_P(factorial_and_absolute, raises, ::testing::Values(
    ERROR(cm::factorial(171), overflow, "factorial overflow"),
    // The bound is tested before wholeness, the reverse of power.
    ERROR(cm::factorial(170.5), overflow, "factorial overflow"),
    ERROR(cm::factorial(inf), overflow, "factorial overflow"),
    ERROR(cm::factorial(-1), domain, "factorial requires non-negative integer"),
    ERROR(cm::factorial(-inf), domain, "factorial requires non-negative integer"),
    ERROR(cm::factorial(3.5), domain, "factorial requires non-negative integer"),
    ERROR(cm::factorial(nan), domain, "factorial requires non-negative integer"),
    ERROR(cm::absolute(inf), overflow, overflow),
    ERROR(cm::absolute(-inf), overflow, overflow),
    ERROR(cm::absolute(nan), overflow, overflow)));

TEST(check_double_range, compares_the_extended_value) {
  const long double max_double = DBL_MAX;
  EXPECT_NO_THROW(cm::check_double_range(max_double));
  EXPECT_NO_THROW(cm::check_double_range(-max_double));
  EXPECT_NO_THROW(cm::check_double_range(static_cast<long double>(min_subnormal) / 4));
  std::vector<long double> bad = {std::numeric_limits<long double>::infinity(),
                                  -std::numeric_limits<long double>::infinity(),
                                  std::numeric_limits<long double>::quiet_NaN()};
  if (format != long_double_format::same_as_double) {
    // One unit in the last place of the extended significand above DBL_MAX
    // would still narrow to DBL_MAX; it must fail all the same.
    const long double just_above = std::nextafter(max_double, LDBL_MAX);
    EXPECT_EQ(static_cast<double>(just_above), DBL_MAX);
    bad.insert(bad.end(), {just_above, -just_above, LDBL_MAX, -LDBL_MAX});
  }
  for (const long double value : bad) {
    try {
      cm::check_double_range(value);
      ADD_FAILURE() << "no exception for " << value;
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), overflow);
    }
  }
}

// The extended sum lies above DBL_MAX although it would round down to it.
// Only a long double wider than double can hold it; where long double is
// double, the sum rounds to DBL_MAX as it is computed, and passes.
TEST(add, beyond_dbl_max_by_less_than_half_a_unit) {
  for (const double sign : {1.0, -1.0}) {
    if (format == long_double_format::same_as_double) {
      EXPECT_EQ(cm::add(sign * max, sign * 1e290), sign * max);
      continue;
    }
    try {
      const double got = cm::add(sign * max, sign * 1e290);
      ADD_FAILURE() << "returned " << got;
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), overflow);
    }
  }
}

// What a call gave: its bits, or the type and message of what it raised.
struct outcome {
  bool returned;
  std::uint64_t value_bits;
  std::string raised;
};

bool operator==(const outcome& x, const outcome& y) {
  return x.returned == y.returned && x.value_bits == y.value_bits && x.raised == y.raised;
}

template <class Call>
outcome outcome_of(Call call) {
  try {
    return {true, bits(call()), ""};
  } catch (const std::exception& e) {
    return {false, 0, std::string(typeid(e).name()) + ": " + e.what()};
  }
}

// The forms on operands in memory give the bits and the errors of their
// operations, with their result apart from the operands or in the place of
// either, on pairs from the edges of the range (where the extended value
// decides), of the subnormals and of the specials.
TEST(into_forms, give_the_bits_and_errors_of_their_operations) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 1.1102230246251568e-16, 0.1, 3.0, -7.0,
                           1e-160, -1e-200, 1e290, 1e308, -1e308, max, -max,
                           std::nextafter(max, 0.0), DBL_MIN, min_subnormal, -min_subnormal,
                           inf, -inf, nan};
  using into_form = void (*)(double&, const double&, const double&);
  const struct {
    const char* name;
    double (*operation)(double, double);
    into_form into;
  } forms[] = {{"add", cm::add, cm::add_into},
               {"subtract", cm::subtract, cm::subtract_into},
               {"multiply", cm::multiply, cm::multiply_into},
               {"divide", cm::divide, cm::divide_into}};
  for (const auto& form : forms) {
    for (const double a : values) {
      for (const double b : values) {
        const outcome expected = outcome_of([&] { return form.operation(a, b); });
        const auto into = [&](int place) {
          return outcome_of([&] {
            double operands[2] = {a, b}, apart = 0.0;
            double& result = place < 2 ? operands[place] : apart;
            form.into(result, operands[0], operands[1]);
            return result;
          });
        };
        for (int place = 0; place < 3; ++place) {
          EXPECT_TRUE(into(place) == expected)
              << form.name << "(" << a << ", " << b << "), result in place " << place << ": "
              << into(place).raised;
        }
      }
    }
  }
}

// A double of random sign and significand, scaled by 2^exponent.
double random_double(std::mt19937_64& random, int exponent) {
  const auto significand = static_cast<double>((random() >> 11) | (std::uint64_t{1} << 52));
  return std::ldexp(random() & 1 ? -significand : significand, exponent - 52);
}

// Sums, differences and products give long double's result narrowed, with
// its errors, where they are computed in double as where they are not: on
// pairs whose exact sum has bits far below the larger one's last (where
// rounding twice through 64 bits differs from rounding once), on products
// of full significands, and at the edges of the range, where the extended
// value decides.
TEST(sums_and_products, are_long_doubles_narrowed) {
  std::mt19937_64 random(2027);
  const struct {
    const char* name;
    double (*operation)(double, double);
    long double (*in_long_double)(long double, long double);
  } forms[] = {{"add", cm::add, [](long double x, long double y) { return x + y; }},
               {"subtract", cm::subtract, [](long double x, long double y) { return x - y; }},
               {"multiply", cm::multiply, [](long double x, long double y) { return x * y; }}};
  const auto check = [&](double a, double b) {
    for (const auto& form : forms) {
      const outcome expected = outcome_of([&] {
        return cm::detail::checked_narrow(form.in_long_double(a, b));
      });
      const outcome got = outcome_of([&] { return form.operation(a, b); });
      EXPECT_TRUE(got == expected) << form.name << "(" << a << ", " << b << ")";
    }
  };
  for (int i = 0; i < 20000; ++i) {
    const int exponent = static_cast<int>(random() % 2000) - 1000;
    // The second near the first's last bit: the tail of the sum below it.
    check(random_double(random, exponent),
          random_double(random, exponent - 53 - static_cast<int>(random() % 16)));
    check(random_double(random, exponent),
          random_double(random, static_cast<int>(random() % 2000) - 1000));
    // Products near the top of the range and below the normal ones.
    const int high = 1023 - static_cast<int>(random() % 4);
    check(random_double(random, high / 2), random_double(random, high - high / 2));
    const int low = -1022 - static_cast<int>(random() % 60);
    check(random_double(random, low / 2), random_double(random, low - low / 2));
  }
  // Sums just past DBL_MAX, by less and more than half its last unit.
  for (const double tail : {0x1p969, 0x1.fffffffffffffp969, 0x1p970, 0x1.0000000000001p970}) {
    check(max, tail);
    check(-max, -tail);
  }
}

TEST(subtract, of_a_number_from_itself_is_positive_zero) {
  for (const double x : {0.0, -0.0, 1.0, -2.5, min_subnormal, -min_subnormal, max, -max, 1e-300}) {
    EXPECT_EQ(bits(cm::subtract(x, x)), bits(0.0)) << x;
  }
}

TEST(root, odd_whole_degrees_of_negative_radicands_are_real) {
  for (const double degree : {3.0, 5.0, -3.0, 2147483647.0, -2147483647.0}) {
    const double r = cm::root(-1, degree);
    EXPECT_EQ(r, -1.0) << degree;
  }
}

}  // namespace
