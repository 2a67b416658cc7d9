#ifndef STDDEV_PARTIAL_H
#define STDDEV_PARTIAL_H

#include "programs/filter.h"
#include "accumulation/sample_deviation.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stddev {

// Which part of which input a part is, where it can tell: the K-th of N byte
// ranges of a file (with the file's size and a hash of bytes at fixed
// places, the same for copies of the file on any machine), or a split of
// known start and length, as a Hadoop mapper has. A part piped in on
// standard input cannot tell.
struct part_source {
  enum class kind { stream, part_of_file, split };

  kind of = kind::stream;
  std::uint64_t k = 0;  // part_of_file: the K-th of N, from 1
  std::uint64_t n = 0;
  std::uint64_t first = 0;  // part_of_file, split: its bytes, last one past them
  std::uint64_t last = 0;
  std::uint64_t input_size = 0;      // part_of_file
  std::uint64_t input_identity = 0;  // part_of_file
};

// What one part of an input hands on to the merge: which part it is, its
// accumulation's saved state, the line ends it held, and how reading it
// ended. It travels as one line of text (format_part, parse_part) that reads
// back bit for bit on any machine: its doubles are hex floats, or their bits
// in base64.
struct part_summary {
  enum class ending { end_of_input, not_a_number, error };

  part_source source;
  sample_deviation::state state;
  // Line ends before the stop, or before the number an error is told at, or
  // in the whole part where it was read to its end.
  std::uint64_t line_ends = 0;
  ending ended = ending::end_of_input;
  std::string text;     // not_a_number: the first bytes of the text, as read
  std::string message;  // error: what stddev would report, without its place
  // error: its place within the part. A line there counts from the part's
  // first, and the numbers from the part's first.
  failure_place place;
};

// The first word of every line; the number after the slash is the version.
// Version 1 lines (no source, no places of errors) are still read, as parts
// of standard input.
inline constexpr const char* part_format = "stddev-partial/2";

// Every line written fits in one atomic write to a pipe (PIPE_BUF), so that
// the lines of parts written at once into one pipe never interleave.
inline constexpr std::size_t longest_written_line = 4096;
// Longer lines are not of this format: a reader of lines may stop there.
inline constexpr std::size_t longest_part_line = 16 * 1024;

std::string format_part(const part_summary& part);

struct bad_part_line : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws bad_part_line, saying what is wrong, for anything format_part does
// not write (or did not write in version 1).
part_summary parse_part(const std::string& line);

// Parts merged in order as one pass over their joined input would take them:
// nothing after the first part that stopped at a text that is not a number
// counts, the first error reached is the one reported, and the input's
// first block is checked for the overflows a pass summing it about its first
// number meets.
class part_merge {
 public:
  void add(const part_summary& part);

  // True once a part stopped or failed: no later part counts.
  bool ended() const { return ended_; }

  // Writes what stddev writes on the joined input: the result line and any
  // note where reading stopped early, or one error line. Returns the exit
  // status.
  int finish(const char* program);

 private:
  void check_first_block();
  void fail_in_merge(const part_summary& part, std::uint64_t numbers_before, const char* message);

  sample_deviation total_;
  std::vector<double> first_block_;
  bool first_block_checked_ = false;
  std::uint64_t line_ends_ = 0;
  std::uint64_t numbers_ = 0;
  bool ended_ = false;
  std::optional<std::string> error_;
  read_stop stop_;  // where the parts merged stop, as one pass would have
};

}  // namespace stddev

#endif  // STDDEV_PARTIAL_H
