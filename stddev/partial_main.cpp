// stddev-partial: reads numbers as stddev does and writes one line, the
// state of their accumulation, for stddev-merge to merge with the other
// parts of the input. With --part K/N FILE it reads the K-th of N byte
// ranges of FILE itself; every token belongs to the range it starts in.
#include "byte_range.h"
#include "fast_reader.h"
#include "filter.h"
#include "partial.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* program = "stddev-partial";

stddev::part_summary read_part(stddev::fast_reader& reader) {
  stddev::sample_deviation deviation(stddev::sample_deviation::start::of_part);
  stddev::part_summary part;
  try {
    const stddev::read_stop stop = stddev::fold_all(reader, deviation);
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

int write_line(const std::string& line) {
  errno = 0;
  std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return stddev::fail(program, std::string("write error: ") + std::strerror(errno));
  }
  return 0;
}

int usage() {
  return stddev::fail(program, "usage: stddev-partial [[--part K/N] FILE]");
}

}  // namespace

int main(int argc, char** argv) {
  std::string part_option, file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--part" && i + 1 < argc && part_option.empty()) {
      part_option = argv[++i];
    } else if (arg.rfind("--part=", 0) == 0 && part_option.empty()) {
      part_option = arg.substr(7);
    } else if (file.empty() && !arg.empty() && (arg[0] != '-' || arg == "-")) {
      file = arg;
    } else {
      return usage();
    }
  }
  if (!part_option.empty() && file.empty()) return usage();
  int fd = STDIN_FILENO;
  if (!file.empty() && file != "-") {
    fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return stddev::fail(program, file + ": " + std::strerror(errno));
  }
  stddev::fast_reader reader(fd);
  if (!part_option.empty()) {
    std::string problem;
    const auto part = stddev::parse_part_option(part_option, problem);
    if (!part) return stddev::fail(program, "--part " + part_option + ": " + problem);
    const auto range = stddev::range_of_part(fd, *part, problem);
    if (!range) return stddev::fail(program, file + ": " + problem);
    if (lseek(fd, static_cast<off_t>(range->first), SEEK_SET) < 0) {
      return stddev::fail(program, file + ": " + std::strerror(errno));
    }
    reader.limit_input(range->last - range->first);
  }
  return write_line(stddev::format_part(read_part(reader)));
}
