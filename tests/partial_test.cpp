// The line a part's accumulation travels as, and the merge of such lines.
#include "partial.h"
#include "sample_deviation.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using stddev::part_summary;

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The line's checksum, FNV-1a of everything after it, as the format defines
// it: lets a test write lines that are damaged in content but not in transit.
std::string signed_line(const std::string& body) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : body) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016" PRIx64, hash);
  return std::string(stddev::part_format) + " " + sum + " " + body;
}

part_summary summary(std::vector<double> head, part_summary::ending ended) {
  part_summary p;
  p.state.folded = {static_cast<double>(head.size()), -0.0, 4.9406564584124654e-324, -1e-300,
                    1.7976931348623157e308, 0.1};
  p.state.head = std::move(head);
  p.line_ends = 123456789012u;
  p.ended = ended;
  if (ended == part_summary::ending::not_a_number) p.text = std::string("\"\\\x01 \xff", 5);
  if (ended == part_summary::ending::error) p.message = "read error: Input/output error";
  return p;
}

void expect_same(const part_summary& a, const part_summary& b) {
  const auto& x = a.state.folded;
  const auto& y = b.state.folded;
  for (auto field : {&stddev::sample_deviation::moments::count,
                     &stddev::sample_deviation::moments::reference,
                     &stddev::sample_deviation::moments::offset,
                     &stddev::sample_deviation::moments::offset_carry,
                     &stddev::sample_deviation::moments::squared_deviations,
                     &stddev::sample_deviation::moments::squared_deviations_carry}) {
    EXPECT_EQ(bits(x.*field), bits(y.*field));
  }
  ASSERT_EQ(a.state.head.size(), b.state.head.size());
  for (std::size_t i = 0; i < a.state.head.size(); ++i) {
    EXPECT_EQ(bits(a.state.head[i]), bits(b.state.head[i])) << i;
  }
  EXPECT_EQ(a.line_ends, b.line_ends);
  EXPECT_EQ(a.ended, b.ended);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.message, b.message);
}

std::string merged(const std::vector<part_summary>& parts);

const std::vector<part_summary>& every_kind_of_part() {
  static const std::vector<part_summary> parts = {
      summary({}, part_summary::ending::end_of_input),
      summary({1, -0.0, 2.2250738585072014e-308, -1.7976931348623157e308, 0.3},
              part_summary::ending::end_of_input),
      summary(std::vector<double>(256, -5e-324), part_summary::ending::end_of_input),
      summary({7}, part_summary::ending::not_a_number),
      summary({7, 8}, part_summary::ending::error),
  };
  return parts;
}

TEST(part_line, reads_back_bit_for_bit) {
  for (const part_summary& p : every_kind_of_part()) {
    const std::string line = stddev::format_part(p);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_LE(line.size(), stddev::longest_part_line);
    expect_same(stddev::parse_part(line), p);
  }
}

// The same state gives the same bytes on every machine: its doubles are
// hex floats.
TEST(part_line, is_the_same_on_every_machine) {
  part_summary p;
  p.state.folded = {3, 1.5, -0.25, 0, 2, 0};
  p.state.head = {1, 2, 0x1.8p1};
  p.line_ends = 2;
  p.ended = part_summary::ending::not_a_number;
  p.text = "NA";
  EXPECT_EQ(stddev::format_part(p),
            signed_line("3 0x1.8p+0 -0x1p-2 0x0p+0 0x1p+1 0x0p+0 2 3 0x1p+0 0x1p+1 0x1.8p+1 "
                        "stop 4e41"));
}

