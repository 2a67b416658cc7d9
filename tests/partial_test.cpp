// The line a part's accumulation travels as, and the merge of such lines.
#include "parts/part_order.h"
#include "parts/partial.h"
#include "accumulation/sample_deviation.h"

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
#include <tuple>
#include <utility>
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
  EXPECT_EQ(a.place.where, b.place.where);
  EXPECT_EQ(a.place.number.line, b.place.number.line);
  EXPECT_EQ(a.place.number.text, b.place.number.text);
  EXPECT_EQ(a.place.numbers, b.place.numbers);
  const auto& s = a.source;
  const auto& t = b.source;
  EXPECT_EQ(std::tie(s.of, s.k, s.n, s.first, s.last, s.input_size, s.input_identity),
            std::tie(t.of, t.k, t.n, t.first, t.last, t.input_size, t.input_identity));
}

part_summary with_source(part_summary p, stddev::part_source source) {
  p.source = source;
  return p;
}

part_summary with_place(part_summary p, stddev::failure_place place) {
  p.place = std::move(place);
  if (p.place.where == stddev::failure_place::kind::at_line) {
    p.line_ends = p.place.number.line - 1;
  }
  return p;
}

stddev::part_source part_of_file(std::uint64_t k, std::uint64_t n, std::uint64_t first,
                                 std::uint64_t last, std::uint64_t size = 1000,
                                 std::uint64_t identity = 0xfedcba9876543210u) {
  stddev::part_source s;
  s.of = stddev::part_source::kind::part_of_file;
  s.k = k;
  s.n = n;
  s.first = first;
  s.last = last;
  s.input_size = size;
  s.input_identity = identity;
  return s;
}

stddev::part_source split(std::uint64_t first, std::uint64_t last) {
  stddev::part_source s;
  s.of = stddev::part_source::kind::split;
  s.first = first;
  s.last = last;
  return s;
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
      with_place(summary({7, 8}, part_summary::ending::error),
                 stddev::failure_place::at_line({12, std::string("-nan(\x01)\"", 8)})),
      with_place(summary({}, part_summary::ending::error), stddev::failure_place::after(513)),
      with_place(summary({1}, part_summary::ending::error), stddev::failure_place::at_number(77)),
      with_source(summary({1, 2}, part_summary::ending::end_of_input),
                  part_of_file(3, 16, 0, 0, 9223372036854775807u, 0)),
      with_source(summary({}, part_summary::ending::not_a_number), split(134217728, 268435456)),
  };
  return parts;
}

TEST(part_line, reads_back_bit_for_bit) {
  for (const part_summary& p : every_kind_of_part()) {
    const std::string line = stddev::format_part(p);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_LE(line.size(), stddev::longest_written_line);
    expect_same(stddev::parse_part(line), p);
  }
}

