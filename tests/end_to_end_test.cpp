#include "process.h"
#include "token_soup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

using test::outcome;

struct filter_case {
  const char* name;
  std::string input;
  outcome expected;
};

void PrintTo(const filter_case& c, std::ostream* os) { *os << c.name; }

outcome success(const std::string& line) { return {line, "", 0}; }
outcome failure(const std::string& message) { return {"", "stddev: " + message + "\n", 1}; }

std::string repeated(const std::string& token, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += token + "\n";
  return s;
}

class filter : public ::testing::TestWithParam<filter_case> {};

TEST_P(filter, prints_exactly) {
  const filter_case& c = GetParam();
  const outcome got = test::run(STDDEV_BINARY, c.input);
  EXPECT_EQ(got.out, c.expected.out);
  EXPECT_EQ(got.err, c.expected.err);
  EXPECT_EQ(got.status, c.expected.status);
}

INSTANTIATE_TEST_SUITE_P(results, filter, ::testing::Values(
    filter_case{"empty", "", success("0.0\n")},
    filter_case{"only_space", " \t\n\v\f\r ", success("0.0\n")},
    filter_case{"no_number_at_start", "x 1 2", success("0.0\n")},
    filter_case{"one_number", "42\n", success("0.0\n")},
    filter_case{"one_and_two", "1 2", success("0.707107 \n")},
    filter_case{"classic_eight", "2 4 4 4 5 5 7 9\n", success("2.138090 \n")},
    filter_case{"any_white_space", "2\t4\n4\r\n4\v5\f5  7\n\n9", success("2.138090 \n")},
    filter_case{"stops_at_text", "1 2 x 3", success("0.707107 \n")},
    filter_case{"equal_numbers", "5 5", success("0.000000 \n")},
    filter_case{"hex_floats", "0x1p1 0x1p2 0x1p2 0x1p2 0x1.4p2 5 7 9", success("2.138090 \n")},
    filter_case{"signs_and_exponents", "+2 4e0 .4e1 4. 50e-1 +5 7 0.9E1", success("2.138090 \n")},
    filter_case{"negative_numbers", "-1 -2", success("0.707107 \n")},
    // Sums of deviations from the first number keep these exact.
    filter_case{"large_mean_unit_spread", "1000000001 1000000002 1000000003", success("1.000000 \n")},
    filter_case{"timestamps", "1700000000.001 1700000000.002 1700000000.003", success("0.001000 \n")},
    filter_case{"repeated_tenth", "0.1 0.1 0.1", success("0.000000 \n")},
    filter_case{"two_huge_equal", "1e154 1e154", success("0.000000 \n")},
    filter_case{"seven_huge_equal", repeated("5.067675058449691e153", 7), success("0.000000 \n")},
    filter_case{"lone_huge", "1e200", success("0.0\n")},
    filter_case{"out_of_range_underflows_to_zero", "1e-400 0", success("0.000000 \n")}));

INSTANTIATE_TEST_SUITE_P(errors, filter, ::testing::Values(
    filter_case{"inf_first", "inf 1 2", failure("double overflow")},
    filter_case{"inf_later", "1 2 inf", failure("double overflow")},
    filter_case{"nan_later", "1 nan", failure("double overflow")},
    filter_case{"negative_infinity", "1 -infinity", failure("double overflow")},
    filter_case{"out_of_range_is_infinite", "1 1e400", failure("double overflow")},
    filter_case{"square_too_large", "0 1e200", failure("double overflow")},
    filter_case{"sum_of_squares_too_large", "0 1e154 1e154", failure("double overflow")},
    filter_case{"stops_before_trailing_garbage", "1 inf x", failure("double overflow")}));

// The fast reader changes nothing a user can see: the built filter and the
// scanf-only build print the same bytes and exit the same way.
void expect_same_as_scanf_build(const std::string& input) {
  const outcome reference = test::run(STDDEV_SCANF_BINARY, input);
  EXPECT_EQ(test::run(STDDEV_BINARY, input), reference)
      << "input of " << input.size() << " bytes: \"" << input.substr(0, 80) << "\"";
}

TEST(filter_against_scanf_build, awkward_tokens) {
  for (std::size_t i = 0; i < test::awkward_token_count; ++i) {
    const std::string token = test::awkward_tokens[i];
    expect_same_as_scanf_build("1 " + token + " 2\n");
    expect_same_as_scanf_build("3 5 " + token);
  }
}

TEST(filter_against_scanf_build, input_of_many_blocks) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> around_1000(990, 1010);
  std::string input;
  char number[32];
  for (int i = 0; i < 150000; ++i) {
    std::snprintf(number, sizeof number, i % 7 ? "%.6f\n" : "%.17g ", around_1000(rng));
    input += number;
  }
  expect_same_as_scanf_build(input);
  expect_same_as_scanf_build(input + "0x1p10 nan");
}

TEST(filter_against_scanf_build, random_soups) {
  std::mt19937 rng(7);
  for (int i = 0; i < 60; ++i) {
    expect_same_as_scanf_build(test::random_soup(rng));
  }
}

}  // namespace
