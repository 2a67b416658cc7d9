#include "reader/fast_reader.h"

#include "decimal/ascii.h"
#include "reader/long_token.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace stddev {

fast_reader::fast_reader(int fd, std::size_t buffer_size, vector_steps steps)
    : fd_(fd),
      capacity_(buffer_size == 0 ? 1 : buffer_size),
      storage_(new char[bytes_before_buffer + capacity_]()),
      buffer_(storage_.get() + bytes_before_buffer),
      pos_(buffer_),
      end_(buffer_),
      lines_counted_to_(buffer_),
      steps_(steps) {}

ssize_t fast_reader::read_input(char* into, std::size_t size) {
  if (eof_) {
    return 0;
  }
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, unread_limit_));
  for (;;) {
    const ssize_t n = size == 0 ? 0 : ::read(fd_, into, size);
    if (n > 0) {
      unread_limit_ -= static_cast<std::uint64_t>(n);
      return n;
    }
    if (n == 0) {
      eof_ = true;
      return 0;
    }
    if (errno != EINTR) {
      error_ = errno;
      return -1;
    }
  }
}

namespace {

// libstdc++ 12's from_chars takes a binary exponent with two signs ("p+-1")
// where strtod stops before the exponent. True where the number it read
// ends in no signed exponent, or in one with a single sign.
bool exponent_has_one_sign(const char* first, const char* number_end) {
  const char* p = number_end;
  while (p != first && is_digit(p[-1])) --p;
  if (p == first || (p[-1] != '+' && p[-1] != '-')) return true;
  return p - first >= 2 && (p[-2] == 'p' || p[-2] == 'P');
}

}  // namespace

// A hex float, [+-]0x then hex digits with an optional point and binary
// exponent, as from_chars converts it: rounded as strtod rounds. Returns
// where it ends, or nullptr where scanf must decide: no digit after the 0x
// (so from_chars sees no sign, inf or nan there), a value that is not a
// normal number (zero, subnormal or out of range), where the two may differ
// in rounding or in what they report, or an exponent with two signs.
const char* fast_reader::convert_hex(const char* p, const char* end, double& value) {
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (end - p < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'X') ||
      !(is_hex_digit(p[2]) || p[2] == '.')) {
    return nullptr;
  }
  const auto [number_end, error] = std::from_chars(p + 2, end, value, std::chars_format::hex);
  if (error != std::errc() || !std::isnormal(value) || !exponent_has_one_sign(p + 2, number_end)) {
    return nullptr;
  }
  if (negative) value = -value;
  return number_end;
}

// The number at p, past any white space, where common_token_end did not
// take it. Out of line: inlined, it crowds the registers of the loop that
// takes the common tokens.
bool fast_reader::next_not_common(const char* p, double& value) {
  // A hex float seen whole in its token span goes straight to its conversion.
  const char* const token_end = whole_token_end(p, end_);
  if (token_end != nullptr && convert_hex(p, token_end, value) == token_end) {
    pos_ = token_end;
    return true;
  }
  if (p != end_) {
    const char* const number_end = convert_plain(p, end_, value);
    if (is_whole_token(number_end)) {
      pos_ = number_end;
      return true;
    }
  }
  pos_ = p;
  return next_slow(value, p != end_);
}

// Everything next() leaves aside: refilling the buffer, end of input, a
// number that may go on in the next block, and tokens for the exact path.
// plain_tried: the token at pos_ was just tried as a plain decimal, as it
// stands in the buffer.
bool fast_reader::next_slow(double& value, bool plain_tried) {
  for (;;) {
    pos_ = skip_space(pos_, end_);
    if (pos_ == end_) {
      if (refill()) continue;
      return stop_at_end();
    }
    if (!plain_tried) {
      const char* const number_end = convert_plain(pos_, end_, value);
      if (is_whole_token(number_end)) {
        pos_ = number_end;
        return true;
      }
    }
    plain_tried = false;
    if (token_may_continue()) {
      if (refill()) continue;
      if (error_ != 0) return stop_at_end();
      continue;  // end of input now known: look at the token again
    }
    const char* const hex_end = convert_hex(pos_, end_, value);
    if (is_whole_token(hex_end)) {
      pos_ = hex_end;
      return true;
    }
    return token_fills_buffer() ? convert_long(value) : convert_exactly(value);
  }
}

// The token at pos_ runs to the end of what is buffered while more input may
// follow, and the buffer has room to take it.
bool fast_reader::token_may_continue() const {
  if (eof_ || (pos_ == buffer_ && end_ == buffer_ + capacity_)) {
    return false;
  }
  for (const char* p = pos_; p != end_; ++p) {
    if (is_space(*p)) return false;
  }
  return true;
}

// The token at pos_ fills the whole buffer and may go on: scanf would gather
// all of it, so it is read as it streams instead.
bool fast_reader::token_fills_buffer() const {
  return !eof_ && pos_ == buffer_ && end_ == buffer_ + capacity_;
}