// The longest line there can be, with every field at its widest, fits in
// one atomic write to a pipe with its line end.
TEST(part_line, fits_in_one_write_to_a_pipe) {
  part_summary p = with_source(summary(std::vector<double>(256, -0x1.fffffffffffffp-1022),
                                       part_summary::ending::error),
                               part_of_file(999999, 1000000, 9223372036854775806u,
                                            9223372036854775807u, 9223372036854775807u));
  p.state.folded = {9007199254740992.0, -0x1.fffffffffffffp-1022, -0x1.fffffffffffffp-1022,
                    -0x1.fffffffffffffp-1022, -0x1.fffffffffffffp-1022, -0x1.fffffffffffffp-1022};
  p.line_ends = 9999999999999999u;
  p.place = stddev::failure_place::at_line({0, std::string(17, '\xff')});
  p.message = "read error: " + std::string(200, 'e');
  EXPECT_LT(stddev::format_part(p).size() + 1, stddev::longest_written_line);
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
            signed_line("stream 3 0x1.8p+0 -0x1p-2 0x0p+0 0x1p+1 0x0p+0 2 3 "
                        "P/AAAAAAAABAAAAAAAAAAEAIAAAAAAAA stop 4e41"));
  p.source = part_of_file(2, 3, 10, 20, 30, 0x0123456789abcdefu);
  p.ended = part_summary::ending::error;
  p.place = stddev::failure_place::at_line({3, "nan"});
  p.message = "double overflow";
  EXPECT_EQ(stddev::format_part(p),
            signed_line("part 2/3 10-20 30 0123456789abcdef 3 0x1.8p+0 -0x1p-2 0x0p+0 0x1p+1 "
                        "0x0p+0 2 3 P/AAAAAAAABAAAAAAAAAAEAIAAAAAAAA error at 6e616e double "
                        "overflow"));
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
    EXPECT_EQ(parts.back().source.of, stddev::part_source::kind::stream);
    expect_same(stddev::parse_part(stddev::format_part(parts.back())), parts.back());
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
            signed_line("stream 8 0x1.4p+2 0x0p+0 0x0p+0 0x1p+5 0x0p+0 1 8 "
                        "QAAAAAAAAABAEAAAAAAAAEAQAAAAAAAAQBAAAAAAAABAFAAAAAAAAEAUAAAAAAAAQBwAAAAAAABA"
                        "IgAAAAAAAA== end"));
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
        refused_line{"a_later_version", "stddev-partial/3 0 0 end",
                     "unknown version \"stddev-partial/3\" of the format"},
        refused_line{"checksum", std::string(stddev::part_format) + " 0123456789abcdef stream 0 " +
                                     zeros + " 0 0 - end",
                     "damaged: its checksum does not match"},
        refused_line{"infinite", signed_line("stream 1 inf 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0 1 "
                                             "P/AAAAAAAAA= end"),
                     "bad reference \"inf\""},
        refused_line{"decimal_not_hex",
                     signed_line("stream 1 1.5 " + zeros.substr(7) + " 0 1 P/AAAAAAAAA= end"),
                     "bad reference \"1.5\""},
        refused_line{"huge_hex", signed_line("stream 0 0x1p+1024 " + zeros.substr(7) + " 0 0 - end"),
                     "bad reference \"0x1p+1024\""},
        refused_line{"hex_not_as_written",
                     signed_line("stream 0 0x1.8p1 " + zeros.substr(7) + " 0 0 - end"),
                     "bad reference \"0x1.8p1\""},
        refused_line{"leading_zero_count", signed_line("stream 01 " + zeros + " 0 1 P/AAAAAAAAA= end"),
                     "bad count \"01\""},
        refused_line{"head_short", signed_line("stream 2 " + zeros + " 0 1 P/AAAAAAAAA= end"),
                     "head count does not match the count"},
        refused_line{"head_too_long", signed_line("stream 300 " + zeros + " 0 257 - end"),
                     "head count out of range"},
        refused_line{"head_not_its_count", signed_line("stream 2 " + zeros + " 0 2 P/AAAAAAAAA= end"),
                     "bad head \"P/AAAAAAAAA=\""},
        refused_line{"head_cut_short", signed_line("stream 1 " + zeros + " 0 1 P/AAAAAAAA end"),
                     "bad head \"P/AAAAAAAA\""},
        refused_line{"head_infinite", signed_line("stream 1 " + zeros + " 0 1 f/AAAAAAAAA= end"),
                     "bad head \"f/AAAAAAAAA=\""},
        refused_line{"head_spelt_otherwise", signed_line("stream 1 " + zeros + " 0 1 P/AAAAAAAAB= end"),
                     "bad head \"P/AAAAAAAAB=\""},
        refused_line{"no_ending", signed_line("stream 0 " + zeros + " 0 0 -"),
                     "no ending (truncated?)"},
        refused_line{"unknown_ending", signed_line("stream 0 " + zeros + " 0 0 - done"),
                     "bad ending \"done\""},
        refused_line{"extra_field", signed_line("stream 0 " + zeros + " 0 0 - end 1"),
                     "more fields than the format has"},
        refused_line{"odd_stop_text", signed_line("stream 0 " + zeros + " 0 0 - stop 4e4"),
                     "bad stop text \"4e4\""},
        refused_line{"control_in_message",
                     signed_line("stream 0 " + zeros + " 0 0 - error untold a\x1b[2J"),
                     "bad error message"},
        refused_line{"unknown_error_place",
                     signed_line("stream 0 " + zeros + " 0 0 - error nowhere double overflow"),
                     "bad error place \"nowhere\""},
        refused_line{"double_blank", signed_line("stream 0  " + zeros + " 0 0 - end"),
                     "empty reference"},
        refused_line{"unknown_source", signed_line("pipe 0 " + zeros + " 0 0 - end"),
                     "bad source \"pipe\""},
        refused_line{"part_zero", signed_line("part 0/3 0-0 0 0000000000000000 0 " + zeros +
                                              " 0 0 - end"),
                     "bad part \"0/3\""},
        refused_line{"part_past_n", signed_line("part 4/3 0-0 0 0000000000000000 0 " + zeros +
                                                " 0 0 - end"),
                     "bad part \"4/3\""},
        refused_line{"range_backwards", signed_line("part 1/3 5-3 9 0000000000000000 0 " + zeros +
                                                    " 0 0 - end"),
                     "bad byte range \"5-3\""},
        refused_line{"range_past_the_input", signed_line("part 1/3 0-10 9 0000000000000000 0 " +
                                                         zeros + " 0 0 - end"),
                     "byte range beyond the input's size"},
        refused_line{"short_identity", signed_line("part 1/3 0-9 9 abc 0 " + zeros + " 0 0 - end"),
                     "bad input identity \"abc\""},
        refused_line{"split_without_range", signed_line("split 0 " + zeros + " 0 0 - end"),
                     "bad byte range \"0\""},
        // Version 1 had no source and no place of an error.
        refused_line{"version_one_with_a_source",
                     [] {
                       std::string line = signed_line("stream 0 " + zeros + " 0 0 end");
                       return line.replace(line.find("/2"), 2, "/1");
                     }(),
                     "bad count \"stream\""}),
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
  EXPECT_EQ(merged({part_of({-7e153}), part_of(zeros)}),
            "stddev-merge: after reading 256 numbers: double overflow\n");
  EXPECT_EQ(merged({part_of({}), part_of({-7e153, 0}), part_of(zeros)}),
            "stddev-merge: after reading 257 numbers: double overflow\n");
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

