#ifndef STDDEV_FILTER_H
#define STDDEV_FILTER_H

#include "reader.h"
#include "sample_deviation.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace stddev {

namespace detail {

inline int fail(const char* message) {
  std::fprintf(stderr, "stddev: %s\n", message);
  return 1;
}

inline int fail(const char* what, int error) {
  return fail((std::string(what) + ": " + std::strerror(error)).c_str());
}

// Writes the one result line and makes sure it reached stdout: a full disk or
// a closed descriptor must not end in status 0.
inline int write_result(sample_deviation& deviation) {
  errno = 0;
  if (deviation.count() < 2) {
    std::puts("0.0");
  } else {
    const double result = deviation.result();
    std::printf("%lf \n", result);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail("write error", errno);
  }
  return 0;
}

}  // namespace detail

// The whole filter over any reader: fold every number in, then print the
// sample standard deviation, or "0.0" for fewer than two numbers. Returns the
// exit status. On failure one line "stddev: MESSAGE" goes to stderr and
// nothing to stdout.
template <class Reader>
int run_filter(Reader& reader) {
  try {
    sample_deviation deviation;
    std::size_t wanted, count;
    do {
      wanted = deviation.room();
      count = next_numbers(reader, deviation.free_space(), wanted);
      deviation.added(count);
    } while (count == wanted);
    // Every number read is folded in completely before the reason reading
    // stopped is looked at: an overflow among the last numbers must win over
    // a read error that came after them.
    deviation.finish();
    const read_stop stop = reader.stop();
    if (stop.reason == stop_reason::read_error) {
      return detail::fail("read error", stop.error);
    }
    return detail::write_result(deviation);
  } catch (const std::exception& e) {
    return detail::fail(e.what());
  }
}

}  // namespace stddev

#endif  // STDDEV_FILTER_H
