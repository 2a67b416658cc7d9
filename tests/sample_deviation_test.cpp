#include "accumulation/deviation_sums.h"
#include "machine/machine.h"
#include "accumulation/sample_deviation.h"
#include "machine/vector_steps.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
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

TEST(sample_deviation, a_variance_below_the_subnormals_is_zero_not_an_error) {
  // About the first number, the squares of these deviations round among the
  // subnormals and leave the block's sum of squared deviations negative;
  // summed again about the mean it is zero, as the exact variance,
  // 18.25 * 2^-1080, is when rounded to a double.
  stddev::sample_deviation d;
  for (const double v : {0x1p-537, -0x1p-540, 0x1.8p-539, -0x1p-540}) d.add(v);
  EXPECT_EQ(d.result(), 0.0);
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

// Unsigned 128-bit integers, modulo 2^128, for the exact deviation below on
// targets without a 128-bit integer type.
struct uint128 {
  std::uint64_t high = 0, low = 0;
};

uint128 operator+(uint128 a, uint128 b) {
  const std::uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

uint128 operator-(uint128 a, uint128 b) {
  return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
}

uint128 operator*(uint128 a, std::uint64_t b) {
  return {a.high * b + stddev::machine::full_product_64(a.low, b).high, a.low * b};
}

uint128 square(std::int64_t v) {
  const auto magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
  return uint128{0, magnitude} * magnitude;
}

// The exact sample deviation of whole numbers: n * sum x^2 - (sum x)^2 in
// 128-bit integers (the sum itself fits in 64 bits), so only the last
// division and root round.
long double exact_deviation(const std::vector<std::int64_t>& values) {
  std::int64_t sum = 0;
  uint128 sum_of_squares;
  for (const std::int64_t v : values) {
    sum += v;
    sum_of_squares = sum_of_squares + square(v);
  }
  const std::uint64_t n = values.size();
  const uint128 spread = sum_of_squares * n - square(sum);
  const long double spread_value =
      std::ldexp(static_cast<long double>(spread.high), 64) + static_cast<long double>(spread.low);
  return std::sqrt(spread_value / static_cast<long double>(n * (n - 1)));
}

// Lengths around the block size, offsets up to 1e12 against spreads down to
// 1, and one outlier at the places that are hard for a block's reference:
// first, last, at either side of a block boundary.
TEST(sample_deviation, is_close_to_the_exact_value_across_blocks_and_outliers) {
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  const std::size_t lengths[] = {2, 3, block - 1, block, block + 1, 2 * block + 1, 4000};
  const std::int64_t offsets[] = {0, 1000000, 1000000000000, -1000000000000};
  const std::int64_t spreads[] = {1, 1000, 1000000};
  const std::int64_t outliers[] = {0, 1000000000000, -1000000000000};
  std::mt19937_64 random(20261222);
  for (const std::size_t n : lengths) {
    for (const std::int64_t offset : offsets) {
      for (const std::int64_t spread : spreads) {
        for (const std::int64_t outlier : outliers) {
          const std::size_t places[] = {0, n - 1, std::min(n - 1, block - 1), std::min(n - 1, block),
                                        static_cast<std::size_t>(random() % n)};
          for (const std::size_t place : places) {
            std::vector<std::int64_t> values(n);
            for (auto& v : values) v = offset + static_cast<std::int64_t>(random() % (spread + 1));
            values[place] = outlier;
            stddev::sample_deviation d;
            for (const std::int64_t v : values) d.add(static_cast<double>(v));
            const long double exact = exact_deviation(values);
            const long double error = std::fabs(d.result() - exact) / (exact == 0 ? 1 : exact);
            ASSERT_LE(error, 2e-15L) << n << " numbers around " << offset << ", spread " << spread
                                     << ", " << outlier << " at " << place;
          }
        }
      }
    }
  }
}

// values summed as add() holds them, blocks side by side, and with finish()
// after every block, which folds each block on its own: whether each run
// failed with an overflow, and where it did not, its result.
struct summed_both_ways {
  bool together_failed = false, one_by_one_failed = false;
  double together = 0.0, one_by_one = 0.0;
};

summed_both_ways sum_both_ways(const std::vector<double>& values) {
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  stddev::sample_deviation together, one_by_one;
  summed_both_ways summed;
  try {
    for (const double v : values) together.add(v);
    together.finish();
  } catch (const std::overflow_error&) {
    summed.together_failed = true;
  }
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      one_by_one.add(values[i]);
      if ((i + 1) % block == 0) one_by_one.finish();
    }
    one_by_one.finish();
  } catch (const std::overflow_error&) {
    summed.one_by_one_failed = true;
  }
  if (!summed.together_failed) summed.together = together.result();
  if (!summed.one_by_one_failed) summed.one_by_one = one_by_one.result();
  return summed;
}