// Lines that stddev-partial wrote on amd64, whose long double is the x87
// format: on every machine they read back and merge to what they merge to
// there (to a unit in the last place, the merge's own rounding), and the
// exact part of one is written the same everywhere.
TEST(part_line, written_on_one_machine_merges_on_any) {
  const std::string amd64_lines[] = {
      "stddev-partial/1 90a13c26a295c2bf 3 0x1.5555555555555p-2 0x1.5555555555555p-57 0x0p+0 "
      "0x1.a740da740da73p-3 0x0p+0 1 3 0x1.999999999999ap-4 0x1.999999999999ap-3 "
      "0x1.6666666666666p-1 end",
      "stddev-partial/1 6d03d6d248fa6a9d 3 0x1.3670dc155011p+38 0x1p-14 0x0p+0 "
      "0x1.1a582513c0b1cp+79 0x0p+0 1 3 0x1.d1a94a2p+39 0x1.a666666666666p+1 -0x1.dp+2 stop 78",
  };
  std::vector<part_summary> parts;
  for (const std::string& line : amd64_lines) {
    parts.push_back(stddev::parse_part(line));
    EXPECT_EQ(stddev::format_part(parts.back()), line);
  }
  const std::string printed = merged(parts);
  const double expected = 408248290464.103882;
  EXPECT_NEAR(std::strtod(printed.c_str(), nullptr), expected, 2 * 6.2e-5) << printed;
  EXPECT_NE(printed.find("\nstddev-merge: line 3: \"x\" is not a number: read 6 numbers"),
            std::string::npos);

  stddev::sample_deviation d(stddev::sample_deviation::start::of_part);
  for (const double x : {2, 4, 4, 4, 5, 5, 7, 9}) d.add(x);
  d.finish();
  part_summary eight;
  eight.state = d.saved();
  eight.line_ends = 1;
  EXPECT_EQ(stddev::format_part(eight),
            "stddev-partial/1 800b05da6eac1184 8 0x1.4p+2 0x0p+0 0x0p+0 0x1p+5 0x0p+0 1 8 0x1p+1 "
            "0x1p+2 0x1p+2 0x1p+2 0x1.4p+2 0x1.4p+2 0x1.cp+2 0x1.2p+3 end");
}

// A line cut short anywhere, or with any one byte changed, is refused.
TEST(part_line, refuses_every_cut_and_every_changed_byte) {
  for (const part_summary& p : every_kind_of_part()) {
    const std::string line = stddev::format_part(p);
    for (std::size_t length = 0; length < line.size(); ++length) {
      EXPECT_THROW(stddev::parse_part(line.substr(0, length)), stddev::bad_part_line) << length;
    }
    for (std::size_t i = 0; i < line.size(); i += 3) {
      for (const char c : {'0', '9', 'f', ' ', '-', 'x', '\0'}) {
        if (line[i] == c) continue;
        std::string damaged = line;
        damaged[i] = c;
        EXPECT_THROW(stddev::parse_part(damaged), stddev::bad_part_line) << damaged;
      }
    }
  }
}

struct refused_line {
  const char* name;
  std::string line;
  const char* problem;
};

void PrintTo(const refused_line& c, std::ostream* os) { *os << c.name; }

class part_line_refused : public ::testing::TestWithParam<refused_line> {};

TEST_P(part_line_refused, says_why) {
  try {
    stddev::parse_part(GetParam().line);
    ADD_FAILURE() << "accepted";
  } catch (const stddev::bad_part_line& e) {
    EXPECT_STREQ(e.what(), GetParam().problem);
  }
}

const std::string zeros = "0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0";

INSTANTIATE_TEST_SUITE_P(
    lines, part_line_refused,
    ::testing::Values(
        refused_line{"empty", "", "empty line"},
        refused_line{"another_programs", "2.138090 ", "not a line of stddev-partial"},
        refused_line{"a_later_version", "stddev-partial/2 0 0 end",
                     "unknown version \"stddev-partial/2\" of the format"},
        refused_line{"checksum", std::string(stddev::part_format) + " 0123456789abcdef 0 " +
                                     zeros + " 0 0 end",
                     "damaged: its checksum does not match"},
        refused_line{"infinite", signed_line("1 inf 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0 1 0x1p+0 end"),
                     "bad reference \"inf\""},
        refused_line{"decimal_not_hex", signed_line("1 1.5 " + zeros.substr(7) + " 0 1 0x1p+0 end"),
                     "bad reference \"1.5\""},
        refused_line{"huge_hex", signed_line("0 0x1p+1024 " + zeros.substr(7) + " 0 0 end"),
                     "bad reference \"0x1p+1024\""},
        refused_line{"hex_not_as_written", signed_line("0 0x1.8p1 " + zeros.substr(7) + " 0 0 end"),
                     "bad reference \"0x1.8p1\""},
        refused_line{"leading_zero_count", signed_line("01 " + zeros + " 0 1 0x1p+0 end"),
                     "bad count \"01\""},
        refused_line{"head_short", signed_line("2 " + zeros + " 0 1 0x1p+0 end"),
                     "head count does not match the count"},
        refused_line{"head_too_long", signed_line("300 " + zeros + " 0 257 end"),
                     "head count out of range"},
        refused_line{"no_ending", signed_line("0 " + zeros + " 0 0"), "no ending (truncated?)"},
        refused_line{"unknown_ending", signed_line("0 " + zeros + " 0 0 done"),
                     "bad ending \"done\""},
        refused_line{"extra_field", signed_line("0 " + zeros + " 0 0 end 1"),
                     "more fields than the format has"},
        refused_line{"odd_stop_text", signed_line("0 " + zeros + " 0 0 stop 4e4"),
                     "bad stop text \"4e4\""},
        refused_line{"control_in_message", signed_line("0 " + zeros + " 0 0 error a\x1b[2J"),
                     "bad error message"},
        refused_line{"double_blank", signed_line("0  " + zeros + " 0 0 end"),
                     "empty reference"}),
    [](const auto& info) { return std::string(info.param.name); });

