/*
 * Writes help and version texts through one checked print, and reads byte counts strictly from
 * decimal digits.
 */
#include "programs/program_options.h"

#include "decimal/ascii.h"
#include "programs/filter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef STDDEV_VERSION
#error "the build defines STDDEV_VERSION, the project's version"
#endif

namespace stddev {

namespace {

int print(const char* program, const std::string& text) {
  errno = 0;
  std::fputs(text.c_str(), stdout);
  // fputs may only fill a buffer: the flush makes a full disk show here, and ferror still tells of
  // a failed fputs.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(program, std::string("write error: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace

int print_help(const char* program, const char* usage_text) { return print(program, usage_text); }

int print_version(const char* program) {
  return print(program, std::string(program) + " (stddev) " + STDDEV_VERSION + "\n");
}

std::optional<std::uint64_t> parse_byte_count(const std::string& digits) {
  // At most 18 digits, so the value stays below 2^63; strtoull alone would also take leading
  // blanks or a sign, as in "-1".
  if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return std::nullopt;
  }
  return std::strtoull(digits.c_str(), nullptr, 10);
}

}  // namespace stddev