// The blocks summed side by side must give the same bits as each folded on
// its own, also where one of them is re-summed about its mean or overflows
// about its first number.
TEST(sample_deviation, blocks_summed_side_by_side_match_blocks_folded_one_by_one) {
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const double offset : {0.0, 5000.0, 1e12}) {
    for (const std::size_t odd_place : {std::size_t{0}, block - 1, block, 3 * block + 7}) {
      for (const double odd : {0.0, -1e9, 1.3e154}) {
        std::vector<double> values(9 * block + 13);
        for (auto& v : values) v = offset + noise(random) * (1 + offset * 1e-9);
        values[odd_place] = odd;
        const summed_both_ways summed = sum_both_ways(values);
        ASSERT_EQ(summed.together_failed, summed.one_by_one_failed) << odd << " at " << odd_place;
        if (!summed.together_failed) {
          EXPECT_EQ(summed.together, summed.one_by_one)
              << "offset " << offset << ", " << odd << " at " << odd_place;
        }
      }
    }
  }
}

// About the first number read, 0, the squares of the few huge numbers fit;
// about a huge number taken as a later block's reference, its zeros' would
// not. The first case's reference is 0 (the middle of 1.3e154, 0 and 0); the
// second's, the middle of 0, 9e153 and 9e153, is huge.
TEST(sample_deviation, a_later_block_far_from_its_reference_does_not_overflow) {
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  struct huge_case {
    double huge;
    std::vector<std::size_t> places;
  };
  const huge_case cases[] = {{1.3e154, {block}}, {9e153, {block + block / 2, 2 * block - 1}}};
  for (const huge_case& c : cases) {
    stddev::sample_deviation d;
    std::vector<double> values(2 * block, 0.0);
    for (const std::size_t place : c.places) values[place] = c.huge;
    for (const double v : values) d.add(v);
    const long double n = values.size(), k = c.places.size();
    const long double expected = c.huge * std::sqrt(k * (1 - k / n) / (n - 1));
    EXPECT_NEAR(d.result(), expected, 1e-15L * expected) << c.huge;
  }
}

// Two numbers whose squares' sum, in long double, lies above DBL_MAX by
// less than the half unit that narrowing it to double rounds away (where
// long double is wider than double): the addition fails, as one pass over
// the input would fail, in the first block of a long input; in a later
// block, whose reference is 0, the block is summed again about its mean,
// and the run does not fail. Side by side with another block, as on its
// own.
TEST(sample_deviation, a_sum_of_squares_just_past_the_range_fails_only_in_the_first_block) {
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  constexpr double a = 1.3407807929942596e154, b = 1.579493712212366e146;
  const bool one_pass_fails = [&] {
    try {
      checked_math::add(checked_math::multiply(a, a), checked_math::multiply(b, b));
      return false;
    } catch (const std::overflow_error&) {
      return true;
    }
  }();
  for (const std::size_t first_place : {std::size_t{4}, block + 4}) {
    std::vector<double> values(2 * block, 0.0);
    values[first_place] = a;
    values[first_place + 4] = b;  // in the same one of the running sums
    const summed_both_ways summed = sum_both_ways(values);
    const bool fails = one_pass_fails && first_place < block;
    EXPECT_EQ(summed.together_failed, fails) << first_place;
    EXPECT_EQ(summed.one_by_one_failed, fails) << first_place;
    if (!fails) {
      EXPECT_EQ(summed.together, summed.one_by_one);
    }
  }
}

// A later block whose sum of squares leaves the range about its reference
// (one of its numbers, zeros and huge numbers in turn) but not about its
// mean is summed again about its mean, and the run does not fail.
TEST(sample_deviation, a_later_block_whose_squares_overflow_about_its_reference_does_not_fail) {
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  constexpr double huge = 1.34e153;  // 128 huge^2 overflows, 64 huge^2 does not
  std::vector<double> values(2 * block, huge / 2);
  for (std::size_t i = block; i < 2 * block; ++i) values[i] = i % 2 * huge;
  stddev::sample_deviation d;
  for (const double v : values) d.add(v);
  const double expected = 8 * huge / std::sqrt(2.0 * block - 1);
  EXPECT_NEAR(d.result(), expected, 1e-15 * expected);
}

