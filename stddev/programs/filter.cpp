/*
 * Words and writes what a run tells its user, for run_filter and part_merge alike. placed joins a
 * failure's place to its message, with text from the input passed through shown_text, and fail
 * writes the line to stderr. write_result ends a run that did not fail earlier, and falls back on
 * fail where stdout cannot be written.
 */
#include "programs/filter.h"

#include "decimal/ascii.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace stddev {

int fail(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return 1;
}

std::string read_error_message(int error) {
  return std::string("read error: ") + std::strerror(error);
}

std::string shown_text(const std::string& text) {
  std::string shown;
  const std::size_t length = std::min(text.size(), shown_text_bytes);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Escaped because callers put the text between quotes.
    if (c == '"' || c == '\\') {
      shown += '\\';
      // The blank is not in this range, so it shows as a hex escape.
      shown += static_cast<char>(c);
    } else if (c > ' ' && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      append_hex_byte(shown, c);
    }
  }
  if (text.size() > shown_text_bytes) shown += "...";
  return shown;
}

std::string placed(const failure_place& place, const std::string& message) {
  switch (place.where) {
    case failure_place::kind::at_line:
      return "line " + std::to_string(place.number.line) + ": \"" +
             shown_text(place.number.text) + "\": " + message;
    case failure_place::kind::at_number:
      return "number " + std::to_string(place.numbers) + ": " + message;
    case failure_place::kind::after_numbers:
      return "after reading " + std::to_string(place.numbers) +
             (place.numbers == 1 ? " number: " : " numbers: ") + message;
    case failure_place::kind::untold:
      break;
  }
  return message;
}

int write_result(const char* program, sample_deviation& deviation, const read_stop& stop) {
  const std::int64_t count = deviation.count();
  const bool enough = count >= 2;
  const double result = enough ? deviation.result() : 0.0;
  if (stop.reason == stop_reason::not_a_number && stop.line != 0) {
    std::fprintf(stderr, "%s: line %" PRIu64 ": \"%s\" is not a number: read %" PRId64
                         " number%s, ignored the rest\n",
                 program, stop.line, shown_text(stop.text).c_str(), count,
                 count == 1 ? "" : "s");
  }
  // Cleared so that a write error below is not told with an older errno.
  errno = 0;
  if (enough) {
    std::printf("%lf \n", result);
  } else {
    std::puts("0.0");
  }
  // printf may only fill the buffer, so a full disk can first show at the flush; ferror catches a
  // write that failed before it.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(program, std::string("write error: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace stddev
