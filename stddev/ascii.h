#ifndef STDDEV_ASCII_H
#define STDDEV_ASCII_H

#include <string>

namespace stddev {

// The character classes scanf uses in the C locale, without the locale
// lookups (and calls) of <cctype>, and without branches, since digits and
// letters come in any order.

// The white space scanf skips: blank, \t, \n, \v, \f, \r.
inline bool is_space(char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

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