// Where the mean moves far during the run (a trend, a first block at one
// level and the rest at another, levels taking turns just off the block
// edges), an error that the running mean gathered merge by merge would enter
// every merge alike. Whole numbers, so the exact value is at hand.
TEST(sample_deviation, stays_within_a_unit_of_the_exact_value_when_the_mean_moves) {
  constexpr std::int64_t count = 1000000;
  std::mt19937_64 random(16);
  const std::function<std::int64_t(std::int64_t)> kinds[] = {
      [&](std::int64_t i) { return i * 1000000 + static_cast<std::int64_t>(random() % 1000); },
      [&](std::int64_t i) {
        return (i < 256 ? 0 : 1000000000000) + static_cast<std::int64_t>(random() % 3);
      },
      [&](std::int64_t i) {
        return i / 253 % 2 * 1000000000 + static_cast<std::int64_t>(random() % 3);
      }};
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    std::vector<std::int64_t> values(count);
    for (std::int64_t i = 0; i < count; ++i) values[i] = kinds[k](i);
    stddev::sample_deviation d;
    for (const std::int64_t v : values) d.add(static_cast<double>(v));
    const long double exact = exact_deviation(values);
    const double got = d.result();
    const double unit = std::nextafter(got, HUGE_VAL) - got;
    EXPECT_LE(std::fabs(got - exact), unit) << "kind " << k << ": " << got << " against "
                                            << static_cast<double>(exact);
  }
}

TEST(sample_deviation, a_number_that_is_not_finite_fails_in_any_block) {
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  const double not_finite[] = {HUGE_VAL, -HUGE_VAL, std::nan("")};
  for (const double bad : not_finite) {
    for (const std::size_t place : {block, block + 1, 3 * block - 1}) {
      stddev::sample_deviation d;
      try {
        for (std::size_t i = 0; i < 3 * block; ++i) d.add(i == place ? bad : 1e154 * (i % 2));
        d.finish();
        ADD_FAILURE() << bad << " at " << place << " was accepted";
      } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "double overflow");
      }
    }
  }
}

// Two blocks' sums of deviations by the vector steps and by the x87's (or
// the target's long double) must agree bit for bit, and those steps round
// some results twice, where plain double arithmetic would not: numbers of
// full significands, whose products and sums leave many bits out; squares
// that underflow, or come near DBL_MAX or past it; integers and short
// decimals, whose sums are exact or ties; and infinities, NaNs and zeros.
TEST(deviation_sums, vector_steps_give_the_bits_of_long_double_steps) {
  if (stddev::widest_vector_steps() == stddev::vector_steps::baseline) {
    GTEST_SKIP() << "no vector steps for the sums on this processor";
  }
  constexpr std::size_t block = stddev::sample_deviation::block_size;
  std::mt19937_64 random(31);
  const auto full = [&](int exponent) {
    const auto significand = static_cast<double>((random() >> 11) | (std::uint64_t{1} << 52));
    return std::ldexp(random() & 1 ? -significand : significand, exponent - 52);
  };
  const std::function<double()> shapes[] = {
      [&] { return full(static_cast<int>(random() % 7) - 3); },
      [&] { return 1000.0 + full(static_cast<int>(random() % 30) - 20); },
      [&] { return full(static_cast<int>(random() % 1200) - 600); },
      [&] { return full(-540 + static_cast<int>(random() % 60)); },
      [&] { return full(508 + static_cast<int>(random() % 5)); },
      [&] { return static_cast<double>(random() % 2000) - 1000.0; },
      [&] { return static_cast<double>(random() % 2000000) / 1000.0; },
      [&] {
        const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), DBL_MAX, 1.0};
        return random() % 64 == 0 ? specials[random() % 6] : full(0);
      }};
  const auto bits = [](const double* values, std::size_t count) {
    std::vector<std::uint64_t> b(count);
    std::memcpy(b.data(), values, count * sizeof(double));
    return b;
  };
  for (std::size_t shape = 0; shape < std::size(shapes); ++shape) {
    for (int round = 0; round < 200; ++round) {
      std::vector<double> numbers(2 * block);
      for (auto& n : numbers) n = shapes[shape]();
      const double references[2] = {numbers[random() % block], shapes[shape]()};
      // Every kind of steps here (the baseline last) against the baseline.
      const std::vector<stddev::vector_steps> kinds = stddev::vector_steps_here();
      std::vector<std::array<double, 8>> sums(kinds.size()), squares(kinds.size());
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        sums[k].fill(0.0);
        squares[k].fill(0.0);
        stddev::sum_two_blocks_side_by_side(numbers.data(), block, references, sums[k].data(),
                                            squares[k].data(), kinds[k]);
      }
      for (std::size_t k = 0; k + 1 < kinds.size(); ++k) {
        ASSERT_EQ(bits(sums[k].data(), 8), bits(sums.back().data(), 8))
            << "steps " << static_cast<int>(kinds[k]) << ", shape " << shape << ", round "
            << round;
        ASSERT_EQ(bits(squares[k].data(), 8), bits(squares.back().data(), 8))
            << "steps " << static_cast<int>(kinds[k]) << ", shape " << shape << ", round "
            << round;
      }
    }
  }
}

}  // namespace