// An error's place within its part becomes its place in the whole input.
TEST(part_merge, places_an_error_as_it_places_a_stop) {
  part_summary first = part_of({1, 2, 3});
  first.line_ends = 10;
  const part_summary at_number = with_place(
      [] {
        part_summary p = part_of({4});
        p.ended = part_summary::ending::error;
        p.message = "double overflow";
        return p;
      }(),
      stddev::failure_place::at_line({3, "1e400"}));
  EXPECT_EQ(merged({first, at_number}), "stddev-merge: line 13: \"1e400\": double overflow\n");
  part_summary after = at_number;
  after.place = stddev::failure_place::after(512);
  EXPECT_EQ(merged({first, after}),
            "stddev-merge: after reading 515 numbers: double overflow\n");
}

// The merge's input as stddev-merge takes it: parts in any order, the
// result or the first fault of the set.
std::string merged_in_order(std::vector<part_summary> parts) {
  stddev::part_order order;
  std::uint64_t line = 0;
  try {
    for (part_summary& p : parts) order.add(std::move(p), ++line);
  } catch (const stddev::bad_part_line& e) {
    return "part line " + std::to_string(line) + ": " + e.what();
  }
  if (const auto fault = order.fault()) return *fault;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  order.merged().finish("stddev-merge");
  const std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

// Three parts of a file of 30 bytes, the second stopping at a text.
std::vector<part_summary> cut_in_three(std::uint64_t identity = 1, std::uint64_t size = 30) {
  std::vector<part_summary> parts = {
      with_source(part_of({1, 2}), part_of_file(1, 3, 0, 10, size, identity)),
      with_source(part_of({3}, part_summary::ending::not_a_number),
                  part_of_file(2, 3, 10, 20, size, identity)),
      with_source(part_of({100}), part_of_file(3, 3, 20, 30, size, identity))};
  parts[0].line_ends = 4;
  parts[1].line_ends = 1;
  return parts;
}

TEST(part_order, merges_parts_of_a_file_in_the_order_of_their_places) {
  const std::string in_order = merged_in_order(cut_in_three());
  EXPECT_EQ(in_order,
            "1.000000 \nstddev-merge: line 6: \"x\" is not a number: read 3 numbers, ignored the "
            "rest\n");
  std::vector<part_summary> parts = cut_in_three();
  for (const auto& order : {std::vector<int>{2, 1, 0}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}}) {
    std::vector<part_summary> shuffled;
    for (const int i : order) shuffled.push_back(parts[static_cast<std::size_t>(i)]);
    EXPECT_EQ(merged_in_order(shuffled), in_order);
  }
}

TEST(part_order, merges_splits_in_the_order_of_their_bytes) {
  const std::vector<part_summary> splits = {with_source(part_of({1, 2}), split(0, 7)),
                                            with_source(part_of({3}), split(7, 9)),
                                            with_source(part_of({4, 5}), split(9, 100))};
  EXPECT_EQ(merged_in_order(splits), "1.581139 \n");
  EXPECT_EQ(merged_in_order({splits[2], splits[0], splits[1]}), "1.581139 \n");
}

struct set_fault {
  const char* name;
  std::vector<part_summary> parts;
  std::string fault;
};

void PrintTo(const set_fault& c, std::ostream* os) { *os << c.name; }

class part_order_refuses : public ::testing::TestWithParam<set_fault> {};

