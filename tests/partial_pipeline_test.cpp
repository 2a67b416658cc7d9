// stddev-partial on each part of an input and stddev-merge over their lines,
// the real binaries on real bytes: they print what stddev prints on the
// whole input, and fail as it fails.
#include "process.h"
#include "sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test::outcome;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The places an input may be cut at white space: not inside a token.
std::vector<std::size_t> cuts_of(const std::string& input) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < input.size(); ++i) {
    if (is_space(input[i - 1]) || is_space(input[i])) cuts.push_back(i);
  }
  return cuts;
}

std::vector<std::string> cut_at(const std::string& input, std::vector<std::size_t> cuts) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    parts.push_back(input.substr(from, cut - from));
    from = cut;
  }
  parts.push_back(input.substr(from));
  return parts;
}

outcome pipeline(const std::vector<std::string>& parts) {
  std::string lines;
  for (const std::string& part : parts) {
    const outcome partial = test::run(STDDEV_PARTIAL_BINARY, part);
    EXPECT_EQ(partial.status, 0) << partial.err;
    EXPECT_EQ(partial.err, "");
    lines += partial.out;
  }
  return test::run(STDDEV_MERGE_BINARY, lines);
}

// stddev's outcome as stddev-merge words it.
outcome as_merge_says(outcome o) {
  std::string err;
  for (std::size_t from = 0; from < o.err.size();) {
    const std::size_t end = o.err.find('\n', from);
    std::string line = o.err.substr(from, end - from);
    if (line.rfind("stddev: ", 0) == 0) line = "stddev-merge: " + line.substr(8);
    err += line + "\n";
    from = end == std::string::npos ? o.err.size() : end + 1;
  }
  o.err = err;
  return o;
}

// Printed results equal, or a unit in the last place of the double apart.
bool within_an_ulp(const std::string& got, const std::string& expected) {
  if (got == expected) return true;
  if (got.size() < 2 || expected.size() < 2 || got.back() != '\n') return false;
  const double a = std::strtod(got.c_str(), nullptr), b = std::strtod(expected.c_str(), nullptr);
  const double ulp = std::nextafter(b, INFINITY) - b;
  return std::fabs(a - b) <= std::fmax(ulp, 1e-6) * 1.0001;
}

void expect_as_stddev(const std::string& whole, const std::vector<std::string>& parts) {
  const outcome expected = as_merge_says(test::run(STDDEV_BINARY, whole));
  const outcome got = pipeline(parts);
  std::string shown;
  for (const std::string& part : parts) shown += "[" + part.substr(0, 40) + "]";
  EXPECT_EQ(got.status, expected.status) << shown;
  EXPECT_EQ(got.err, expected.err) << shown;
  EXPECT_TRUE(within_an_ulp(got.out, expected.out)) << got.out << " " << expected.out << shown;
}

std::string numbers(const char* form, int count, std::mt19937& rng, double mean, double spread) {
  std::normal_distribution<double> value(mean, spread);
  std::string s;
  char number[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, form, value(rng));
    s += number;
  }
  return s;
}

// Every cut into two parts, and the input cut at every place at once.
class split_anywhere : public ::testing::TestWithParam<const char*> {};

TEST_P(split_anywhere, prints_what_stddev_prints) {
  const std::string input = GetParam();
  const std::vector<std::size_t> cuts = cuts_of(input);
  expect_as_stddev(input, {input});
  for (const std::size_t cut : cuts) expect_as_stddev(input, cut_at(input, {cut}));
  expect_as_stddev(input, cut_at(input, cuts));
}

