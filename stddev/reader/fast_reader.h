#ifndef STDDEV_FAST_READER_H
#define STDDEV_FAST_READER_H

#include "decimal/ascii.h"
#include "decimal/decimal_conversion.h"
#include "machine/machine.h"
#include "batch/point_tokens.h"
#include "batch/retry_policy.h"
#include "reader/reader.h"
#include "machine/vector_steps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace stddev {

// Numbers exactly as repeated scanf("%lf") reads them, faster than
// std::from_chars alone.
//
// Input is read with read(2) into one fixed buffer, by refill() alone (and
// by the stream fscanf reads through, read_for_scanf), where the buffered
// bytes hold no whole token: only the one-token path below reaches it. A
// batch of numbers (next_numbers) is taken by two paths in turn:
//
// - The point path (point_tokens.h): well inside the buffer, tokens of the
//   point forms (a sign, digits with a point among them, an exponent of up
//   to three digits) are found a window at a time and converted with no
//   call, four at once where the vector steps can, or where the target has
//   none, read a word at a time (word_tokens.h). It stops at the first
//   token of another form, or near the end of the buffer.
// - The one-token path, here: each token is found by its white space. One of
//   the common form (a sign, up to 19 digits with a point among them, an
//   exponent of up to four digits), or of more digits, well inside the
//   buffer, is converted by convert_decimal_token; other plain decimal
//   tokens (optional sign, digits with an optional point, an optional
//   exponent) that end at white space or at end of input by convert_decimal;
//   both bit for bit as from_chars, which rounds as strtod does. Hex floats
//   with a normal value go to from_chars itself. Every other token (inf,
//   nan, malformed, subnormal or out-of-range numbers) is handed to fscanf
//   itself, reading the same bytes through a stream over this reader, so
//   the values, their bits and the point where reading stops are those of
//   the scanf reader. A token longer than the buffer, which fscanf would
//   gather whole into memory, is read as it streams by long_token, which
//   follows scanf's rules in constant memory.
//
// The next batch starts by the point path again. The vector steps of both
// (the baseline or the widest the processor has) are chosen once, when the
// reader is made.
class fast_reader {
 public:
  static constexpr std::size_t default_buffer_size = 256 * 1024;

  // steps: the vector steps of the loop that finds tokens by windows, the
  // widest the processor has, or the baseline of the target (to test that
  // both read alike).
  explicit fast_reader(int fd, std::size_t buffer_size = default_buffer_size,
                       vector_steps steps = widest_vector_steps());

  // Reads no more than limit bytes from fd: a range of a file, from where
  // fd stands.
  void limit_input(std::uint64_t limit) { unread_limit_ = limit; }

  bool next(double& value) {
    const char* const p = skip_space(pos_, end_);
    if (const char* const token_end = common_token_end(p, end_, value)) {
      pos_ = token_end;
      return true;
    }
    return next_not_common(p, value);
  }

  // next() up to room times, as the free next_numbers says: by the point
  // path, and from the first token it does not take (or near the end of the
  // buffer), a few tokens one at a time before the point path again, so that
  // an odd token, or a refill, costs no more than those few. Where the point
  // path then takes none, twice as many are taken one at a time before it is
  // tried again, so that an input of other forms seldom tries it.
  std::size_t next_numbers(double* into, std::size_t room) {
    std::size_t count = 0;
    for (;;) {
      const char* const first = skip_space(pos_, end_);
      const point_batch batch =
          take_point_tokens(first, end_, into + count, room - count, steps_,
                            long_four_stretches_);
      if (batch.lines_counted_to != nullptr) {
        count_line_ends_to(first);
        line_ends_counted_ += batch.line_ends;
        lines_counted_to_ = batch.lines_counted_to;
      }
      pos_ = batch.rest;
      count += batch.taken;
      if (count == room) return count;
      const std::size_t singles =
          std::min(room - count, one_token_stretch_.after_failure(batch.taken != 0));
      const std::size_t taken = next_numbers_by_tokens(into + count, singles);
      count += taken;
      if (taken != singles || count == room) return count;
    }
  }

  read_stop stop() const { return stop_; }

  // Offset in the stream of the next byte this reader will look at.
  std::uint64_t offset() const {
    return buffer_offset_ + static_cast<std::uint64_t>(pos_ - buffer_);
  }

  // Line ends among all the bytes read so far, looked at or not: once
  // reading has ended at end of input, those of the whole input.
  std::uint64_t line_ends_read() const;

  // The first number read that is not finite (inf, nan, or out of range,
  // such as 1e400), which no run gets past: an error can then say where it
  // lay. Only the exact paths give such numbers, so the fast paths pay
  // nothing for it.
  const std::optional<number_place>& first_not_finite() const { return first_not_finite_; }

