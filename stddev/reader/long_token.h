#ifndef STDDEV_LONG_TOKEN_H
#define STDDEV_LONG_TOKEN_H

#include <cstdint>
#include <string>

namespace stddev {

// A token too long to hold, read one character at a time as glibc's
// scanf("%lf") reads it, and converted to the value scanf would give, in
// constant memory.
//
// scanf gathers the longest run of characters that may still begin a number
// (so it takes "1e+" of "1e+x", and "0x" of "0xg"), then converts the longest
// number at its start with strtod; the conversion fails where there is none,
// or where only a sign or a bare "0x" was gathered. The words inf, infinity
// and nan are matched on their own, and nan takes no "(...)".
//
// The value of a decimal depends only on its first 800 significant digits,
// whether any digit after them is not zero, and its exponent (a midpoint
// between two doubles has at most 767 significant digits), so digits past
// the 800th are folded into one sticky digit and counted into the exponent;
// likewise hex digits past the 40th (160 bits, where a double has 53). A long
// exponent saturates, as strtod's does. strtod then converts the short
// equivalent, so the value, rounding and out-of-range results are its own.
class long_token {
 public:
  // Whether scanf takes c as the next character of the token; false ends it,
  // leaving c for the next conversion.
  bool accept(char c);

  // Takes what it accepts of [p, end), a run of digits at a time, and returns
  // where it stopped: at end, or at the first character it does not take.
  const char* accept_run(const char* p, const char* end);

  // A character was refused: the token has ended.
  bool ended() const { return phase_ == phase::done; }

  // The value of the characters taken; false for a matching failure.
  bool convert(double& value) const;

 private:
  enum class phase { sign, first, after_zero, number, word, done };

  bool accept_word(char c);
  bool accept_number(char c);
  void add_mantissa_digit(char c);
  void add_exponent_digit(char c);
  const char* take_mantissa_digits(const char* p, const char* end);
  const char* take_exponent_digits(const char* p, const char* end);
  void took_digits(const char* first, const char* last);

  phase phase_ = phase::sign;
  bool negative_ = false;
  // A word: "nan", or "inf" with an optional "inity"; word_ holds its letters.
  const char* word_ = nullptr;
  int word_matched_ = 0;
  bool word_complete_ = false;

  bool hex_ = false;
  bool got_digit_ = false;  // a digit that lets an exponent follow
  bool got_dot_ = false;
  bool got_e_ = false;
  bool got_mantissa_digit_ = false;
  bool got_exponent_digit_ = false;
  bool exponent_negative_ = false;
  char last_ = '\0';  // the last character taken, in lower case
  int taken_ = 0;     // characters taken after the sign, up to a few
  // The mantissa as 0.significant x base^scale (base 10, or 16 for hex),
  // with the digits past the kept ones folded into a sticky '1'.
  std::string significant_;
  bool dropped_nonzero_ = false;
  std::int64_t scale_ = 0;
  std::int64_t exponent_ = 0;
};

}  // namespace stddev

#endif  // STDDEV_LONG_TOKEN_H
