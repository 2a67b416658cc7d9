// stddev-merge: merges the lines of stddev-partial, in order, and writes
// what stddev writes on the parts' input joined in the same order.
#include "filter.h"
#include "partial.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* program = "stddev-merge";

enum class line_read { line, too_long, no_line_end, end_of_input, error };

// The next line, without its line end, read in constant memory.
line_read next_line(std::FILE* in, std::string& line) {
  line.clear();
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == '\n') return line_read::line;
    if (line.size() == stddev::longest_part_line) return line_read::too_long;
    line += static_cast<char>(c);
  }
  if (std::ferror(in)) return line_read::error;
  return line.empty() ? line_read::end_of_input : line_read::no_line_end;
}

int fail_at(std::uint64_t number, const std::string& problem) {
  return stddev::fail(program, "line " + std::to_string(number) + ": " + problem);
}

}  // namespace

int main() {
  stddev::part_merge merge;
  std::string line;
  std::uint64_t number = 0;
  for (;;) {
    errno = 0;
    const line_read got = next_line(stdin, line);
    if (got == line_read::end_of_input) break;
    ++number;
    switch (got) {
      case line_read::error:
        return stddev::fail(program, stddev::read_error_message(errno));
      case line_read::too_long:
        return fail_at(number, "too long for a line of stddev-partial");
      case line_read::no_line_end:
        return fail_at(number, "truncated: no line end");
      default:
        break;
    }
    try {
      merge.add(stddev::parse_part(line));
    } catch (const stddev::bad_part_line& e) {
      return fail_at(number, e.what());
    }
  }
  if (number == 0) return stddev::fail(program, "no input: no lines of stddev-partial");
  return merge.finish(program);
}
