#ifndef STDDEV_FAST_READER_H
#define STDDEV_FAST_READER_H

#include "reader.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace stddev {

// Numbers exactly as repeated scanf("%lf") reads them, at the speed of
// std::from_chars.
//
// Input is read with read(2) into one fixed buffer. Plain decimal tokens
// (optional sign, digits with an optional point, an optional exponent) that
// end at white space or at end of input are converted with from_chars, which
// rounds as strtod does. Every other token (hex floats, inf, nan, malformed or
// out-of-range numbers, a token that does not fit the buffer) is handed to
// fscanf itself, reading the same bytes through a stream over this reader, so
// the values, their bits and the point where reading stops are those of the
// scanf reader.
class fast_reader {
 public:
  static constexpr std::size_t default_buffer_size = 256 * 1024;

  explicit fast_reader(int fd, std::size_t buffer_size = default_buffer_size);

  bool next(double& value) {
    for (;;) {
      skip_space();
      if (pos_ == end_) {
        if (refill()) continue;
        return stop_at_end();
      }
      const char* const end = end_;
      // One sign at most; from_chars takes a minus but no plus.
      const char* first = pos_;
      const char* digits = first;
      if (*digits == '+') {
        first = ++digits;
      } else if (*digits == '-') {
        ++digits;
      }
      if (digits != end && (is_digit(*digits) || *digits == '.')) {
        const auto [ptr, ec] = std::from_chars(first, end, value);
        if (ec == std::errc() && (ptr != end ? is_space(*ptr) : eof_)) {
          pos_ = const_cast<char*>(ptr);
          return true;
        }
      }
      if (token_may_continue()) {
        if (refill()) continue;
        if (error_ != 0) return stop_at_end();
        continue;  // end of input now known: look at the token again
      }
      return convert_exactly(value);
    }
  }

  read_stop stop() const { return stop_; }

  // Offset in the stream of the next byte this reader will look at.
  std::uint64_t offset() const {
    return buffer_offset_ + static_cast<std::uint64_t>(pos_ - buffer_.get());
  }

 private:
  // The white space scanf skips in the C locale: blank, \t, \n, \v, \f, \r.
  static bool is_space(char c) {
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
  }
  static bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

  void skip_space() {
    while (pos_ != end_ && is_space(*pos_)) ++pos_;
  }

  bool token_may_continue() const;
  bool refill();
  bool stop_at_end();
  bool convert_exactly(double& value);
  ssize_t read_input(char* into, std::size_t size);
  static ssize_t read_for_scanf(void* self, char* into, std::size_t size);

  int fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  char* pos_;
  char* end_;
  std::uint64_t buffer_offset_ = 0;  // stream offset of buffer_[0]
  char* scanf_pos_ = nullptr;        // next byte served to fscanf
  bool eof_ = false;
  int error_ = 0;
  read_stop stop_;
};

}  // namespace stddev

#endif  // STDDEV_FAST_READER_H
