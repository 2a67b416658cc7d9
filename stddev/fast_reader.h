#ifndef STDDEV_FAST_READER_H
#define STDDEV_FAST_READER_H

#include "ascii.h"
#include "decimal_conversion.h"
#include "machine.h"
#include "machine_avx2.h"
#include "reader.h"
#include "token_blocks.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace stddev {

// Numbers exactly as repeated scanf("%lf") reads them, faster than
// std::from_chars alone.
//
// Input is read with read(2) into one fixed buffer. A token of the common
// form (a sign, up to 19 digits with a point among them, an exponent of up
// to four digits), found by its white space well inside the buffer, is
// converted by convert_decimal_token; other plain decimal tokens (optional
// sign, digits with an optional point, an optional exponent) that end at
// white space or at end of input by convert_decimal; both bit for bit as
// from_chars, which rounds as strtod does. Hex floats with a normal value go
// to from_chars itself. Every other token (inf, nan, malformed, subnormal or
// out-of-range numbers) is handed to fscanf itself, reading the same bytes
// through a stream over this reader, so the values, their bits and the point
// where reading stops are those of the scanf reader. A token longer than the
// buffer, which fscanf would gather whole into memory, is read as it streams
// by long_token, which follows scanf's rules in constant memory.
class fast_reader {
 public:
  static constexpr std::size_t default_buffer_size = 256 * 1024;

  // The vector instructions of the loop that finds tokens by windows: the
  // widest the processor has, or the baseline of the target (to test that
  // both read alike).
  enum class vectors { widest, baseline };

  explicit fast_reader(int fd, std::size_t buffer_size = default_buffer_size,
                       vectors use = vectors::widest);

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

  // next() up to room times, as the free next_numbers says. Well inside the
  // buffer, tokens of the plainest form are found a window at a time
  // (take_by_blocks); from the first token that is not of that form, or that
  // lies near the end of the buffer, the rest of the batch is taken one
  // token at a time, and the next batch starts by windows again.
  std::size_t next_numbers(double* into, std::size_t room) {
    const std::size_t count = take_by_blocks(skip_space(pos_, end_), into, room);
    return count == room ? count : count + next_numbers_by_tokens(into + count, room - count);
  }

  read_stop stop() const { return stop_; }

  // Offset in the stream of the next byte this reader will look at.
  std::uint64_t offset() const {
    return buffer_offset_ + static_cast<std::uint64_t>(pos_ - buffer_);
  }

  // Line ends among all the bytes read so far, looked at or not: once
  // reading has ended at end of input, those of the whole input.
  std::uint64_t line_ends_read() const;

 private:
  // Bytes looked at at once for the end of a token (convert_decimal_token
  // reads no further), and bytes readable before the buffer for it.
  static constexpr std::ptrdiff_t token_window = machine::mark_window;
  static constexpr std::size_t bytes_before_buffer = 16;

