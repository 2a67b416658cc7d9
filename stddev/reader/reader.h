#ifndef STDDEV_READER_H
#define STDDEV_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace stddev {

// Why a reader stopped yielding numbers. Every reader has the same shape:
//   bool next(double& value);   // false once reading has stopped
//   read_stop stop() const;     // why, valid after next() returned false
enum class stop_reason { end_of_input, not_a_number, read_error };

struct read_stop {
  read_stop() = default;
  read_stop(stop_reason why, int errno_value) : reason(why), error(errno_value) {}
  static read_stop at_text(std::uint64_t line, std::string text) {
    read_stop stop(stop_reason::not_a_number, 0);
    stop.line = line;
    stop.text = std::move(text);
    return stop;
  }

  stop_reason reason = stop_reason::end_of_input;
  int error = 0;  // errno of a read error, else 0
  // Where a not_a_number stop lies, so the user can be told what was left
  // unread: the line of the text (from 1; 0 where the reader cannot tell)
  // and its first bytes as they stand, up to shown_text_bytes + 1 of them
  // (one more than shown tells that it goes on).
  std::uint64_t line = 0;
  std::string text;
};

inline constexpr std::size_t shown_text_bytes = 16;

// A token of the input: its line (from 1) and its first bytes, as a stop
// keeps them.
struct number_place {
  std::uint64_t line = 0;
  std::string text;
};

namespace detail {
template <class Reader, class = void>
struct has_next_numbers : std::false_type {};
template <class Reader>
struct has_next_numbers<Reader, std::void_t<decltype(std::declval<Reader&>().next_numbers(
                                    static_cast<double*>(nullptr), std::size_t{0}))>>
    : std::true_type {};
}  // namespace detail

// next() up to room times, into into[0], into[1], ...; returns how many
// numbers it gave, fewer than room only where reading stopped. A reader that
// can do this faster than one call at a time has a member of that name.
template <class Reader>
std::size_t next_numbers(Reader& reader, double* into, std::size_t room) {
  if constexpr (detail::has_next_numbers<Reader>::value) {
    return reader.next_numbers(into, room);
  } else {
    std::size_t count = 0;
    while (count != room && reader.next(into[count])) ++count;
    return count;
  }
}

}  // namespace stddev

#endif  // STDDEV_READER_H
