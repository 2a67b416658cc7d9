#ifndef STDDEV_TESTS_SIZING_H
#define STDDEV_TESTS_SIZING_H

namespace test {

// Under an emulator a test that sweeps millions of numbers would take most
// of an hour; those sized for speed take a twentieth of their count there.
inline constexpr bool under_emulation = STDDEV_UNDER_EMULATION != 0;

constexpr int sized_for_speed(int native_count) {
  return under_emulation ? native_count / 20 : native_count;
}

}  // namespace test

#endif  // STDDEV_TESTS_SIZING_H
