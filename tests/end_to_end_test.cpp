#include "process.h"
#include "token_soup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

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
// The result line, and the line on stderr that says where reading stopped.
outcome stopped(const std::string& line, const std::string& note) {
  return {line, "stddev: " + note + "\n", 0};
}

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
    filter_case{"no_number_at_start", "x 1 2",
                stopped("0.0\n", "line 1: \"x\" is not a number: read 0 numbers, ignored the rest")},
    filter_case{"one_number", "42\n", success("0.0\n")},
    filter_case{"one_and_two", "1 2", success("0.707107 \n")},
    filter_case{"classic_eight", "2 4 4 4 5 5 7 9\n", success("2.138090 \n")},
    filter_case{"any_white_space", "2\t4\n4\r\n4\v5\f5  7\n\n9", success("2.138090 \n")},
    filter_case{"stops_at_text", "1 2 x 3",
                stopped("0.707107 \n", "line 1: \"x\" is not a number: read 2 numbers, ignored the rest")},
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
    filter_case{"inf_first", "inf 1 2", failure("line 1: \"inf\": double overflow")},
    filter_case{"inf_later", "1\n2\ninf\n", failure("line 3: \"inf\": double overflow")},
    filter_case{"nan_later", "1\r\nnan\r\n", failure("line 2: \"nan\": double overflow")},
    filter_case{"nan_with_its_payload", "1\n\n nan(0x1f)", failure("line 3: \"nan(0x1f)\": double overflow")},
    filter_case{"negative_infinity", "1 -infinity", failure("line 1: \"-infinity\": double overflow")},
    filter_case{"out_of_range_is_infinite", "1\n1e400", failure("line 2: \"1e400\": double overflow")},
    filter_case{"long_out_of_range_shown_short", "1\n1" + std::string(400, '0'),
                failure("line 2: \"1000000000000000...\": double overflow")},
    filter_case{"hex_out_of_range", "1\n-0x1p99999\n", failure("line 2: \"-0x1p99999\": double overflow")},
    filter_case{"square_too_large", "0 1e200", failure("number 2: double overflow")},
    filter_case{"sum_of_squares_too_large", "0 1e154 1e154",
                failure("after reading 3 numbers: double overflow")},
    filter_case{"stops_before_trailing_garbage", "1 inf x", failure("line 1: \"inf\": double overflow")},
    filter_case{"overflow_before_the_stop_wins", "0 1e200 x",
                failure("number 2: double overflow")},
    filter_case{"first_too_large_to_square_is_told", "1 -1.5e154 2e200 3",
                failure("number 2: double overflow")},
    filter_case{"deviations_too_large_for_their_sum", "1e154\n-1e154\n",
                failure("after reading 2 numbers: double overflow")},
    filter_case{"first_not_finite_is_told", "1\n1e300\ninf\nnan\n",
                failure("line 3: \"inf\": double overflow")}));

// Reading stops at the first text that is not a number; the result is that
// of the numbers before it, and one line on stderr says so.
INSTANTIATE_TEST_SUITE_P(early_stops, filter, ::testing::Values(
    filter_case{"header_line", "price\n1\n2\n3\n",
                stopped("0.0\n", "line 1: \"price\" is not a number: read 0 numbers, ignored the rest")},
    filter_case{"mid_stream_na", "1\n2\nNA\n4\n5\n",
                stopped("0.707107 \n", "line 3: \"NA\" is not a number: read 2 numbers, ignored the rest")},
    filter_case{"text_after_the_last_number", "1 2\n3\n\ntotal\n",
                stopped("1.000000 \n", "line 4: \"total\" is not a number: read 3 numbers, ignored the rest")},
    filter_case{"one_number_read", "5\r\n-\r\n",
                stopped("0.0\n", "line 2: \"-\" is not a number: read 1 number, ignored the rest")},
    filter_case{"text_joined_to_a_number", "1 2x3",
                stopped("0.707107 \n", "line 1: \"x3\" is not a number: read 2 numbers, ignored the rest")},
    // Shown safely: no control bytes or long runs reach the terminal.
    filter_case{"control_bytes_and_quotes", "1 2 \x1b[2J\"\\\x80",
                stopped("0.707107 \n", "line 1: \"\\x1b[2J\\\"\\\\\\x80\" is not a number: read 2 numbers, "
                        "ignored the rest")},
    filter_case{"long_text", "1 2 " + std::string(100000, 'z'),
                stopped("0.707107 \n", "line 1: \"zzzzzzzzzzzzzzzz...\" is not a number: read 2 numbers, "
                        "ignored the rest")},
    filter_case{"text_longer_than_the_buffer", "1\n2\n" + std::string(600000, 'z') + "\n3",
                stopped("0.707107 \n", "line 3: \"zzzzzzzzzzzzzzzz...\" is not a number: read 2 numbers, "
                        "ignored the rest")},
    filter_case{"clean_end", "1\n2\n\n", success("0.707107 \n")}));

// Lines of one number each, in one printf form: past many refills of the
// buffer, and taken by the path of that form.
constexpr int many_lines = 200000;
const char* const line_forms[] = {"%.6f\n", "%.17g\n", "%a\n", "%.3e\r\n"};

std::string lines_of(const char* form) {
  std::string input;
  char number[40];
  for (int i = 0; i < many_lines; ++i) {
    std::snprintf(number, sizeof number, form, 1000.0 + i % 100);
    input += number;
  }
  return input;
}

// Line ends are counted across every refill of the buffer and every path a
// token takes, fast or exact.
TEST(early_stop, counts_every_line_end_before_it) {
  for (const char* form : line_forms) {
    const std::string input = lines_of(form);
    constexpr int lines = many_lines;
    const outcome got = test::run(STDDEV_BINARY, input + "\n\n#end\n1\n");
    EXPECT_EQ(got.err, "stddev: line " + std::to_string(lines + 3) +
                           ": \"#end\" is not a number: read " + std::to_string(lines) +
                           " numbers, ignored the rest\n")
        << form;
    EXPECT_EQ(got.status, 0);
  }
}

// An error at a number that is not finite names its line, however far into
// the input, whichever path took the numbers before it, and whichever path
// takes the number itself.
TEST(error_at_a_number, counts_every_line_end_before_it) {
  for (const char* form : line_forms) {
    const std::string input = lines_of(form);
    constexpr int lines = many_lines;
    for (const std::string& token : std::vector<std::string>{"nan", "-INF", "1.5e999", "1e400", "-0x1p2000",
                                    "1" + std::string(400, '0') + ".5"}) {
      const outcome got = test::run(STDDEV_BINARY, input + "\n" + token + "\n1\n");
      EXPECT_EQ(got.err, "stddev: line " + std::to_string(lines + 2) + ": \"" +
                             token.substr(0, 16) + (token.size() > 16 ? "..." : "") +
                             "\": double overflow\n")
          << form << " " << token;
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.status, 1);
    }
  }
}

// The fast reader changes nothing a user can see: the built filter and the
// scanf-only build print the same bytes and exit the same way.
void expect_same_as_scanf_build(const std::string& input) {
  const outcome reference = test::run(STDDEV_SCANF_BINARY, input);
  EXPECT_EQ(test::without_places(test::run(STDDEV_BINARY, input)), reference)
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
