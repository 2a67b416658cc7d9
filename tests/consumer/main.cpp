#include <checked_math/checked_math>

#include <cstdio>
#include <cstring>
#include <stdexcept>

int main() {
  const double sum = checked_math::add(1, 1.1102230246251568e-16);
  const double root = checked_math::root(-8, 3);
  if (sum != 1.0 || root != -2.0) {
    std::fprintf(stderr, "consumer: wrong results %.17g %.17g\n", sum, root);
    return 1;
  }
  try {
    checked_math::divide(1, 0);
  } catch (const std::runtime_error& e) {
    if (std::strcmp(e.what(), "division by zero") == 0) {
      std::puts("consumer: ok");
      return 0;
    }
  }
  std::fputs("consumer: divide(1, 0) did not raise \"division by zero\"\n", stderr);
  return 1;
}
