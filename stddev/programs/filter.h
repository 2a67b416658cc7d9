#ifndef STDDEV_FILTER_H
#define STDDEV_FILTER_H

#include "reader/reader.h"
#include "accumulation/sample_deviation.h"

#include <cstddef>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace stddev {

// One line "PROGRAM: MESSAGE" on stderr; returns the exit status 1.
int fail(const char* program, const std::string& message);

// "read error: " and what errno says.
std::string read_error_message(int error);

// Where a run failed, as its error line tells it: at a number that is not
// finite, by its line and text, as a stop is told; at a number whose square
// leaves the range, by its count from the first; or, where a step on numbers
// already folded together failed, by how many had been read.
struct failure_place {
  enum class kind { untold, at_line, at_number, after_numbers };
  kind where = kind::untold;
  number_place number;        // at_line
  std::uint64_t numbers = 0;  // at_number: its count from 1; after_numbers: those read

  static failure_place at_line(number_place number) {
    return {kind::at_line, std::move(number), 0};
  }
  static failure_place at_number(std::uint64_t count) { return {kind::at_number, {}, count}; }
  static failure_place after(std::uint64_t numbers) { return {kind::after_numbers, {}, numbers}; }
};

// The message of an error line with its place before it:
// 'line 3: "nan": double overflow', "number 30001: double overflow",
// "after reading 512 numbers: double overflow".
std::string placed(const failure_place& place, const std::string& message);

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
// numbers must win over a read error that came after them. numbers_read
// counts them as they come, so that a failed step can say how far reading
// had gone.
template <class Reader>
read_stop fold_all(Reader& reader, sample_deviation& deviation, std::uint64_t& numbers_read) {
  std::size_t wanted, count;
  do {
    wanted = deviation.room();
    count = next_numbers(reader, deviation.free_space(), wanted);
    numbers_read += count;
    deviation.added(count);
  } while (count == wanted);
  deviation.finish();
  return reader.stop();
}

namespace detail {
template <class Reader, class = void>
struct tells_places : std::false_type {};
template <class Reader>
struct tells_places<Reader, std::void_t<decltype(std::declval<Reader&>().first_not_finite())>>
    : std::true_type {};
}  // namespace detail

// Where a step failed after numbers_read numbers. A number that is not
// finite fails every run it is in, so where the reader met one, the error
// is told at it; else at a number too large to square among those being
// folded. A reader that cannot tell lines (the scanf reader) leaves the
// place untold.
template <class Reader>
failure_place place_of_failure(const Reader& reader, const sample_deviation& deviation,
                               std::uint64_t numbers_read) {
  if constexpr (detail::tells_places<Reader>::value) {
    if (reader.first_not_finite()) return failure_place::at_line(*reader.first_not_finite());
    if (const auto from_it = deviation.numbers_held_from_too_large()) {
      return failure_place::at_number(numbers_read - *from_it + 1);
    }
    return failure_place::after(numbers_read);
  } else {
    return {};
  }
}

// The whole filter over any reader: fold every number in, then print the
// sample standard deviation, or "0.0" for fewer than two numbers. Returns the
// exit status. On failure one line "stddev: MESSAGE" goes to stderr and
// nothing to stdout.
template <class Reader>
int run_filter(Reader& reader) {
  constexpr const char* program = "stddev";
  std::uint64_t numbers_read = 0;
  sample_deviation deviation;
  try {
    const read_stop stop = fold_all(reader, deviation, numbers_read);
    if (stop.reason == stop_reason::read_error) {
      return fail(program, read_error_message(stop.error));
    }
    return write_result(program, deviation, stop);
  } catch (const std::exception& e) {
    return fail(program, placed(place_of_failure(reader, deviation, numbers_read), e.what()));
  }
}

}  // namespace stddev

#endif  // STDDEV_FILTER_H
