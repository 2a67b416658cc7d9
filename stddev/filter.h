#ifndef STDDEV_FILTER_H
#define STDDEV_FILTER_H

#include "reader.h"
#include "sample_deviation.h"

#include <cstddef>
#include <exception>
#include <string>

namespace stddev {

// One line "PROGRAM: MESSAGE" on stderr; returns the exit status 1.
int fail(const char* program, const std::string& message);

// "read error: " and what errno says.
std::string read_error_message(int error);

// The text where reading stopped, as it may be shown on a terminal: up to
// shown_text_bytes of it, printable characters as they are, quotes and
// backslashes escaped, every other byte as \xHH, and "..." where it goes on.
std::string shown_text(const std::string& text);

// Writes the result line, "0.0" for fewer than two numbers, else "%lf \n",
// and makes sure it reached stdout: a full disk or a closed descriptor must
// not end in status 0. Where reading stopped at a text that is not a number
// on a line the reader could tell, one line on stderr says where and how
// many numbers were read. The result is found before anything is written,
// so a failing last step writes nothing but its error.
int write_result(const char* program, sample_deviation& deviation, const read_stop& stop);

// Reads every number into deviation, folding each batch in as it comes, and
// folds in the last; returns why reading stopped. Every number read is
// folded in before the reason is looked at: an overflow among the last
// numbers must win over a read error that came after them.
template <class Reader>
read_stop fold_all(Reader& reader, sample_deviation& deviation) {
  std::size_t wanted, count;
  do {
    wanted = deviation.room();
    count = next_numbers(reader, deviation.free_space(), wanted);
    deviation.added(count);
  } while (count == wanted);
  deviation.finish();
  return reader.stop();
}

// The whole filter over any reader: fold every number in, then print the
// sample standard deviation, or "0.0" for fewer than two numbers. Returns the
// exit status. On failure one line "stddev: MESSAGE" goes to stderr and
// nothing to stdout.
template <class Reader>
int run_filter(Reader& reader) {
  constexpr const char* program = "stddev";
  try {
    sample_deviation deviation;
    const read_stop stop = fold_all(reader, deviation);
    if (stop.reason == stop_reason::read_error) {
      return fail(program, read_error_message(stop.error));
    }
    return write_result(program, deviation, stop);
  } catch (const std::exception& e) {
    return fail(program, e.what());
  }
}

}  // namespace stddev

#endif  // STDDEV_FILTER_H
