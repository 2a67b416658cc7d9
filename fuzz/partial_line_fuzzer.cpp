// stddev-merge's input, damaged in every way: a line either is refused with
// bad_part_line or reads back as the same line it was written as (a line of
// the current version) or as one that reads back itself (version 1), and the
// lines read, put in order and checked as a set, give a fault of the set, a
// finite result or one of the checked errors.
#include "parts/part_order.h"
#include "parts/partial.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every line either is refused or reads back through format_part.
bool read_line(const std::string& line, stddev::part_summary& part) {
  try {
    part = stddev::parse_part(line);
  } catch (const stddev::bad_part_line&) {
    return false;
  }
  const std::string written = stddev::format_part(part);
  const bool current = line.rfind(std::string(stddev::part_format) + " ", 0) == 0;
  if (current ? written != line : stddev::format_part(stddev::parse_part(written)) != written) {
    std::abort();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  stddev::part_order order;
  std::uint64_t number = 0;
  for (std::size_t from = 0; from <= input.size();) {
    const std::size_t end = std::min(input.find('\n', from), input.size());
    stddev::part_summary part;
    if (read_line(input.substr(from, end - from), part)) {
      try {
        order.add(part, ++number);
      } catch (const stddev::bad_part_line&) {
        return 0;
      }
    }
    from = end + 1;
  }
  if (number == 0 || order.fault()) return 0;
  // What the merge writes goes to /dev/null: only that it ends in a finite
  // result or one of the checked errors, with no fault, matters.
  static const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  dup2(discard, STDOUT_FILENO);
  dup2(discard, STDERR_FILENO);
  order.merged().finish("stddev-merge");
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  return 0;
}