  // The end of the token at p where the token_window bytes from p hold it and
  // the white space after it; nullptr if they do not. The end is the first
  // byte at most ' ' (white space, or a control byte, which no number
  // contains).
  static const char* whole_token_end(const char* p, const char* end) {
    if (end - p < token_window) return nullptr;
    const std::uint32_t ends = machine::space_or_control_marks(p);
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

  // The tokens from p on, up to room of them, that convert_point_token
  // takes, found by token_blocks while its window and the token_window bytes
  // after it lie in the buffer. Ends early at the first token it does not
  // take, or at one that fills a window, and leaves pos_ where that token
  // starts (only white space lies between the last token taken and it).
  std::size_t take_by_blocks(const char* p, double* into, std::size_t room) {
    constexpr std::ptrdiff_t readable = token_blocks::window_bytes + token_window;
    pos_ = p;
    if (end_ - p < readable) return 0;
    // The first window's marks are the same by any vectors.
    taking_blocks taking{token_blocks::at(p, machine::baseline_vectors()), end_ - readable,
                         into, into + room, {}};
    for (;;) {
      switch (take_point_tokens(taking)) {
        case point_tokens_end::room:
          pos_ = taking.token.last;
          return room;
        case point_tokens_end::other_form:
          pos_ = taking.token.first;
          return static_cast<std::size_t>(taking.out - into);
        case point_tokens_end::windows:
          pos_ = taking.blocks.rest();
          return static_cast<std::size_t>(taking.out - into);
        case point_tokens_end::close_call:
          break;
      }
      // A close call: of the plainest form, so always in range. The windows
      // start again from the white space after it, so that tokens found
      // after it and not yet taken are found again.
      const token_blocks::token& t = taking.token;
      detail::convert_whole_by_from_chars(t.first, t.last, *taking.out);
      if (++taking.out == taking.out_end || t.last > taking.last_window) {
        pos_ = t.last;
        return static_cast<std::size_t>(taking.out - into);
      }
      taking.blocks = token_blocks::at(t.last, machine::baseline_vectors());
    }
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

  // Where take_point_tokens stands, and where it stopped.
  struct taking_blocks {
    token_blocks blocks;
    const char* last_window;
    double* out;
    double* out_end;
    token_blocks::token token;  // the last token looked at
  };
  enum class point_tokens_end {
    room,         // out reached out_end
    other_form,   // at token, which is not of the plainest form
    close_call,   // at token, which paths 1 and 2 leave to from_chars
    windows,      // no further window lies in the buffer, or a token fills one
  };

  point_tokens_end take_point_tokens(taking_blocks& state) const {
#if defined(STDDEV_HAS_AVX2_VECTORS)
    if (avx2_) return take_point_tokens_avx2(state);
#endif
    return take_point_tokens_baseline(state);
  }

  // The loop below, built for each instruction set. Out of line, and nothing
  // in the loop is called, so that all of its state stays in registers.
  [[gnu::noinline]] static point_tokens_end take_point_tokens_baseline(taking_blocks& state) {
    return take_point_tokens(state, machine::baseline_vectors());
  }
#if defined(STDDEV_HAS_AVX2_VECTORS)
  [[gnu::noinline, STDDEV_AVX2_TARGET]] static point_tokens_end take_point_tokens_avx2(
      taking_blocks& state) {
    return take_point_tokens(state, machine::avx2_vectors());
  }
#endif

  // The next token, from the next windows where this one has none left;
  // false where no further window lies in the buffer, or a token fills one.
  template <class Vectors>
  [[gnu::always_inline]] static bool next_token(token_blocks& blocks, const char* last_window,
                                                const Vectors& vectors, token_blocks::token& t) {
    while (!blocks.next(t)) {
      const char* const rest = blocks.rest();
      if (rest == blocks.window() || rest > last_window) return false;
      blocks.look_at(rest, vectors);
    }
    return true;
  }

  // The next token as token k of four, where it has the form that runs_of
  // takes (short_runs_of or long_runs_of, as Four is).
  template <int k, auto runs_of, class Vectors, class Four>
  [[gnu::always_inline]] static bool add_next(token_blocks& blocks, const char* last_window,
                                              const Vectors& vectors, Four& four,
                                              token_blocks::token& t) {
    typename Four::token_runs runs;
    if (!next_token(blocks, last_window, vectors, t) ||
        !runs_of(t.first, t.integer_end, t.last, runs)) {
      return false;
    }
    vectors.template add<k>(four, runs);
    return true;
  }

  // Four tokens converted at once into out: the one whose runs are given,
  // and the next three, where each has its form; false where one has not,
  // or the vectors decline them.
  template <auto runs_of, class Four, class Vectors>
  [[gnu::always_inline]] static bool take_four(token_blocks& blocks, const char* last_window,
                                               const Vectors& vectors,
                                               const typename Four::token_runs& first_runs,
                                               token_blocks::token& t, double* out) {
    Four four;
    vectors.template add<0>(four, first_runs);
    return add_next<1, runs_of>(blocks, last_window, vectors, four, t) &&
           add_next<2, runs_of>(blocks, last_window, vectors, four, t) &&
           add_next<3, runs_of>(blocks, last_window, vectors, four, t) &&
           vectors.quotients(four, out);
  }

  // The tokens convert_point_token takes, window after window. Where the
  // vectors convert four tokens at once, tokens are taken four at a time
  // while all four are of one of their forms (the first decides which: short,
  // or up to 16 digits on each side of the point) and the vectors take them.
  // Four that are not are taken one at a time from the first of them, whose
  // window is looked at again, and so are the next few tokens, before four
  // are tried again: an input of other forms tries once in a while, and one
  // odd number (an outlier) costs no more than a few.
  template <class Vectors>
  [[gnu::always_inline]] static point_tokens_end take_point_tokens(taking_blocks& state,
                                                                   const Vectors& vectors) {
    token_blocks blocks = state.blocks;
    double* out = state.out;
    double* const out_end = state.out_end;
    const char* const last_window = state.last_window;
    bool have_token = false;  // t is found and not yet taken
    token_blocks::token t;
    point_tokens_end end;
    for (;;) {
      // Tokens one at a time up to stop; the inner loop tests only that.
      double* stop = out_end;
      if constexpr (Vectors::converts_fours) {
        if (out_end - out >= 4) {
          if (!next_token(blocks, last_window, vectors, t)) {
            end = point_tokens_end::windows;
            break;
          }
          const char* const first_of_four = t.first;
          bool tried = false, four_taken = false;
          machine::short_token_runs short_runs;
          machine::long_token_runs long_runs;
          if (short_runs_of(t.first, t.integer_end, t.last, short_runs)) {
            tried = true;
            four_taken = take_four<short_runs_of, typename Vectors::four_short>(
                blocks, last_window, vectors, short_runs, t, out);
          } else if (long_runs_of(t.first, t.integer_end, t.last, long_runs)) {
            tried = true;
            four_taken = take_four<long_runs_of, typename Vectors::four_long>(
                blocks, last_window, vectors, long_runs, t, out);
          }
          if (four_taken) {
            out += 4;
            if (out == out_end) {
              end = point_tokens_end::room;
              break;
            }
            continue;
          }
          if (!tried) {
            have_token = true;
          } else {
            if (first_of_four > last_window) {
              t.first = first_of_four;
              end = point_tokens_end::other_form;  // the rest one token at a time
              break;
            }
            blocks.look_at(first_of_four, vectors);
          }
          constexpr std::ptrdiff_t singles_after_fours_fail = 16;
          if (out_end - out > singles_after_fours_fail) stop = out + singles_after_fours_fail;
        }
      }
      bool stopped = false;
      do {
        if (!have_token && !next_token(blocks, last_window, vectors, t)) {
          end = point_tokens_end::windows;
          stopped = true;
          break;
        }
        have_token = false;
        const point_token taken =
            convert_point_token(t.first, t.integer_end, t.last, *out, vectors);
        if (taken != point_token::taken) {
          end = taken == point_token::other_form ? point_tokens_end::other_form
                                                 : point_tokens_end::close_call;
          stopped = true;
          break;
        }
      } while (++out != stop);
      if (stopped) break;
      if (out == out_end) {
        end = point_tokens_end::room;
        break;
      }
    }
    state.blocks = blocks;
    state.out = out;
    state.token = t;
    return end;
  }

  // Converts the plain decimal number that the token at p starts with, and
  // returns where it ends; nullptr if the token starts with none. from_chars
  // takes a minus but no plus, and reads infinities and NaNs too: a finite
  // value shows it read digits.
  static const char* convert_plain(const char* p, const char* end, double& value) {
    if (*p == '+') {
      ++p;
      if (p == end || *p == '-') return nullptr;  // at most one sign
    }
    const auto [number_end, error] = convert_decimal(p, end, value);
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
  void drop_bytes(const char* first, const char* last);
  std::uint64_t count_line_ends(const char* first, const char* last) const;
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
  std::uint64_t line_ends_dropped_ = 0;  // line ends before buffer_[0]
  std::uint64_t unread_limit_ = UINT64_MAX;
  std::string stop_text_;  // the first bytes of the token being converted exactly
  const char* scanf_pos_ = nullptr;  // next byte served to fscanf
  bool eof_ = false;
#if defined(STDDEV_HAS_AVX2_VECTORS)
  bool avx2_;
#endif
  int error_ = 0;
  read_stop stop_;
};

}  // namespace stddev

#endif  // STDDEV_FAST_READER_H