INSTANTIATE_TEST_SUITE_P(
    inputs, split_anywhere,
    ::testing::Values("2 4 4 4 5 5 7 9\n", "", " \n\t ", "42\n", "5 5", "0.1 0.1 0.1",
                      "0x1p1 +4 .4e1 4. 50e-1\n", "1\n2\nNA\n4\n5\n", "price\n1\n2\n3\n",
                      "1 2\n3\n\ntotal\n", "1 2 inf 3\n", "1 2 x inf\n", "1 nan\n",
                      "0 1e200 5\n", "1e154 1e154 1\n", "0 1e154 1e154\n",
                      "-7e153 7e153\n", "1 -7e153 7e153 x\n", "1\r\n2\r\n#\r\n",
                      "1e-400 0 5e-324\n"));

// Long inputs cut at random places into parts of every size, from one token
// up: outliers, large means, stops and errors deep inside.
TEST(split_at_random, prints_what_stddev_prints) {
  std::mt19937 rng(2026);
  std::vector<std::string> inputs = {
      numbers("%.6f\n", 3000, rng, 1000, 10),
      numbers("%.17g ", 2000, rng, 1e12, 1e9),
      numbers("%.4f\n", 1500, rng, 5000, 0.01) + "0\n" + numbers("%.4f\n", 1500, rng, 5000, 0.01),
      numbers("%.6f\n", 700, rng, 0, 1) + "NA\n" + numbers("%.6f\n", 700, rng, 0, 1),
      numbers("%.6f\n", 900, rng, 0, 1) + "1e300\n" + numbers("%.6f\n", 100, rng, 0, 1),
      numbers("%.6f\n", 600, rng, 3, 1) + "x\n1e300\n",
      numbers("%.3e\n", 1000, rng, 0, 1e150),
  };
  const int splits = test::under_emulation ? 2 : 8;
  for (const std::string& input : inputs) {
    const std::vector<std::size_t> cuts = cuts_of(input);
    for (int s = 0; s < splits; ++s) {
      std::vector<std::size_t> chosen;
      const std::size_t parts = 2 + rng() % 12;
      for (std::size_t i = 0; i + 1 < parts; ++i) chosen.push_back(cuts[rng() % cuts.size()]);
      std::sort(chosen.begin(), chosen.end());
      expect_as_stddev(input, cut_at(input, chosen));
    }
  }
}

struct merge_failure {
  const char* name;
  std::string lines;
  std::string message;
};

void PrintTo(const merge_failure& c, std::ostream* os) { *os << c.name; }

class merge_refuses : public ::testing::TestWithParam<merge_failure> {};

// Whatever is wrong with its input, the merge writes one line naming the
// line at fault, and nothing on stdout.
TEST_P(merge_refuses, names_the_line) {
  EXPECT_EQ(test::run(STDDEV_MERGE_BINARY, GetParam().lines),
            (outcome{"", "stddev-merge: " + GetParam().message + "\n", 1}));
}

std::string partial_of(const std::string& input) {
  return test::run(STDDEV_PARTIAL_BINARY, input).out;
}

INSTANTIATE_TEST_SUITE_P(
    lines, merge_refuses,
    ::testing::Values(
        merge_failure{"empty_input", "", "no input: no lines of stddev-partial"},
        merge_failure{"stddev_output", "2.138090 \n", "part line 1: not a line of stddev-partial"},
        merge_failure{"second_line_damaged",
                      partial_of("1 2") + partial_of("3 4").replace(40, 1, "7"),
                      "part line 2: damaged: its checksum does not match"},
        merge_failure{"damaged_after_a_stop", partial_of("1 x") + "junk\n",
                      "part line 2: not a line of stddev-partial"},
        merge_failure{"truncated", partial_of("1 2").substr(0, 50),
                      "part line 1: truncated: no line end"},
        merge_failure{"no_line_end", partial_of("1 2").substr(0, partial_of("1 2").size() - 1),
                      "part line 1: truncated: no line end"},
        merge_failure{"blank_line", partial_of("1 2") + "\n", "part line 2: empty line"},
        merge_failure{"endless_line", std::string(100000, '7') + "\n",
                      "part line 1: too long for a line of stddev-partial"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(stddev_partial, reads_a_file_and_refuses_bad_arguments) {
  const std::string usage = "stddev-partial: usage: stddev-partial [FILE | --part K/N FILE | "
                            "--split START+LENGTH] (see --help)\n";
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "--part 1/2").err, usage);
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "--part 1/2 --split 0+5 /dev/null").err, usage);
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "--split 5").err,
            "stddev-partial: --split 5: not of the form START+LENGTH\n");
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "--part 3/2 /dev/null").err,
            "stddev-partial: --part 3/2: needs 1 <= K <= N <= 1000000\n");
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "--part=1/x /dev/null").err,
            "stddev-partial: --part 1/x: not of the form K/N\n");
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "/nonexistent").err,
            "stddev-partial: /nonexistent: No such file or directory\n");
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "--part 1/1 /dev/null").err,
            "stddev-partial: /dev/null: not a regular file: --part needs one\n");
  EXPECT_EQ(test::run(STDDEV_PARTIAL_BINARY, "", "> /dev/full").err,
            "stddev-partial: write error: No space left on device\n");
}

