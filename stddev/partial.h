#ifndef STDDEV_PARTIAL_H
#define STDDEV_PARTIAL_H

#include "filter.h"
#include "sample_deviation.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stddev {

// What one part of an input hands on to the merge: its accumulation's saved
// state, the line ends it held, and how reading it ended. It travels as one
// line of text (format_part, parse_part) that reads back bit for bit on any
// machine: its doubles are hex floats.
struct part_summary {
  enum class ending { end_of_input, not_a_number, error };

  sample_deviation::state state;
  // Line ends before the stop, or in the whole part where it was read to
  // its end.
  std::uint64_t line_ends = 0;
  ending ended = ending::end_of_input;
  std::string text;     // not_a_number: the first bytes of the text, as read
  std::string message;  // error: what stddev would report
};

// The first word of every line; the number after the slash is the version.
inline constexpr const char* part_format = "stddev-partial/1";

// Longer lines are not of this format: a reader of lines may stop there.
inline constexpr std::size_t longest_part_line = 16 * 1024;

std::string format_part(const part_summary& part);

struct bad_part_line : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws bad_part_line, saying what is wrong, for anything format_part does
// not write.
part_summary parse_part(const std::string& line);

// Parts merged in order as one pass over their joined input would take them:
// nothing after the first part that stopped at a text that is not a number
// counts, the first error reached is the one reported, and the input's
// first block is checked for the overflows a pass summing it about its first
// number meets.
class part_merge {
 public:
  void add(const part_summary& part);

  // Writes what stddev writes on the joined input: the result line and any
  // note where reading stopped early, or one error line. Returns the exit
  // status.
  int finish(const char* program);

 private:
  void check_first_block();

  sample_deviation total_;
  std::vector<double> first_block_;
  bool first_block_checked_ = false;
  std::uint64_t line_ends_ = 0;
  bool ended_ = false;
  std::optional<std::string> error_;
  read_stop stop_;  // where the parts merged stop, as one pass would have
};

}  // namespace stddev

#endif  // STDDEV_PARTIAL_H
