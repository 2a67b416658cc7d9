#ifndef STDDEV_ASCII_H
#define STDDEV_ASCII_H

#include <string>

namespace stddev {

// The character classes scanf uses in the C locale, without the locale
// lookups (and calls) of <cctype>, and without branches, since digits and
// letters come in any order.

// The white space scanf skips: blank, and the run of control bytes from
// \t to \r (\t, \n, \v, \f, \r). Every path that looks for white space,
// a byte or a vector at a time, tests these three bounds.
inline constexpr char blank = ' ';
inline constexpr char first_space_control = '\t';
inline constexpr char last_space_control = '\r';

constexpr bool is_space(char c) {
  return c == blank || static_cast<unsigned char>(c - first_space_control) <=
                           last_space_control - first_space_control;
}

// A token of a number ends at the first byte at most ' ' (unsigned): white
// space, or a control byte, which no number contains, so that one compare
// finds the end of a token of any form.
inline constexpr unsigned char last_token_end_byte = ' ';

constexpr bool ends_token(char c) { return static_cast<unsigned char>(c) <= last_token_end_byte; }

constexpr bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The letter of a decimal exponent, e or E: the one byte that gives 'e'
// with bit 5 set (the vector steps find it the same way).
constexpr bool is_exponent_letter(char c) { return static_cast<char>(c | 0x20) == 'e'; }

inline char to_lower(char c) {
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool is_hex_digit(char c) {
  return is_digit(c) | (static_cast<unsigned char>((c | 0x20) - 'a') < 6);
}

// A byte as two lower-case hex digits, as the note on a stop shows bytes
// that are not printable and the partial line writes a stop's text.
inline void append_hex_byte(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

}  // namespace stddev

#endif  // STDDEV_ASCII_H
