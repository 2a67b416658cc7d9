// stddev-partial: reads numbers as stddev does and writes one line, the
// state of their accumulation, for stddev-merge to merge with the other
// parts of the input. With --part K/N FILE it reads the K-th of N byte
// ranges of FILE itself; every token belongs to the range it starts in.
// With --split START+LENGTH it reads standard input as the split of those
// bytes of a file (a Hadoop mapper's). Either way its line tells the merge
// which part it is.
#include "parts/byte_range.h"
#include "reader/fast_reader.h"
#include "programs/filter.h"
#include "parts/partial.h"
#include "programs/program_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* program = "stddev-partial";

constexpr const char* usage_text =
    "Usage: stddev-partial [FILE]\n"
    "  or:  stddev-partial --part K/N FILE\n"
    "  or:  stddev-partial --split START+LENGTH\n"
    "Read numbers as stddev does, from FILE or standard input, and write one\n"
    "line, the state of their accumulation, for stddev-merge.\n"
    "\n"
    "  --part K/N    read the K-th of N byte ranges of FILE (1 <= K <= N)\n"
    "  --split START+LENGTH\n"
    "                standard input is the split of LENGTH bytes at byte START\n"
    "                of a file, as a Hadoop mapper is given\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "A part read by --part or --split says which part it is; stddev-merge puts\n"
    "such parts in order and refuses a set with a part missing, doubled or of\n"
    "another input.\n";

stddev::part_summary read_part(stddev::fast_reader& reader) {
  stddev::sample_deviation deviation(stddev::sample_deviation::start::of_part);
  stddev::part_summary part;
  std::uint64_t numbers_read = 0;
  try {
    const stddev::read_stop stop = stddev::fold_all(reader, deviation, numbers_read);
    switch (stop.reason) {
      case stddev::stop_reason::end_of_input:
        part.line_ends = reader.line_ends_read();
        break;
      case stddev::stop_reason::not_a_number:
        part.ended = stddev::part_summary::ending::not_a_number;
        part.line_ends = stop.line - 1;
        part.text = stop.text;
        break;
      case stddev::stop_reason::read_error:
        part.ended = stddev::part_summary::ending::error;
        part.message = stddev::read_error_message(stop.error);
        break;
    }
  } catch (const std::exception& e) {
    part.ended = stddev::part_summary::ending::error;
    part.message = e.what();
    part.place = stddev::place_of_failure(reader, deviation, numbers_read);
    if (part.place.where == stddev::failure_place::kind::at_line) {
      part.line_ends = part.place.number.line - 1;
    }
  }
  part.state = deviation.saved();
  // Of a part that failed only the numbers before its first that is not
  // finite matter to the merge, whose check of the input's first block then
  // fails as the part did.
  if (part.ended == stddev::part_summary::ending::error) {
    std::vector<double>& head = part.state.head;
    head.erase(std::find_if(head.begin(), head.end(), [](double x) { return !std::isfinite(x); }),
               head.end());
  }
  return part;
}

// The line in one write(2): a pipe takes up to PIPE_BUF bytes at once, so
// that the lines of parts run side by side into one pipe never interleave.
int write_line(std::string line) {
  line += '\n';
  for (std::size_t written = 0; written != line.size();) {
    const ssize_t n = write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return stddev::fail(program, std::string("write error: ") + std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int usage() {
  return stddev::fail(program, "usage: stddev-partial [FILE | --part K/N FILE | "
                               "--split START+LENGTH] (see --help)");
}

// "START+LENGTH", byte counts in decimal.
std::optional<stddev::part_source> parse_split(const std::string& option) {
  const std::size_t plus = option.find('+');
  if (plus == std::string::npos) return std::nullopt;
  const auto start = stddev::parse_byte_count(option.substr(0, plus));
  const auto length = stddev::parse_byte_count(option.substr(plus + 1));
  if (!start || !length || *length > UINT64_MAX - *start) return std::nullopt;
  stddev::part_source source;
  source.of = stddev::part_source::kind::split;
  source.first = *start;
  source.last = *start + *length;
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  std::string part_option, split_option, file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return stddev::print_help(program, usage_text);
    if (arg == "--version") return stddev::print_version(program);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--part" && i + 1 < argc && part_option.empty()) {
      part_option = argv[++i];
    } else if (arg.rfind("--part=", 0) == 0 && part_option.empty()) {
      part_option = arg.substr(7);
    } else if (arg == "--split" && i + 1 < argc && split_option.empty()) {
      split_option = argv[++i];
    } else if (arg.rfind("--split=", 0) == 0 && split_option.empty()) {
      split_option = arg.substr(8);
    } else if (file.empty() && !arg.empty() && (arg[0] != '-' || arg == "-")) {
      file = arg;
    } else {
      return usage();
    }
  }
  if (!part_option.empty() && file.empty()) return usage();
  if (!part_option.empty() && !split_option.empty()) return usage();
  int fd = STDIN_FILENO;
  if (!file.empty() && file != "-") {
    fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return stddev::fail(program, file + ": " + std::strerror(errno));
  }
  stddev::fast_reader reader(fd);
  stddev::part_source source;
  if (!split_option.empty()) {
    const auto split = parse_split(split_option);
    if (!split) {
      return stddev::fail(program, "--split " + split_option + ": not of the form START+LENGTH");
    }
    source = *split;
  }
  if (!part_option.empty()) {
    std::string problem;
    const auto part = stddev::parse_part_option(part_option, problem);
    if (!part) return stddev::fail(program, "--part " + part_option + ": " + problem);
    const auto range = stddev::range_of_part(fd, *part, problem);
    if (!range) return stddev::fail(program, file + ": " + problem);
    const auto identity = stddev::identity_of_file(fd, problem);
    if (!identity) return stddev::fail(program, file + ": " + problem);
    if (lseek(fd, static_cast<off_t>(range->first), SEEK_SET) < 0) {
      return stddev::fail(program, file + ": " + std::strerror(errno));
    }
    reader.limit_input(range->last - range->first);
    source.of = stddev::part_source::kind::part_of_file;
    source.k = part->k;
    source.n = part->n;
    source.first = range->first;
    source.last = range->last;
    source.input_size = identity->size;
    source.input_identity = identity->hash;
  }
  stddev::part_summary part = read_part(reader);
  part.source = source;
  return write_line(stddev::format_part(part));
}