bool fast_reader::convert_long(double& value) {
  keep_stop_text();
  long_token token;
  while ((pos_ != end_ || refill()) && !token.ended()) {
    pos_ = token.accept_run(pos_, end_);
  }
  if (token.convert(value)) return taken_exactly(value);
  if (error_ != 0) return stop_at_end();
  return stop_at_text();
}

std::uint64_t fast_reader::line_ends_read() const {
  return line_ends_counted_ + count_line_ends(lines_counted_to_, end_, steps_);
}

// The line ends up to p, at or after where they were counted to, counted.
void fast_reader::count_line_ends_to(const char* p) {
  line_ends_counted_ += count_line_ends(lines_counted_to_, p, steps_);
  lines_counted_to_ = p;
}

// The token at pos_, which the exact paths are about to read and may move
// out of the buffer, as far as a note about it would show.
void fast_reader::keep_stop_text() {
  const char* p = pos_;
  const char* const last = pos_ + std::min<std::ptrdiff_t>(end_ - pos_, shown_text_bytes + 1);
  while (p != last && !is_space(*p)) ++p;
  stop_text_.assign(pos_, p);
}

// Stops at the token kept by keep_stop_text. The bytes from it to pos_ (or
// to the start of a buffer that took their place) are its own, with no line
// end among them.
bool fast_reader::stop_at_text() {
  count_line_ends_to(pos_);
  stop_ = read_stop::at_text(line_ends_counted_ + 1, stop_text_);
  return false;
}

// A number the exact paths took, which ends at pos_; where it is the first
// that is not finite, its place is kept, found as a stop's is.
bool fast_reader::taken_exactly(double value) {
  if (!std::isfinite(value) && !first_not_finite_) {
    count_line_ends_to(pos_);
    first_not_finite_ = number_place{line_ends_counted_ + 1, stop_text_};
  }
  return true;
}

// The bytes before last, about to leave the buffer: the line ends among
// them are counted, and the count goes on from the buffer's start, where
// the bytes kept are moved.
void fast_reader::drop_bytes(const char* last) {
  count_line_ends_to(last);
  buffer_offset_ += static_cast<std::uint64_t>(last - buffer_);
  lines_counted_to_ = buffer_;
}

// Keeps the unread bytes, moved to the front, and appends what read(2) gives.
// False at end of input or on a read error.
bool fast_reader::refill() {
  const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
  if (pos_ != buffer_) {
    drop_bytes(pos_);
    std::memmove(buffer_, pos_, kept);
    pos_ = buffer_;
    end_ = buffer_ + kept;
  }
  const ssize_t n = read_input(end_, capacity_ - kept);
  if (n <= 0) {
    return false;
  }
  end_ += n;
  return true;
}

bool fast_reader::stop_at_end() {
  stop_ = error_ != 0 ? read_stop{stop_reason::read_error, error_}
                      : read_stop{stop_reason::end_of_input, 0};
  return false;
}

// The stream fscanf reads through: it serves the buffered bytes from the
// token on, then reuses the whole buffer for further reads. The stream is
// unbuffered, so fscanf holds back at most the one byte it pushes back, and
// that byte is always in the buffer's current contents.
ssize_t fast_reader::read_for_scanf(void* self, char* into, std::size_t size) {
  auto& r = *static_cast<fast_reader*>(self);
  if (r.scanf_pos_ == r.end_) {
    r.drop_bytes(r.end_);
    r.scanf_pos_ = r.pos_ = r.end_ = r.buffer_;
    const ssize_t n = r.read_input(r.buffer_, r.capacity_);
    if (n <= 0) {
      return n;
    }
    r.end_ = r.buffer_ + n;
  }
  const std::size_t count = std::min(size, static_cast<std::size_t>(r.end_ - r.scanf_pos_));
  std::memcpy(into, r.scanf_pos_, count);
  r.scanf_pos_ += count;
  return static_cast<ssize_t>(count);
}

bool fast_reader::convert_exactly(double& value) {
  keep_stop_text();
  const std::uint64_t token_offset = offset();
  scanf_pos_ = pos_;
  std::FILE* stream = fopencookie(this, "r", {read_for_scanf, nullptr, nullptr, nullptr});
  if (stream == nullptr) {
    stop_ = {stop_reason::read_error, errno};
    return false;
  }
  std::setvbuf(stream, nullptr, _IONBF, 0);
  int consumed = 0;
  const int converted = std::fscanf(stream, "%lf%n", &value, &consumed);
  std::fclose(stream);
  if (converted == 1) {
    pos_ = buffer_ + (token_offset + static_cast<std::uint64_t>(consumed) - buffer_offset_);
    return taken_exactly(value);
  }
  if (converted == EOF || error_ != 0) {
    return stop_at_end();
  }
  return stop_at_text();
}

}  // namespace stddev