// Both programs answer --help on stdout with status 0, and --version with
// the version the build and the packages carry; the merge takes no other
// argument, and reads no input for these.
TEST(programs, answer_help_and_version) {
  for (const std::string binary : {STDDEV_PARTIAL_BINARY, STDDEV_MERGE_BINARY}) {
    const std::string name = binary.substr(binary.rfind('/') + 1);
    const outcome help = test::run(binary, "1 2\n", "--help");
    EXPECT_EQ(help.out.rfind("Usage: " + name, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(test::run(binary, "1 2\n", "--version"),
              (outcome{name + " (stddev) " + STDDEV_VERSION + "\n", "", 0}));
    EXPECT_EQ(test::run(binary, "", "--help > /dev/full").err,
              name + ": write error: No space left on device\n");
  }
  EXPECT_EQ(test::run(STDDEV_MERGE_BINARY, "", "-k"),
            (outcome{"", "stddev-merge: unknown argument \"-k\" (see --help)\n", 1}));
}

// Lines of a text file moved through another system end in CRLF: the CR is
// no part of the line. Any other change to a line is still refused.
TEST(merge, reads_lines_with_crlf_ends) {
  std::string lines = partial_of("1 2\n") + partial_of("3 x\n");
  const outcome plain = test::run(STDDEV_MERGE_BINARY, lines);
  std::string crlf;
  for (const char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(test::run(STDDEV_MERGE_BINARY, crlf), plain);
  EXPECT_EQ(test::run(STDDEV_MERGE_BINARY, lines.insert(lines.find('\n'), "\r\r")),
            (outcome{"", "stddev-merge: part line 1: damaged: its checksum does not match\n", 1}));
}

// A part read by --part says which part of which file it is, whatever the
// file's copy it was read from: the merge orders such parts and refuses a
// part of another file.
TEST(merge, orders_parts_of_a_file_and_refuses_those_of_another) {
  test::temp_file numbers, copy, other;
  numbers.write("1\n2\n3\n4\nNA\n5\n");
  copy.write("1\n2\n3\n4\nNA\n5\n");
  other.write("1\n2\n3\n4\nNA\n6\n");
  const auto part = [](const test::temp_file& file, int k) {
    return test::run(STDDEV_PARTIAL_BINARY, "", "--part " + std::to_string(k) + "/3 " +
                                                     file.path()).out;
  };
  const outcome expected = as_merge_says(test::run(STDDEV_BINARY, "1\n2\n3\n4\nNA\n5\n"));
  EXPECT_EQ(test::run(STDDEV_MERGE_BINARY, part(copy, 3) + part(numbers, 1) + part(copy, 2)),
            expected);
  EXPECT_EQ(test::run(STDDEV_MERGE_BINARY, part(other, 3) + part(numbers, 1) + part(numbers, 2)),
            (outcome{"", "stddev-merge: part 3/3: of another input than the other parts\n", 1}));
}

}  // namespace
