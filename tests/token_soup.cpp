/*
 * Supplies text for testing number readers: a fixed table of hard tokens and three generators that
 * build decimal text from random draws. One generator returns a whole stream separated by white
 * space, the other two a single token per call. The caller owns the random engine, and each draw
 * advances it, so adding, dropping or reordering a draw changes everything generated after it.
 */
#include "token_soup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

namespace test {

// The table keeps its external linkage only through the extern declaration in the header, since a
// const array is otherwise local to its file. Some entries are neighbours astride a rounding
// boundary: 2.4703282292062327e-324 lies just below half the least subnormal and rounds to zero,
// while the one ending in 8 rounds up to it.
const char* const awkward_tokens[] = {
    "0x1p3", "0X1.8P+1", "-0x.8p1", "0x", "0xg", "0x1p", "0x1p+", "0x1.fffffffffffffp1023",
    "0x1.fffffffffffff8p1023", "0x1.00000000000008p0", "0x1.000000000000081p0",
    "0x1.ffffffffffffffffffffp0", "0x0.0000000000001p-1022", "0x1p-1074", "0x1p-1075",
    "0x.8p-1073", "0x1P-1022", "+0X1P3", "0x1.", "0x.1", "0x.p1", "0xp1", "0x-1", "0xinf",
    "0xnan", "0x1p99999999999999999999", "0x0p0", "0x1.8p+-1", "0x1p-+1", "0x1p--1", "0x1p++1",
    "1e+-5", "1e-+5", "1e--5",
    "inf", "-INF", "+infinity", "infinit", "infx", "in", "i", "nan", "-NaN", "nan(123)",
    "nan(", "nan(abc", "na", "n", "1e", "1e+", "1e-", "1e-x", "1E+x", ".", "-.", "+.", ".e1",
    "+-1", "-+1", "++1", "--1", "+", "-", "1.5.5", "1,5", "1x", "1e5x", "1e5.5", "1..",
    "1e400", "-1e400", "1e-400", "-1e-400", "1e99999999999999999999", "0e99999999999999999999",
    "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
    "1e-320", "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623158e308",
    "1.7976931348623159e308", ".5", "5.", "-0", "+0.0e-0", "-.0e+0", "1.e5",
    "00000000000000000000001", "0.000000000000000000000000000000000000000001",
    "123456789012345678901234567890", "9007199254740993", "2.5e-1x",
    // Short significands times powers of ten that an x87 unit, rounding
    // twice, gets a unit wrong.
    "-6.122464673524e+25", "-7.641080e+27", "+2.865052642718e+30", "2.06483999e+27",
    "1.5700795e+26", "4.151380e+25", "2.105833420983e+22", "-1.52922458e+29",
    "-1.109341994070e+25", "-4.670838454779e+26"};

// Counted here because the header declares the array without a bound, so sizeof works only beside
// the initializer.
const std::size_t awkward_token_count = sizeof awkward_tokens / sizeof *awkward_tokens;

std::string random_soup(std::mt19937& rng) {
  static const char* const space[] = {" ", "\t", "\n", "\v", "\f", "\r", "  ", "\r\n"};
  // The 15 entries take indices 0 to 14; the draw below gives 15 and 16 their own meaning, so a
  // new piece must shift those numbers too.
  static const char* const pieces[] = {"+", "-", ".", "e", "E", "e+", "e-", "x", "0x", "p",
                                       "inf", "nan", "(", ")", ","};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Gives 1 to max digits, never an empty run.
  auto digits = [&](int max) {
    std::string d;
    for (int i = pick(max) + 1; i > 0; --i) d += static_cast<char>('0' + pick(10));
    return d;
  };
  std::string s;
  const int tokens = pick(40) + 1;
  for (int i = 0; i < tokens; ++i) {
    const int kind = pick(20);
    // Of 20 kinds, 14 give decimal numbers, 2 hexadecimal ones and 4 runs of loose pieces.
    if (kind < 14) {
      if (pick(4) == 0) s += pick(2) ? "-" : "+";
      s += digits(pick(8) == 0 ? 40 : 6);
      if (pick(2)) s += "." + digits(8);
      if (pick(4) == 0) s += std::string("e") + (pick(2) ? "-" : "") + digits(3);
    } else if (kind < 16) {
      s += "0x" + digits(5) + "p" + digits(2);
    } else {
      for (int j = pick(4) + 1; j > 0; --j) {
        const int p = pick(17);
        // Appended as a char, the zero byte becomes part of the string; as a literal it would add
        // nothing.
        if (p == 16) s += digits(3);
        else if (p == 15) s += '\0';
        else s += pieces[p];
      }
    }
    s += space[pick(8)];
  }
  return s;
}

std::string plain_token_near_limits(std::mt19937_64& rng) {
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  auto digits = [&](std::uint64_t n) {
    std::string run;
    for (; n > 0; --n) run += static_cast<char>('0' + pick(10));
    return run;
  };
  // digits / 10^fraction_digits, written out.
  auto decimal = [](std::uint64_t value, int fraction_digits) {
    std::string text = std::to_string(value);
    if (fraction_digits == 0) return text;
    // Pads so that a digit stands before the point: 5 with 3 fraction digits becomes 0005, then
    // 0.005.
    if (static_cast<int>(text.size()) <= fraction_digits) {
      text.insert(0, static_cast<std::size_t>(fraction_digits + 1) - text.size(), '0');
    }
    text.insert(text.size() - static_cast<std::size_t>(fraction_digits), ".");
    return text;
  };
  std::string token;
  switch (pick(6)) {
    case 0: {  // halfway, (2m + 1) / 2^j, or a unit of its last digit beside it
      const int j = static_cast<int>(pick(5));
      std::uint64_t value = 2 * ((1ull << 52) | (rng() & ((1ull << 52) - 1))) + 1;
      // Dividing by 2^j equals multiplying by 5^j and moving the point j places. For j = 1,
      // 9007199254740993 becomes 45035996273704965, written 4503599627370496.5, midway between two
      // doubles. With j at most 4 the product stays below 2^54 * 625, which fits 64 bits.
      for (int k = 0; k < j; ++k) value *= 5;
      int fraction_digits = j;
      // Trailing zeros keep the value but make the last digit finer, so the step of one below
      // lands closer to the halfway point. The bound keeps the product under 10^19.
      while (fraction_digits < 16 && value < 1000000000000000000ull && pick(2)) {
        value *= 10;
        ++fraction_digits;
      }
      token = decimal(value + pick(3) - 1, fraction_digits);
      break;
    }
    case 1: {  // a run of 16 digits about 2^53, before or after the point
      const std::string run = std::to_string((1ull << 53) + pick(201) - 100);
      token = pick(2) ? run + "." + digits(pick(4)) : digits(pick(4)) + "." + run;
      break;
    }
    case 2: {  // beside a power of two, at up to one and a half units below it
      const int power = static_cast<int>(pick(54));
      const std::uint64_t whole = 1ull << power;
      const int whole_digits = static_cast<int>(std::to_string(whole).size());
      // Holds the scaled value to 19 digits, which fits 64 bits.
      const int fraction_digits = std::min(16, 19 - whole_digits);
      std::uint64_t value = whole;
      for (int k = 0; k < fraction_digits; ++k) value *= 10;
      // The unit below 2^power, 2^(power - 53), in units of the last digit.
      const double unit = std::ldexp(static_cast<double>(value / whole), power - 53);
      // For power 53 there are 3 fraction digits and the unit is 1000, so the offset runs from 0
      // to 1500.
      const auto offset = static_cast<std::uint64_t>(unit * static_cast<double>(pick(1501)) / 1000);
      token = decimal(pick(2) ? value - offset : value + offset, fraction_digits);
      break;
    }
    case 3: {  // zeros
      const char* const zeros[] = {"0", "0.", ".0", "0.000000", "00.0000000000000000", "0.0"};
      token = zeros[pick(std::size(zeros))];
      break;
    }
    default: {  // random lengths
      const std::uint64_t before = pick(17), after = pick(8) == 0 ? 17 : pick(17);
      token = digits(before);
      if (after != 0 || pick(2)) token += "." + digits(after);
      // Without any digit the token would not be a number.
      if (token.empty() || token == ".") token = "7";
      break;
    }
  }
  if (pick(3) == 0) token.insert(0, pick(2) ? "-" : "+");
  return token;
}

std::string long_integer_token(std::mt19937_64& random) {
  const char* const signs[] = {"", "", "-", "+"};
  const std::string sign = signs[random() % 4];
  if (random() % 8 == 0) {
    const auto k = 2 + static_cast<unsigned>(random() % 9);
    const std::uint64_t odd =
        (std::uint64_t{1} << 53) | (random() & ((std::uint64_t{1} << 53) - 1)) | 1;
    // An odd 54-bit number is one bit too long for a double, so shifting it left keeps it halfway:
    // 9007199254740993 * 2 = 18014398509481986, between doubles ending in 84 and 88. The shift is
    // at most 9, so the result stays below 2^63.
    return sign + std::to_string((odd << (k - 1)) + random() % 3 - 1);
  }
  std::string digits = random() % 8 == 0 ? "0" : "";
  digits += static_cast<char>('1' + random() % 9);
  // A leading zero counts towards the length, leaving 16 to 18 significant digits.
  for (auto length = 17 + random() % 3; digits.size() < length;) {
    digits += static_cast<char>('0' + random() % 10);
  }
  return sign + digits;
}

}  // namespace test
