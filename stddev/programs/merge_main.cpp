// stddev-merge: merges the lines of stddev-partial and writes what stddev
// writes on the parts' input joined. Parts that know their place are put in
// order and checked as a set (part_order.h); others merge in the order given.
#include "programs/filter.h"
#include "parts/part_order.h"
#include "parts/partial.h"
#include "programs/program_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* program = "stddev-merge";

constexpr const char* usage_text =
    "Usage: stddev-merge\n"
    "Merge the lines of stddev-partial read from standard input, and write\n"
    "what stddev writes on the parts' input as a whole.\n"
    "\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Parts written with --part or --split are put in order, and a part missing,\n"
    "given twice or of another input is refused. Parts of standard input are\n"
    "merged in the order they come: run the pipeline with set -o pipefail.\n";

enum class line_read { line, too_long, no_line_end, end_of_input, error };

// The next line, without its line end (a CR before it included, as a line
// of a text file moved through another system has), in constant memory.
line_read next_line(std::FILE* in, std::string& line) {
  line.clear();
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line_read::line;
    }
    if (line.size() == stddev::longest_part_line) return line_read::too_long;
    line += static_cast<char>(c);
  }
  if (std::ferror(in)) return line_read::error;
  return line.empty() ? line_read::end_of_input : line_read::no_line_end;
}

// A fault of the merge's own input: "part line N", never a line of the data.
int fail_at(std::uint64_t number, const std::string& problem) {
  return stddev::fail(program, "part line " + std::to_string(number) + ": " + problem);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return stddev::print_help(program, usage_text);
    if (arg == "--version") return stddev::print_version(program);
    return stddev::fail(program, "unknown argument \"" + stddev::shown_text(arg) +
                                     "\" (see --help)");
  }
  stddev::part_order parts;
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
      parts.add(stddev::parse_part(line), number);
    } catch (const stddev::bad_part_line& e) {
      return fail_at(number, e.what());
    }
  }
  if (number == 0) return stddev::fail(program, "no input: no lines of stddev-partial");
  if (const auto fault = parts.fault()) return stddev::fail(program, *fault);
  return parts.merged().finish(program);
}