 private:
  // Bytes readable before the buffer for convert_decimal_token, which reads
  // no further after a token than its token span.
  static constexpr std::size_t bytes_before_buffer = 16;

  // The end of the token at p where the token span from p holds it and the
  // white space after it; nullptr if it does not.
  static const char* whole_token_end(const char* p, const char* end) {
    if (end - p < machine::token_span) return nullptr;
    const std::uint32_t ends = machine::token_end_marks(p);
    if (ends == 0) return nullptr;
    const char* const token_end = p + __builtin_ctz(ends);
    return is_space(*token_end) ? token_end : nullptr;
  }

  static const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
  }

  // The end of the token at p, converted, where it is of the common form and
  // lies well inside the buffer; nullptr if it is not taken. Its end is found
  // from its bytes alone, so that finding the next token never waits for this
  // one's conversion: only a well predicted test joins the two.
  static const char* common_token_end(const char* p, const char* end, double& value) {
    const char* const token_end = whole_token_end(p, end);
    return token_end != nullptr && convert_decimal_token(p, token_end, value) ? token_end
                                                                               : nullptr;
  }

  // One token at a time: the common tokens in a loop of their own, which
  // keeps its place and the end of the buffer in registers.
  std::size_t next_numbers_by_tokens(double* into, std::size_t room) {
    std::size_t count = 0;
    const char* p = skip_space(pos_, end_);
    while (count != room) {
      // A token taken ends at white space: the next one most likely starts
      // right after it. Where more white space follows, that is skipped and
      // the token after it tried.
      const char* const end = end_;
      while (count != room) {
        const char* const token_end = common_token_end(p, end, into[count]);
        if (token_end == nullptr) break;
        ++count;
        pos_ = token_end;
        p = token_end + 1;
      }
      if (count == room) break;
      const char* const start = skip_space(p, end);
      if (start != p) {
        p = start;
        continue;
      }
      if (!next_not_common(p, into[count])) break;
      ++count;
      p = skip_space(pos_, end_);
    }
    return count;
  }

  // Converts the plain decimal number that the token at p starts with, and
  // returns where it ends; nullptr if the token starts with none. A plus is
  // passed over, as the sign rule says (digits.h); from_chars reads
  // infinities and NaNs too: a finite value shows it read digits.
  static const char* convert_plain(const char* p, const char* end, double& value) {
    const char* const number = detail::past_plus(p);
    if (number != p && (number == end || detail::two_signs(p))) return nullptr;
    const auto [number_end, error] = convert_decimal(number, end, value);
    if (error != std::errc() || !std::isfinite(value)) return nullptr;
    return number_end;
  }

  // The number ending at number_end (nullptr for none) is the whole token:
  // white space follows, or the input ends. A number that reaches the end of
  // the buffer before that may go on in the next block.
  bool is_whole_token(const char* number_end) const {
    return number_end != nullptr && (number_end != end_ ? is_space(*number_end) : eof_);
  }

  static const char* convert_hex(const char* p, const char* end, double& value);
  bool next_not_common(const char* p, double& value);
  bool next_slow(double& value, bool plain_tried);
  bool token_may_continue() const;
  bool token_fills_buffer() const;
  bool convert_long(double& value);
  bool refill();
  bool stop_at_end();
  bool convert_exactly(double& value);
  void keep_stop_text();
  bool stop_at_text();
  bool taken_exactly(double value);
  void count_line_ends_to(const char* p);
  void drop_bytes(const char* last);
  ssize_t read_input(char* into, std::size_t size);
  static ssize_t read_for_scanf(void* self, char* into, std::size_t size);


  int fd_;
  std::size_t capacity_;
  // The buffer, after bytes that convert_decimal_token may read before a
  // token at its start; they are zero, and it ignores them.
  std::unique_ptr<char[]> storage_;
  char* buffer_;
  const char* pos_;  // next byte to look at
  char* end_;        // end of the bytes read
  std::uint64_t buffer_offset_ = 0;  // stream offset of buffer_[0]
  // The line ends in the stream before lines_counted_to_, which is at most
  // pos_: the bytes after it are counted as they leave the buffer, or
  // where a stop or the caller asks.
  std::uint64_t line_ends_counted_ = 0;
  const char* lines_counted_to_;
  std::uint64_t unread_limit_ = UINT64_MAX;
  std::string stop_text_;  // the first bytes of the token being converted exactly
  const char* scanf_pos_ = nullptr;  // next byte served to fscanf
  bool eof_ = false;
  vector_steps steps_;
  long_four_stretches long_four_stretches_;
  retry_stretch one_token_stretch_ = one_token_stretch();
  int error_ = 0;
  read_stop stop_;
  std::optional<number_place> first_not_finite_;
};

}  // namespace stddev

#endif  // STDDEV_FAST_READER_H