// Parts as stddev-partial writes them for the given numbers.
part_summary part_of(const std::vector<double>& numbers,
                     part_summary::ending ended = part_summary::ending::end_of_input) {
  stddev::sample_deviation d(stddev::sample_deviation::start::of_part);
  for (const double x : numbers) d.add(x);
  d.finish();
  part_summary p;
  p.state = d.saved();
  p.ended = ended;
  if (ended == part_summary::ending::not_a_number) p.text = "x";
  return p;
}

std::string merged(const std::vector<part_summary>& parts) {
  stddev::part_merge merge;
  for (const part_summary& p : parts) merge.add(p);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  merge.finish("stddev-merge");
  const std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

// The input's first block is checked as one pass sums it, about its first
// number, even where it is spread over parts that are each harmless alone.
// An outlier first: the squares about it overflow, though the deviation
// about the mean would fit.
TEST(part_merge, checks_the_first_block_of_the_input_across_parts) {
  const std::vector<double> zeros(255, 0.0);
  std::vector<double> outlier_then_zeros = {-7e153};
  outlier_then_zeros.insert(outlier_then_zeros.end(), zeros.begin(), zeros.end());
  EXPECT_EQ(merged({part_of({-7e153}), part_of(zeros)}), "stddev-merge: double overflow\n");
  EXPECT_EQ(merged({part_of({}), part_of({-7e153, 0}), part_of(zeros)}),
            "stddev-merge: double overflow\n");
  // Past the first block numbers are summed about references of their own,
  // in one pass as in parts.
  std::vector<double> whole(256, 0.0);
  whole.insert(whole.end(), outlier_then_zeros.begin(), outlier_then_zeros.end());
  stddev::sample_deviation one_pass;
  for (const double x : whole) one_pass.add(x);
  const std::string printed =
      merged({part_of(std::vector<double>(256, 0.0)), part_of(outlier_then_zeros)});
  const double expected = one_pass.result();
  EXPECT_LE(std::fabs(std::strtod(printed.c_str(), nullptr) - expected),
            std::nextafter(expected, INFINITY) - expected)
      << printed;
}

TEST(part_merge, counts_nothing_after_a_stop) {
  const part_summary error = [] {
    part_summary p = part_of({1});
    p.ended = part_summary::ending::error;
    p.message = "double overflow";
    return p;
  }();
  EXPECT_EQ(merged({part_of({1, 2}), part_of({3}, part_summary::ending::not_a_number), error,
                    part_of({100, 200})}),
            "1.000000 \nstddev-merge: line 1: \"x\" is not a number: read 3 numbers, ignored the "
            "rest\n");
  EXPECT_EQ(merged({part_of({1, 2}), error, part_of({3}, part_summary::ending::not_a_number)}),
            "stddev-merge: double overflow\n");
}

TEST(part_merge, adds_the_line_ends_of_the_parts_before_a_stop) {
  part_summary first = part_of({1, 2}), second = part_of({}), stop = part_of(
      {3}, part_summary::ending::not_a_number);
  first.line_ends = 10;
  second.line_ends = 5;
  stop.line_ends = 2;
  EXPECT_EQ(merged({first, second, stop}),
            "1.000000 \nstddev-merge: line 18: \"x\" is not a number: read 3 numbers, ignored the "
            "rest\n");
}

TEST(part_merge, empty_parts_change_nothing) {
  EXPECT_EQ(merged({part_of({}), part_of({5}), part_of({}), part_of({5}), part_of({})}),
            "0.000000 \n");
  EXPECT_EQ(merged({part_of({}), part_of({42})}), "0.0\n");
}

}  // namespace