// The same fault whatever the order the parts come in.
TEST_P(part_order_refuses, the_set_in_any_order) {
  std::vector<part_summary> parts = GetParam().parts;
  EXPECT_EQ(merged_in_order(parts), GetParam().fault);
  std::reverse(parts.begin(), parts.end());
  EXPECT_EQ(merged_in_order(parts), GetParam().fault);
  std::rotate(parts.begin(), parts.begin() + 1, parts.end());
  EXPECT_EQ(merged_in_order(parts), GetParam().fault);
}

std::vector<part_summary> without(std::vector<part_summary> parts, std::size_t i) {
  parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
  return parts;
}

std::vector<part_summary> joined(std::vector<part_summary> a, const std::vector<part_summary>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<part_summary> cut_in_two() {
  return {with_source(part_of({1}), part_of_file(1, 2, 0, 15, 30, 1)),
          with_source(part_of({2}), part_of_file(2, 2, 15, 30, 30, 1))};
}

INSTANTIATE_TEST_SUITE_P(
    sets, part_order_refuses,
    ::testing::Values(
        set_fault{"first_missing", without(cut_in_three(), 0), "part 1/3: missing"},
        set_fault{"middle_missing", without(cut_in_three(), 1), "part 2/3: missing"},
        set_fault{"last_missing", without(cut_in_three(), 2), "part 3/3: missing"},
        set_fault{"given_twice", joined(cut_in_three(), {cut_in_three()[1]}),
                  "part 2/3: given twice"},
        set_fault{"of_another_input",
                  joined(without(cut_in_three(), 1), {cut_in_three(2)[1]}),
                  "part 2/3: of another input than the other parts"},
        set_fault{"of_another_input_of_the_same_size",
                  joined(without(cut_in_three(), 0), {cut_in_three(7)[0]}),
                  "part 1/3: of another input than the other parts"},
        set_fault{"two_whole_cuts_of_two_inputs", joined(cut_in_three(), cut_in_three(2, 40)),
                  "part 1/3: of another input; whole cuts of 2 inputs were given, of 30 and 40 bytes"},
        set_fault{"two_ns", joined(without(cut_in_three(), 2), {cut_in_two()[1]}),
                  "part 2/2: of a cut into 2 parts, the other parts of one into 3"},
        set_fault{"one_input_cut_twice", joined(cut_in_three(), cut_in_two()),
                  "part 1/2: of a cut into 2 parts; the input was cut whole more than once, into 2 "
                  "and 3 parts"},
        set_fault{"bytes_that_do_not_follow",
                  {with_source(part_of({1}), part_of_file(1, 2, 0, 15, 30, 1)),
                   with_source(part_of({2}), part_of_file(2, 2, 16, 30, 30, 1))},
                  "part 2/2: its bytes start at 16, not where the part before ends, 15"},
        set_fault{"split_missing",
                  {with_source(part_of({1}), split(0, 7)), with_source(part_of({2}), split(9, 12))},
                  "bytes 7-9: in no split (one is missing)"},
        set_fault{"first_split_missing", {with_source(part_of({2}), split(9, 12))},
                  "bytes 0-9: in no split (one is missing)"},
        set_fault{"split_twice",
                  {with_source(part_of({1}), split(0, 7)), with_source(part_of({2}), split(7, 12)),
                   with_source(part_of({1}), split(0, 7))},
                  "the split of bytes 0-7: given twice"},
        set_fault{"splits_overlap",
                  {with_source(part_of({1}), split(0, 7)), with_source(part_of({2}), split(5, 12))},
                  "the split of bytes 5-12: overlaps the split before it, which ends at byte 7"}),
    [](const auto& info) { return std::string(info.param.name); });

// A part of standard input tells no place: it cannot be put in order
// among parts that do.
TEST(part_order, refuses_parts_that_tell_their_place_mixed_with_parts_that_do_not) {
  EXPECT_EQ(merged_in_order({cut_in_three()[0], part_of({5})}),
            "part line 2: a part of standard input, where part line 1 is a part of a file "
            "(--part): they do not merge");
  EXPECT_EQ(merged_in_order({part_of({5}), with_source(part_of({1}), split(0, 7))}),
            "part line 2: a split (--split), where part line 1 is a part of standard input: "
            "they do not merge");
}

// Parts that come before their turn are held, up to a bound.
TEST(part_order, holds_a_bounded_number_of_parts_before_their_turn) {
  const std::uint64_t n = stddev::part_order::most_held + 2;
  stddev::part_order order;
  for (std::uint64_t k = 2; k <= n - 1; ++k) {
    order.add(with_source(part_of({1}), part_of_file(k, n, k, k + 1, n + 1)), k);
  }
  EXPECT_THROW(order.add(with_source(part_of({1}), part_of_file(n, n, n, n + 1, n + 1)), n),
               stddev::bad_part_line);
}

}  // namespace
