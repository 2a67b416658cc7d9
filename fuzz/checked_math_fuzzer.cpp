// Calls every checked operation on pairs of doubles from the fuzz bytes and
// traps on any broken promise: a returned value that is not finite and within
// the double range, an exception of another type or with a message that
// operation cannot raise, an asymmetric add or multiply, x - x other than
// +0.0, a negative magnitude, or a form on operands in memory that gives
// other than its operation.
#include <checked_math/checked_math>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

namespace cm = checked_math;

enum class kind { overflow, domain, runtime };

struct allowed_error {
  kind type;
  const char* message;
};

const allowed_error overflow_only[] = {{kind::overflow, "double overflow"}};
const allowed_error divide_errors[] = {{kind::overflow, "double overflow"},
                                       {kind::runtime, "division by zero"}};
const allowed_error power_errors[] = {{kind::overflow, "double overflow"},
                                      {kind::overflow, "power overflow"},
                                      {kind::domain, "exponent requires a natural number"}};
const allowed_error root_errors[] = {{kind::overflow, "double overflow"},
                                     {kind::overflow, "root overflow"},
                                     {kind::domain, "root can not be 0"},
                                     {kind::domain, "zero to a negative root"},
                                     {kind::domain, "even root of negative number"},
                                     {kind::domain, "invalid root"}};
const allowed_error factorial_errors[] = {
    {kind::overflow, "factorial overflow"},
    {kind::domain, "factorial requires non-negative integer"}};

bool is_type(const std::exception& e, kind k) {
  switch (k) {
    case kind::overflow: return typeid(e) == typeid(std::overflow_error);
    case kind::domain: return typeid(e) == typeid(std::domain_error);
    case kind::runtime: return typeid(e) == typeid(std::runtime_error);
  }
  return false;
}

void require(bool property) {
  if (!property) __builtin_trap();
}

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The outcome of one call: a value, or the message of the exception raised.
struct outcome {
  bool returned;
  double value;
  std::string message;
};

template <std::size_t N, class Operation>
outcome checked_call(const allowed_error (&allowed)[N], Operation operation) {
  try {
    const double value = operation();
    require(std::isfinite(value) && std::fabs(value) <= DBL_MAX);
    return {true, value, ""};
  } catch (const std::exception& e) {
    bool known = false;
    for (const allowed_error& a : allowed) {
      known = known || (is_type(e, a.type) && std::strcmp(e.what(), a.message) == 0);
    }
    require(known);
    return {false, 0.0, e.what()};
  }
}

bool same(const outcome& x, const outcome& y) {
  return x.returned == y.returned && bits(x.value) == bits(y.value) && x.message == y.message;
}

// power does exactly `exponent` multiplications: keep whole exponents small
// so a single input cannot take seconds. Negative, fractional, NaN and huge
// exponents are rejected before any work and are tried as they come.
bool cheap_exponent(double e) {
  return !(std::floor(e) == e && e > 4096.0 && e <= 2147483647.0);
}

// The outcome of a form on operands in memory, its result apart from them or
// in the place of the first.
template <std::size_t N, class Into>
outcome into_call(const allowed_error (&allowed)[N], Into into, double a, double b,
                  bool in_place) {
  return checked_call(allowed, [&] {
    double result = 0.0;
    if (in_place) {
      result = a;
      into(result, result, b);
    } else {
      into(result, a, b);
    }
    return result;
  });
}

void check_pair(double a, double b) {
  for (const bool in_place : {false, true}) {
    require(same(checked_call(overflow_only, [&] { return cm::add(a, b); }),
                 into_call(overflow_only, cm::add_into, a, b, in_place)));
    require(same(checked_call(overflow_only, [&] { return cm::subtract(a, b); }),
                 into_call(overflow_only, cm::subtract_into, a, b, in_place)));
    require(same(checked_call(overflow_only, [&] { return cm::multiply(a, b); }),
                 into_call(overflow_only, cm::multiply_into, a, b, in_place)));
    require(same(checked_call(divide_errors, [&] { return cm::divide(a, b); }),
                 into_call(divide_errors, cm::divide_into, a, b, in_place)));
  }
  const outcome sum = checked_call(overflow_only, [&] { return cm::add(a, b); });
  require(same(sum, checked_call(overflow_only, [&] { return cm::add(b, a); })));
  const outcome product = checked_call(overflow_only, [&] { return cm::multiply(a, b); });
  require(same(product, checked_call(overflow_only, [&] { return cm::multiply(b, a); })));
  checked_call(overflow_only, [&] { return cm::subtract(a, b); });
  if (std::isfinite(a)) {
    const outcome zero = checked_call(overflow_only, [&] { return cm::subtract(a, a); });
    require(zero.returned && bits(zero.value) == bits(0.0));
  }
  const outcome quotient = checked_call(divide_errors, [&] { return cm::divide(a, b); });
  if (b == 0.0) require(quotient.message == "division by zero");
  if (cheap_exponent(b)) checked_call(power_errors, [&] { return cm::power(a, b); });
  checked_call(root_errors, [&] { return cm::root(a, b); });
  checked_call(factorial_errors, [&] { return cm::factorial(a); });
  const outcome magnitude = checked_call(overflow_only, [&] { return cm::absolute(a); });
  if (magnitude.returned) {
    require(magnitude.value > 0.0 || bits(magnitude.value) == bits(0.0) ||
            bits(magnitude.value) == bits(-0.0));
    require(std::fabs(magnitude.value) == std::fabs(a));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (; size >= 2 * sizeof(double); data += 2 * sizeof(double), size -= 2 * sizeof(double)) {
    double a, b;
    std::memcpy(&a, data, sizeof a);
    std::memcpy(&b, data + sizeof a, sizeof b);
    check_pair(a, b);
  }
  // A short tail still gives a pair: a small whole exponent and degree from
  // its bytes, the case a random double almost never hits.
  if (size > 0) {
    check_pair(static_cast<double>(static_cast<std::int8_t>(data[0])) * 1.5,
               static_cast<double>(data[size - 1] % 16));
  }
  return 0;
}
