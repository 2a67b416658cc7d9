#include "reader/long_token.h"

#include "decimal/ascii.h"
#include "decimal/digits.h"

#include <cstddef>
#include <cstdlib>

namespace stddev {

namespace {

constexpr std::size_t kept_decimal_digits = 800;
constexpr std::size_t kept_hex_digits = 40;

}  // namespace

bool long_token::accept(char c) {
  const char lower = to_lower(c);
  switch (phase_) {
    case phase::sign:
      phase_ = phase::first;
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        return true;
      }
      return accept(c);
    case phase::first:
      if (lower == 'n' || lower == 'i') {
        word_ = lower == 'n' ? "nan" : "infinity";
        phase_ = phase::word;
        return accept_word(c);
      }
      if (c == '0') {
        phase_ = phase::after_zero;
        add_mantissa_digit(c);
        last_ = c;
        ++taken_;
        return true;
      }
      phase_ = phase::number;
      return accept_number(c);
    case phase::after_zero:
      phase_ = phase::number;
      if (lower == 'x') {
        // The 0 of 0x is no digit of the mantissa, and lets no 'p' follow.
        hex_ = true;
        got_mantissa_digit_ = false;
        last_ = lower;
        ++taken_;
        return true;
      }
      got_digit_ = true;
      return accept_number(c);
    case phase::number:
      return accept_number(c);
    case phase::word:
      return accept_word(c);
    case phase::done:
      break;
  }
  return false;
}

// "inf" stands on its own unless an 'i' follows it; then the whole of
// "infinity" must.
bool long_token::accept_word(char c) {
  const char lower = to_lower(c);
  if (word_matched_ == 3 && lower != 'i') {
    phase_ = phase::done;
    return false;
  }
  if (word_[word_matched_] != lower) {
    word_complete_ = false;
    phase_ = phase::done;
    return false;
  }
  ++word_matched_;
  word_complete_ = word_matched_ == 3 || word_[word_matched_] == '\0';
  if (word_[word_matched_] == '\0') phase_ = phase::done;
  return true;
}

bool long_token::accept_number(char c) {
  const char lower = to_lower(c);
  const char exponent_char = hex_ ? 'p' : 'e';
  if (is_digit(c) || (!got_e_ && hex_ && is_hex_digit(c))) {
    got_digit_ = true;
    if (got_e_) {
      add_exponent_digit(c);
    } else {
      add_mantissa_digit(lower);
    }
  } else if (got_e_ && last_ == exponent_char && (c == '-' || c == '+')) {
    exponent_negative_ = c == '-';
  } else if (got_digit_ && !got_e_ && lower == exponent_char) {
    got_e_ = got_dot_ = true;
  } else if (!got_dot_ && c == '.') {
    got_dot_ = true;
  } else {
    phase_ = phase::done;
    return false;
  }
  last_ = lower;
  if (taken_ < 3) ++taken_;
  return true;
}

const char* long_token::accept_run(const char* p, const char* end) {
  while (p != end) {
    if (phase_ == phase::number) {
      p = got_e_ ? take_exponent_digits(p, end) : take_mantissa_digits(p, end);
      if (p == end) break;
    }
    if (!accept(*p)) break;
    ++p;
  }
  return p;
}

// The same as accept() on each digit, in loops that do no more per digit
// than a digit of a long token needs: a leading zero or a digit past the kept
// ones is only counted.
const char* long_token::take_mantissa_digits(const char* p, const char* end) {
  const char* const first = p;
  const auto is_mantissa_digit = [this](char c) { return hex_ ? is_hex_digit(c) : is_digit(c); };
  while (p != end && significant_.empty() && *p == '0') ++p;
  if (got_dot_) scale_ -= p - first;
  const std::size_t kept = hex_ ? kept_hex_digits : kept_decimal_digits;
  const char* const significant_first = p;
  while (p != end && significant_.size() < kept && is_mantissa_digit(*p)) {
    significant_ += to_lower(*p);
    ++p;
  }
  while (p != end && is_mantissa_digit(*p)) {
    dropped_nonzero_ |= *p != '0';
    ++p;
  }
  if (!got_dot_) scale_ += p - significant_first;
  if (p != first) {
    got_mantissa_digit_ = true;
    took_digits(first, p);
  }
  return p;
}

const char* long_token::take_exponent_digits(const char* p, const char* end) {
  const char* const first = p;
  p = detail::add_exponent_digits(p, end, exponent_);
  if (p != first) {
    got_exponent_digit_ = true;
    took_digits(first, p);
  }
  return p;
}

void long_token::took_digits(const char* first, const char* last) {
  got_digit_ = true;
  last_ = to_lower(last[-1]);
  if (last - first >= 3 || taken_ + (last - first) >= 3) {
    taken_ = 3;
  } else {
    taken_ += static_cast<int>(last - first);
  }
}

void long_token::add_mantissa_digit(char c) {
  got_mantissa_digit_ = true;
  if (significant_.empty() && c == '0') {
    if (got_dot_) --scale_;
    return;
  }
  if (!got_dot_) ++scale_;
  if (significant_.size() < (hex_ ? kept_hex_digits : kept_decimal_digits)) {
    significant_ += c;
  } else if (c != '0') {
    dropped_nonzero_ = true;
  }
}

void long_token::add_exponent_digit(char c) {
  got_exponent_digit_ = true;
  detail::add_exponent_digits(&c, &c + 1, exponent_);
}

bool long_token::convert(double& value) const {
  std::string text = negative_ ? "-" : "";
  if (word_ != nullptr) {
    if (!word_complete_) return false;
    text += word_[0] == 'n' ? "nan" : "inf";
  } else if (taken_ == 0 || (hex_ && taken_ == 2)) {
    return false;  // only a sign, or a bare 0x
  } else if (!got_mantissa_digit_) {
    if (!hex_) return false;  // a point and no digit
    text += "0";  // strtod reads the 0 of "0x." and stops
  } else {
    text += hex_ ? "0x0." : "0.";
    text += significant_.empty() ? "0" : significant_;
    if (dropped_nonzero_) text += '1';
    std::int64_t exponent = 0;
    if (got_exponent_digit_) exponent = exponent_negative_ ? -exponent_ : exponent_;
    exponent += hex_ ? 4 * scale_ : scale_;
    text += hex_ ? 'p' : 'e';
    text += std::to_string(exponent);
  }
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

}  // namespace stddev
