// The decimal conversion must read what std::from_chars reads, to the byte
// and with the same error, and give its correctly rounded value, to the bit,
// on every path.
#include "decimal/decimal_conversion.h"
#include "machine/avx2_steps.h"
#include "batch/point_fours_avx2.h"
#include "batch/point_tokens.h"
#include "batch/word_tokens.h"
#include "sizing.h"
#include "token_soup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// What from_chars reads of [first, last): its end and its error, and the
// correctly rounded value of the finite number it read, as strtod (and so
// scanf) gives it. libstdc++'s own from_chars rounds twice on i386's x87.
std::from_chars_result reference_conversion(const char* first, const char* last, double& value) {
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec == std::errc() && std::isfinite(value)) {
    value = std::strtod(std::string(first, result.ptr).c_str(), nullptr);
  }
  return result;
}

// The paths that take a whole token: convert_decimal_token, the one-token
// path's; convert_point_token, with its first point found here as the reader
// finds it, and from_chars for its close calls, as the reader takes them,
// where the target has vector steps; and the word path's take_word_token,
// on every target (the point path where there are none), on the token
// copied before a line end and more digits.
enum class whole_token_path { decimal_token, point_token, word_token };

#if defined(STDDEV_WORD_STEPS)
constexpr whole_token_path whole_token_paths[] = {whole_token_path::decimal_token,
                                                  whole_token_path::word_token};
constexpr whole_token_path reader_point_path = whole_token_path::word_token;
#else
constexpr whole_token_path whole_token_paths[] = {whole_token_path::decimal_token,
                                                  whole_token_path::point_token,
                                                  whole_token_path::word_token};
constexpr whole_token_path reader_point_path = whole_token_path::point_token;
#endif

const char* path_name(whole_token_path path) {
  switch (path) {
    case whole_token_path::decimal_token:
      return "";
    case whole_token_path::point_token:
      return " (point path)";
    case whole_token_path::word_token:
      return " (word path)";
  }
  return "";
}

bool convert_whole_token(const char* first, const char* last, whole_token_path path,
                         double& value) {
  switch (path) {
    case whole_token_path::decimal_token:
      return stddev::convert_decimal_token(first, last, value);
    case whole_token_path::word_token: {
      const std::string text = std::string(first, last) + "\n" +
                               std::string(stddev::detail::most_word_token_bytes, '7');
      return stddev::detail::take_word_token(text.data(), value) == text.data() + (last - first);
    }
    case whole_token_path::point_token:
      break;
  }
#if defined(STDDEV_WORD_STEPS)
  return false;
#else
  const char* const point = static_cast<const char*>(std::memchr(first, '.', last - first));
  switch (stddev::convert_point_token(first, point != nullptr ? point : last, last, value)) {
    case stddev::point_token::taken:
      return true;
    case stddev::point_token::close_call:
      return stddev::detail::convert_whole_by_from_chars(first, last, value);
    case stddev::point_token::other_form:
      break;
  }
  return false;
#endif
}

// The whole-token paths, on the text as a token and with a plus in front of
// it: where one takes the token, from_chars must read all of it (without a
// plus) to the same bits. Digits stand before and after the token, where
// those paths read without using them.
::testing::AssertionResult converts_as_a_whole_token(const std::string& text) {
  if (text.empty() || text.size() > 30) return ::testing::AssertionSuccess();
  for (const bool plus : {false, true}) {
    const std::string token = (plus ? "+" : "") + text;
    const std::string padded = "9876543210987654" + token + " 1234567890123456789012345678901";
    const char* const first = padded.data() + 16;
    const char* const last = first + token.size();
    // scanf takes one plus, from_chars none.
    const char* const number = first + (token[0] == '+' ? 1 : 0);
    double expected = -1.5;
    const auto reference = reference_conversion(number, last, expected);
    const bool plus_then_sign = token[0] == '+' && (token[1] == '-' || token[1] == '+');
    for (const whole_token_path path : whole_token_paths) {
      double got = -1.5;
      if (!convert_whole_token(first, last, path, got)) continue;
      if (plus_then_sign || reference.ec != std::errc() || reference.ptr != last ||
          bits_of(got) != bits_of(expected)) {
        return ::testing::AssertionFailure()
               << "token \"" << token << "\"" << path_name(path)
               << ": got " << got << ", from_chars " << expected << " ending at "
               << reference.ptr - number << " of " << last - number;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The entry point, with bytes after the text that it must not take, then
// the whole-token paths.
::testing::AssertionResult converts_as_from_chars(const std::string& text) {
  // Padding after the text, so the eight-byte reads see more than the text.
  const std::string padded = text + " 12345678901234567890";
  const char* const first = padded.data();
  const char* const end = first + text.size();
  double expected = -1.5;
  const auto reference = reference_conversion(first, end, expected);
  double got = -1.5;
  const auto result = stddev::convert_decimal(first, end, got);
  if (result.ec != reference.ec || result.ptr != reference.ptr ||
      (reference.ec == std::errc() && bits_of(got) != bits_of(expected))) {
    return ::testing::AssertionFailure()
           << "\"" << text << "\": got " << got << " ending at " << result.ptr - first
           << ", from_chars " << expected << " ending at " << reference.ptr - first;
  }
  return converts_as_a_whole_token(text);
}

TEST(convert_decimal, matches_from_chars_on_awkward_tokens) {
  for (std::size_t i = 0; i < test::awkward_token_count; ++i) {
    EXPECT_TRUE(converts_as_from_chars(test::awkward_tokens[i]));
  }
  for (const char* text : {"9007199254740992", "9007199254740993", "9007199254740993e0",
                           "18446744073709551615", "18446744073709551616", "9999999999999999999",
                           "99999999999999999999", "1e22", "1e23", "123456789e-22", "1e308",
                           "1.7976931348623157e308", "1.7976931348623159e308", "2.2250738585072014e-308",
                           "2.2250738585072011e-308", "4.9406564584124654e-324", "1e-324", "1e-400",
                           "0.000000000000000000000000000001", "00000000000000000000000000000000001",
                           "12345678.12345678", "1234567812345678", "-0", "-0.0e99999", "0e-99999",
                           "1234567.", ".1234567", "-.5", "5e", "5e+", "5e-x", "5E5", "5.5.5",
                           "", "-", ".", "-.", "e5", "1e00000000000000000000005",
                           // Exponents past an int, and past where the reader holds them.
                           "1e2147483648", "1e-2147483649", "0.001e100002", "1e-1000000000000001",
                           "-1E+99999999999999999999"}) {
    EXPECT_TRUE(converts_as_from_chars(text));
  }
  // Exponents past 100000 that long runs of zeros bring back into range: the
  // exponent must be held far above any such run.
  const std::string zeros(99999, '0');
  for (const std::string& text :
       {"0." + zeros + "1e100005", "0." + zeros + "1e100500", "-0." + zeros + "25e99990",
        "1" + zeros + "e-100003", "0." + zeros + zeros + "1e200010"}) {
    EXPECT_TRUE(converts_as_from_chars(text)) << text.size() << " bytes";
  }
}

// The forms the whole-token path is for do take it.
TEST(convert_decimal, takes_common_numbers_as_whole_tokens) {
  const auto takes = [](const std::string& token,
                        whole_token_path path = whole_token_path::decimal_token) {
    const std::string padded = std::string(16, ' ') + token + std::string(32, ' ');
    const char* const first = padded.data() + 16;
    double value;
    return convert_whole_token(first, first + token.size(), path, value);
  };
  for (const char* token : {"993.518628", "-12201.802166493144", "+1000.248573", "60640233",
                            ".517890", "-0", "7.", "1234567890123456.7", "0.0000000000000001",
                            "1234567890123456", "451314.57544921293", "0.30886348230612545",
                            ".1234567890123456789", "-12.34567890123456789", "1e5",
                            "9.935186284E+02", "-1.5e-300", "7.e-0005", "+2E22", "1e308"}) {
    EXPECT_TRUE(takes(token)) << token;
  }
#if !defined(STDDEV_WORD_STEPS)
  // The point path takes them too, with exponents of up to three digits, and
  // the shortest round-trip forms, whose fraction may run past 16 digits
  // where the integer part is a zero or nothing, to 22 digits where zeros
  // lead them; the others are left to the path above. (The fours take a
  // digit or two before a fraction past 16 digits too: see convert_four_long.)
  for (const char* token : {"993.518628", "-12201.802166493144", "+1000.248573", "60640233",
                            ".517890", "-0", "7.", "1234567890123456.7", "0.0000000000000001",
                            "1234567890123456", "451314.57544921293", "-99999999.99999999",
                            "12345678.12345678", "0.30886348230612545", ".1234567890123456789",
                            "-0.012201802166493136", "1e5", "9.9E+02", "-1.5e-300", "+2E22",
                            "1e308", "1.2345678901234567e-05", "-5.679738550707163e+98", "5e-7",
                            "0e999", "0.00012201802166493136", "-0.0000012201802166493136",
                            "0.", ".0000000000000000000001", "0.1220180216649313612"}) {
    EXPECT_TRUE(takes(token, whole_token_path::point_token)) << token;
  }
  for (const char* token : {"7.e-0005", "-12.34567890123456789", "0.1220180216649313612345",
                            "0.00000012201802166493136", ".00000000000000000000001",
                            "0.12201802166493136123", "00.12201802166493136", "1.5.5", "-",
                            "+", ".", "-.", "+-1", "+.", "1x", "1-", "5.5-", "1e", "1e+", "1e+-5",
                            "1e5e5", "e5", ".e5", "1e5.", "1.5e1.5"}) {
    EXPECT_FALSE(takes(token, whole_token_path::point_token)) << token;
  }
#endif
  // More digits than the form holds: by from_chars, one sign at most.
  for (const char* token : {"12345678901234567", "12345678901234567.5", "0.1234567890123456789",
                            "+12345678901234567890", "-99999999999999999999",
                            "1234567890123456789012e-5", "0.12345678901234567890123"}) {
    EXPECT_TRUE(takes(token)) << token;
  }
  // Not of the form: left to the general path.
  for (const char* token : {"1.5.5", "-", "+", ".", "-.", "+-1", "--1", "1x", "0x1p3", "1e",
                            "1e+", "1e+-5", "1e5e5", "1e12345", ".e5", "e5", "1e5x",
                            "1.0.1234567890123456789", "0.12345678901234567x",
                            "+-12345678901234567890", "-+12345678901234567890",
                            "12345678901234567890x", "1234567890123456789012e5e5",
                            "123456789012345678901e999"}) {
    EXPECT_FALSE(takes(token)) << token;
  }
}

// Ten million tokens of the common form near the whole-token path's limits:
// 16 digits before the point, 19 in all, significands near 2^53 (where
// Clinger's path ends) and 10^19, 16 digits (where Eisel and Lemire's is
// tried first), leading zeros, signs of both kinds, exponents near 22, 308,
// -324 and of up to five digits.
TEST(convert_decimal, whole_tokens_match_from_chars_on_ten_million_numbers_near_the_limits) {
  std::mt19937_64 random(42);
  auto pick = [&](std::uint64_t n) { return random() % n; };
  const std::uint64_t significands[] = {1ull << 53, 9999999999999999ull, 1000000000000000ull,
                                        9999999999999999999ull, 1000000000000000000ull};
  int failures = 0;
  long taken = 0, taken_by_point_path = 0, taken_by_word_path = 0;
  constexpr int count = test::sized_for_speed(10000000);
  for (int i = 0; i < count && failures < 20; ++i) {
    std::string digits;
    if (pick(2) == 0) {
      digits = std::to_string(significands[pick(std::size(significands))] - 500 + pick(1001));
    } else {
      for (int n = static_cast<int>(pick(19)) + 1; n > 0; --n) {
        digits += static_cast<char>('0' + pick(10));
      }
    }
    if (pick(8) == 0) digits.insert(0, std::string(pick(4), '0'));
    const std::size_t point = pick(digits.size() + 2);
    if (point <= digits.size()) digits.insert(point, ".");
    const char* const signs[] = {"", "", "-", "+"};
    std::string token = signs[pick(4)] + digits;
    if (pick(3) == 0) {
      const int exponents[] = {0, 22, -22, 23, -23, 290, 308, -308, -324, -342};
      const int exponent = pick(4) == 0 ? static_cast<int>(pick(20000)) - 10000
                                        : exponents[pick(std::size(exponents))] +
                                              static_cast<int>(pick(9)) - 4;
      token += pick(2) ? "e" : "E";
      if (exponent >= 0 && pick(2)) token += "+";
      token += std::to_string(exponent);
    }
    const std::string padded = "1234567890123456" + token + std::string(32, ' ');
    const char* const first = padded.data() + 16;
    const char* const last = first + token.size();
    const char* const number = first + (token[0] == '+' ? 1 : 0);
    double expected;
    const auto reference = reference_conversion(number, last, expected);
    for (const whole_token_path path : whole_token_paths) {
      double got;
      if (!convert_whole_token(first, last, path, got)) continue;
      ++(path == whole_token_path::decimal_token ? taken
         : path == reader_point_path             ? taken_by_point_path
                                                 : taken_by_word_path);
      if (reference.ec != std::errc() || reference.ptr != last ||
          bits_of(got) != bits_of(expected)) {
        ++failures;
        ADD_FAILURE() << "token \"" << token << "\"" << path_name(path) << ": got " << got
                      << ", from_chars " << expected;
      }
    }
  }
  // All but the tokens of more than 16 digits before the point or 19 in
  // all, results out of the normal range, and the close calls; the point
  // path takes those of them with no exponent and at most 16 digits after
  // the point.
  EXPECT_GT(taken, count / 10 * 7);
  EXPECT_GT(taken_by_point_path, count / 10 * 4);
  // The word path takes every one of them with an exponent of at most three
  // digits and a finite value.
  if (reader_point_path != whole_token_path::word_token) {
    EXPECT_GT(taken_by_word_path, count / 10 * 7);
  }
}

// Numbers halfway between two doubles, and a unit of their last digit to
// either side, the digits padded with zeros: where the whole-token paths'
// Eisel and Lemire step must leave a tie to from_chars and decide what lies
// next to one. The halfway points of the doubles from 2^49 to 10^16 have at
// most 19 digits: (2m + 1) / 2^j for a significand m and j from 0 to 4.
TEST(convert_decimal, whole_tokens_at_and_next_to_halfway_points_match_from_chars) {
  std::mt19937_64 random(53);
  int failures = 0;
  long tokens = 0;
  for (int i = 0; i < test::sized_for_speed(1000000) && failures < 20; ++i) {
    const int j = static_cast<int>(random() % 5);
    const std::uint64_t significand = (1ull << 52) | (random() & ((1ull << 52) - 1));
    std::uint64_t digits = 2 * significand + 1;
    for (int k = 0; k < j; ++k) digits *= 5;  // below 2^54 * 5^4 < 2^64
    const int length = static_cast<int>(std::to_string(digits).size());
    if (length - j > 16 || length > 19) continue;
    const int zeros = static_cast<int>(random() % (std::min(19 - length, 16 - j) + 1));
    for (int k = 0; k < zeros; ++k) digits *= 10;
    const int fraction_digits = j + zeros;
    for (const std::uint64_t near : {digits, digits - 1, digits + 1}) {
      std::string text = std::to_string(near);
      if (fraction_digits != 0) text.insert(text.size() - fraction_digits, ".");
      if (random() % 2) text.insert(0, "-");
      ++tokens;
      const auto result = converts_as_a_whole_token(text);
      if (!result) {
        ++failures;
        ADD_FAILURE() << result.message();
      }
    }
  }
  EXPECT_GT(tokens, test::sized_for_speed(1000000));
}

// Tokens of more digits than the common form keeps, taken by their first 19
// significant digits where the rest cannot change the double, else left to
// from_chars: random digits of 20 to 44 with the point anywhere, zeros
// leading them and exponents; "%.*Le" of the midpoints of neighbouring
// doubles to 20 to 24 digits, whose digits past the 19th decide which way
// they round; and the midpoints of doubles past 2^64, exact in 20 digits,
// and their neighbours. Where the truncated path takes one, its value is
// from_chars's, and the scanning and whole-token paths agree; the random
// ones it takes nearly always.
TEST(convert_decimal, takes_tokens_past_nineteen_digits_as_from_chars_gives_them) {
  std::mt19937_64 random(1920);
  int failures = 0;
  long tried = 0, taken = 0;
  const auto check = [&](const std::string& token) {
    const std::string padded = "9876543210987654" + token + " 1234567890123456789012345678901";
    const char* const first = padded.data() + 16;
    const char* const last = first + token.size();
    double expected = -1.5, got = -1.5;
    const char* const number = first + (token[0] == '+');
    const auto reference = reference_conversion(number, last, expected);
    ++tried;
    if (stddev::detail::convert_truncated_decimal(first, last, got)) {
      ++taken;
      if ((reference.ec != std::errc() || reference.ptr != last ||
           bits_of(got) != bits_of(expected)) &&
          failures++ < 20) {
        ADD_FAILURE() << "token \"" << token << "\": got " << got << ", from_chars "
                      << expected;
      }
    }
    const auto scanned = converts_as_from_chars(token);
    if (!scanned && failures++ < 20) ADD_FAILURE() << scanned.message();
  };
  const auto digits = [&](int n) {
    std::string run;
    for (; n > 0; --n) run += static_cast<char>('0' + random() % 10);
    return run;
  };
  for (int i = 0; i < test::sized_for_speed(300000); ++i) {
    std::string token = random() % 2 ? "-" : (random() % 4 ? "" : "+");
    const int total = 20 + static_cast<int>(random() % (random() % 2 ? 9 : 25));
    const int zeros = random() % 3 ? 0 : static_cast<int>(random() % 4);
    std::string run = std::string(static_cast<std::size_t>(zeros), '0') +
                      static_cast<char>('1' + random() % 9) + digits(total - 1);
    const auto point = random() % (run.size() + 1);
    if (random() % 4) run.insert(point, ".");
    token += run;
    if (random() % 3 == 0) {
      token += random() % 2 ? "e" : "E";
      token += std::to_string(static_cast<int>(random() % 700) - 350);
    }
    check(token);
  }
  EXPECT_GT(static_cast<double>(taken) / tried, 0.9);
  std::uniform_real_distribution<double> significand(1.0, 10.0);
  for (int i = 0; i < test::sized_for_speed(100000); ++i) {
    const double x = significand(random) * std::pow(10.0, static_cast<int>(random() % 600) - 300);
    // x86-64's long double holds the midpoint exactly.
    const long double midpoint = (static_cast<long double>(x) + std::nextafter(x, 0.0)) / 2;
    char text[48];
    std::snprintf(text, sizeof text, "%.*Le", 19 + static_cast<int>(random() % 5), midpoint);
    check(random() % 2 ? text : std::string("-") + text);
  }
  for (int i = 0; i < test::sized_for_speed(100000); ++i) {
    // Past 2^64 the doubles are 4096 apart, and their midpoints integers:
    // 2^64 + m is 10^19 + (2^64 - 10^19 + m), of 20 digits. Their first 19
    // digits and the next 19-digit number lie either side of the midpoint,
    // and from_chars takes them.
    const std::uint64_t past_ten_to_the_19 =
        8446744073709551616u + 4096 * (random() % 1000000) + 2048 + random() % 3 - 1;
    check("1" + std::to_string(past_ten_to_the_19));
  }
}

// The exact decimal expansions of doubles, cut to 19 and 18 significant
// digits ("%.18e", as numpy.savetxt writes, and "%.17e"): the value lies a
// hair from a double, and Eisel and Lemire's product then often carries
// into the next significand or stops just short of it. Doubles of every
// binade, their neighbours, powers of two and the ends of the normal range
// convert as from_chars gives them, and the product alone, with no
// from_chars, decides nearly all of them.
TEST(convert_decimal, exact_expansions_of_doubles_take_eisel_and_lemire_and_match_from_chars) {
  std::mt19937_64 random(61);
  std::vector<double> doubles = {DBL_MIN, std::nextafter(DBL_MIN, 1.0), DBL_MAX,
                                 std::nextafter(DBL_MAX, 0.0), 1.0, 0.1, 1e22, 1e23};
  for (int k = -1022; k <= 1023; ++k) {
    const double power = std::ldexp(1.0, k);
    doubles.insert(doubles.end(),
                   {power, std::nextafter(power, 0.0), std::nextafter(power, 2 * power)});
  }
  while (doubles.size() < static_cast<std::size_t>(test::sized_for_speed(400000))) {
    const std::uint64_t bits = random() & ~(std::uint64_t{1} << 63);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isnormal(d)) doubles.push_back(random() % 2 ? d : -d);
  }
  long nineteen_digit_tokens = 0, by_the_product = 0;
  int failures = 0;
  for (const double d : doubles) {
    for (const int fraction_digits : {18, 17}) {
      char text[40];
      std::snprintf(text, sizeof text, "%.*e", fraction_digits, d);
      const auto result = converts_as_a_whole_token(text);
      if (!result && failures++ < 20) ADD_FAILURE() << result.message();
      if (fraction_digits != 18) continue;
      // The 19 digits as w, and the exponent of their last.
      const char* const letter = std::strchr(text, 'e');
      std::string digits(static_cast<const char*>(text) + (text[0] == '-'), letter);
      digits.erase(1, 1);
      const std::uint64_t w = std::strtoull(digits.c_str(), nullptr, 10);
      const int q = std::atoi(letter + 1) - fraction_digits;
      double value;
      ++nineteen_digit_tokens;
      if (!stddev::detail::eisel_lemire(w, q, value)) continue;
      ++by_the_product;
      if (bits_of(value) != bits_of(std::fabs(d)) && failures++ < 20) {
        ADD_FAILURE() << text << ": Eisel and Lemire's product gives " << value;
      }
    }
  }
  EXPECT_GT(by_the_product, nineteen_digit_tokens / 100 * 99);
}

// Ten million shortest round-trip texts (as Python's repr, JavaScript and
// JSON writers print doubles): of values in (-1, 1), where the point may be
// followed by up to 20 digits, leading zeros among them, or in fixed form
// down to 10^-6 up to 22; and of values from subnormal to near the largest,
// with exponents of one to three digits. Wherever the point path takes one,
// it gives the bits of from_chars; and it takes nearly all of those with at
// most 22 digits after the point.
TEST(point_path, takes_shortest_round_trip_texts_as_from_chars_gives_them) {
  std::mt19937_64 random(2027);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int failures = 0;
  long short_fractions = 0, taken_short_fractions = 0, exponents = 0, taken_exponents = 0;
  constexpr int count = test::sized_for_speed(10000000);
  for (int i = 0; i < count && failures < 20; ++i) {
    double x = unit(random);
    const bool scaled = i % 2 == 1;
    if (scaled) x *= std::pow(10.0, static_cast<int>(random() % 640) - 330);
    // As JavaScript writes values down to 10^-6: in fixed form, zeros
    // leading the digits after the point.
    const bool small_fixed = i % 8 == 2;
    if (small_fixed) x *= std::pow(10.0, -3 - static_cast<int>(random() % 3));
    char text[40];
    const auto format = i % 8 == 7 ? std::chars_format::scientific
                        : small_fixed ? std::chars_format::fixed
                                      : std::chars_format::general;
    const auto written = std::to_chars(text, text + sizeof text, x, format);
    const std::string token(text, written.ptr);
    const std::string padded = "1234567890123456" + token + std::string(32, ' ');
    const char* const first = padded.data() + 16;
    const char* const last = first + token.size();
    double expected;
    const auto reference = reference_conversion(first, last, expected);
    double got;
    const bool taken = convert_whole_token(first, last, reader_point_path, got);
    const char* const point = std::strchr(text, '.');
    if (!scaled && format != std::chars_format::scientific && point != nullptr &&
        written.ptr - point - 1 <= 22) {
      ++short_fractions;
      taken_short_fractions += taken;
    }
    if (std::isnormal(x) && std::strchr(text, 'e') != nullptr) {
      ++exponents;
      taken_exponents += taken;
    }
    if (taken && (reference.ec != std::errc() || reference.ptr != last ||
                  bits_of(got) != bits_of(expected))) {
      ++failures;
      ADD_FAILURE() << "token \"" << token << "\": got " << got << ", from_chars " << expected;
    }
  }
  EXPECT_GT(short_fractions, count / 3);
  EXPECT_GT(taken_short_fractions, short_fractions / 1000 * 999);
  EXPECT_GT(exponents, count / 3);
  EXPECT_GT(taken_exponents, exponents / 100 * 99);
}

#if !defined(STDDEV_WORD_STEPS)
// Integers past 16 digits, up to 19, one at a time on the point path: each
// as from_chars gives it, and none past 19 digits or with a point taken.
TEST(convert_point_token, takes_integers_of_up_to_nineteen_digits_as_from_chars_gives_them) {
  for (const auto& [token, taken] :
       {std::pair{"12345678901234567", true}, {"-1234567890123456789", true},
        {"+9999999999999999999", true}, {"0000000000000000001", true},
        {"12345678901234567890", false}, {"1234567890123456789.", false},
        {"12345678901234567.5", false}, {"123456789012345678x", false}}) {
    const std::string padded = std::string(16, '7') + token + std::string(32, ' ');
    double value;
    EXPECT_EQ(convert_whole_token(padded.data() + 16, padded.data() + 16 + std::strlen(token),
                                  whole_token_path::point_token, value),
              taken)
        << token;
  }
  std::mt19937_64 random(1719);
  int failures = 0;
  for (int i = 0; i < test::sized_for_speed(1000000) && failures < 20; ++i) {
    const std::string token = test::long_integer_token(random);
    const std::string padded = std::string(16, '7') + token + std::string(32, ' ');
    const char* const first = padded.data() + 16;
    const char* const last = first + token.size();
    double got;
    if (!convert_whole_token(first, last, whole_token_path::point_token, got)) {
      ++failures;
      ADD_FAILURE() << "token \"" << token << "\" not taken";
      continue;
    }
    const double expected = std::strtod(token.c_str(), nullptr);
    if (bits_of(got) != bits_of(expected)) {
      ++failures;
      ADD_FAILURE() << "token \"" << token << "\": got " << got << ", strtod " << expected;
    }
  }
}
#endif

#if defined(STDDEV_HAS_AVX2_VECTORS)

using stddev::machine::avx2_vectors;

// Token k of four, [first, last), added as the reader's loop adds it, its
// first point found here and its runs as runs_of gives them.
template <int k, auto runs_of, class Four>
[[STDDEV_AVX2_TARGET]] bool add_token(const avx2_vectors& vectors, Four& four, const char* first,
                                      const char* last) {
  const char* const point = static_cast<const char*>(std::memchr(first, '.', last - first));
  typename Four::token_runs runs;
  if (!runs_of(first, point != nullptr ? point : last, last, runs)) return false;
  four.template add<k>(vectors, runs);
  return true;
}

// Four tokens at offset 16 of each padded text converted at once by Four,
// their runs as runs_of gives them; false where one is not of the form, or
// the four are declined.
template <class Four, auto runs_of>
[[STDDEV_AVX2_TARGET]] bool convert_four_of(const std::string (&padded)[4],
                                            const std::size_t (&lengths)[4],
                                            double (&values)[4]) {
  const avx2_vectors vectors;
  Four four;
  const auto token = [&](int k) { return padded[k].data() + 16; };
  return add_token<0, runs_of>(vectors, four, token(0), token(0) + lengths[0]) &&
         add_token<1, runs_of>(vectors, four, token(1), token(1) + lengths[1]) &&
         add_token<2, runs_of>(vectors, four, token(2), token(2) + lengths[2]) &&
         add_token<3, runs_of>(vectors, four, token(3), token(3) + lengths[3]) &&
         four.quotients(vectors, values);
}

constexpr auto convert_four_long = convert_four_of<stddev::avx2_four_long, stddev::long_runs_of>;

// Fours of tokens made by make_token, converted at once by convert_four:
// where the four are taken, each value is strtod's; where they are
// declined, nothing is written. The fours taken, as a share of those tried.
template <class MakeToken>
double check_fours_against_strtod(int fours, MakeToken make_token,
                                  decltype(convert_four_long) convert_four = convert_four_long) {
  int failures = 0;
  long taken = 0;
  for (int i = 0; i < fours && failures < 20; ++i) {
    std::string tokens[4], padded[4];
    std::size_t lengths[4];
    for (int k = 0; k < 4; ++k) {
      tokens[k] = make_token();
      padded[k] = "9876543210987654" + tokens[k] + " 1234567890123456";
      lengths[k] = tokens[k].size();
    }
    double values[4] = {-1.5, -1.5, -1.5, -1.5};
    if (!convert_four(padded, lengths, values)) {
      for (const double v : values) EXPECT_EQ(bits_of(v), bits_of(-1.5));
      continue;
    }
    ++taken;
    for (int k = 0; k < 4; ++k) {
      const double expected = std::strtod(tokens[k].c_str(), nullptr);
      if (bits_of(values[k]) != bits_of(expected)) {
        ++failures;
        ADD_FAILURE() << "token \"" << tokens[k] << "\": got " << values[k] << ", strtod "
                      << expected;
      }
    }
  }
  return static_cast<double>(taken) / fours;
}

// printf's text of a number within spread of 1000, in one of its
// floating-point formats.
std::string printf_around_1000(const char* format, double spread, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  char text[32];
  std::snprintf(text, sizeof text, format, 1000 + spread * unit(random));
  return text;
}

// Ten million tokens near the limits of four at once.
TEST(convert_four_long, takes_tokens_near_its_limits_as_strtod_gives_them) {
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(2026);
  const double taken = check_fours_against_strtod(
      test::sized_for_speed(2500000), [&] { return test::plain_token_near_limits(random); });
  // About one four in five: a token is declined where its form is not
  // plain enough, at a tie, and often near one and near 2^53, its share of
  // the tokens here.
  EXPECT_GT(taken, 1.0 / 6);
}

// The forms of shortest round-trip writers in fours: the shortest texts of
// doubles in (-1, 1), some with zeros leading up to 22 digits after the
// point; fractions of 17 to 19 digits after a zero, written from the
// midpoint of two neighbouring doubles (as near a tie as those digits
// come); random fractions of 17 to 22 digits, many with more digits than
// the form keeps; and 16-digit fractions whose digits make 2^53 or more, so
// that they are not exact as one double.
TEST(convert_four_long, takes_split_and_long_fractions_as_strtod_gives_them) {
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(20261224);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto make_token = [&]() -> std::string {
    char text[64];
    switch (random() % 4) {
      case 0: {  // as Python writes them, or in fixed form down to 10^-6
        if (random() % 2) {
          const double x = unit(random) * std::pow(10.0, -3 - static_cast<int>(random() % 3));
          return {text, std::to_chars(text, text + sizeof text, x, std::chars_format::fixed).ptr};
        }
        return {text, std::to_chars(text, text + sizeof text, unit(random)).ptr};
      }
      case 1: {
        // x86-64's long double holds the midpoint exactly, and printf
        // rounds it correctly to the digits asked for.
        const double x = std::ldexp(std::fabs(unit(random)), -static_cast<int>(random() % 10));
        const long double midpoint =
            (static_cast<long double>(x) + std::nextafter(x, 1.0)) / 2;
        const int digits = 17 + static_cast<int>(random() % 3);
        std::snprintf(text, sizeof text, "%.*Lf", digits, midpoint);
        return random() % 2 ? std::string(text) : std::string(text + 1);  // "0.", or "."
      }
      case 2: {  // 17 to 22 digits after the point, up to 5 zeros leading them
        std::string token = "0." + std::string(random() % 6, '0');
        while (token.size() < 19 + random() % 6) token += static_cast<char>('0' + random() % 10);
        return token;
      }
      default: {
        std::string token = std::to_string(random() % 1000) + ".9";
        for (int k = 0; k < 15; ++k) token += static_cast<char>('0' + random() % 10);
        return random() % 2 ? token : "-" + token;
      }
    }
  };
  const double taken = check_fours_against_strtod(test::sized_for_speed(1000000), make_token);
  // Fours with a fraction of more digits than the form keeps, or with an
  // exponent, go one at a time.
  EXPECT_GT(taken, 0.2);
}

// Tokens with an exponent in fours, as printf's "%.*E" and shortest
// round-trip writers print them, written from random doubles and from the
// midpoints of neighbouring ones, and with an integer part of up to 9
// digits or none: those whose significand over 10^0 to 10^22 gives the
// value are taken, the rest declined.
TEST(convert_four_long, takes_exponents_as_strtod_gives_them) {
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(100000);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto make_token = [&]() -> std::string {
    char text[64];
    const double x = unit(random) * std::pow(10.0, static_cast<int>(random() % 31) - 20);
    switch (random() % 4) {
      case 0:
        std::snprintf(text, sizeof text, "%.*E", static_cast<int>(random() % 17), x);
        return text;
      case 1:
        return {text,
                std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr};
      case 2: {
        // x86-64's long double holds the midpoint exactly.
        const long double midpoint =
            (static_cast<long double>(x) + std::nextafter(x, 2.0)) / 2;
        std::snprintf(text, sizeof text, "%.*Le", 16 + static_cast<int>(random() % 3), midpoint);
        return text;
      }
      default: {
        const char* const heads[] = {"", "0", "7", "42", "913", "99999999", "999999999"};
        std::string token = heads[random() % std::size(heads)];
        token += ".";
        for (int k = static_cast<int>(random() % 17); k > 0; --k) {
          token += static_cast<char>('0' + random() % 10);
        }
        return token + (random() % 2 ? "e" : "E") +
               std::to_string(static_cast<int>(random() % 60) - 30);
      }
    }
  };
  const auto convert_four = convert_four_of<stddev::avx2_four_long, stddev::exponent_runs_of>;
  // Most of them lie past the scale's bounds, or have more than 16 digits
  // after the point; the fours of those are declined.
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(1000000), make_token, convert_four),
            0.02);
  // "%.9E" of numbers around 1000, all taken but near a tie.
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(100000),
                                       [&] { return printf_around_1000("%.9E", 100, random); },
                                       convert_four),
            0.99);
}

// A digit or two before a fraction past 16 digits, 19 digits at most, in
// fours: "%.18e" and "%.17e" of doubles (as numpy.savetxt writes them, the
// value a hair from a double), with and without an exponent, and of the
// midpoints of neighbouring doubles (a tie, as near as 19 digits come); the
// first run then passes over the point. Where the four is taken, each value
// is strtod's; the exact expansions are taken, and 20 digits never.
TEST(convert_four_long, takes_a_digit_or_two_before_a_long_fraction_as_strtod_gives_them) {
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(1819);
  std::uniform_real_distribution<double> significand(1.0, 10.0);
  const auto text_of = [&](const char* format, auto x) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, x);
    return std::string(text, static_cast<std::size_t>(length));
  };
  const auto signed_value = [&](int lowest, int highest) {
    const int power = lowest + static_cast<int>(random() % (highest - lowest + 1));
    return (random() % 2 ? -1 : 1) * significand(random) * std::pow(10.0, power);
  };
  const auto exponent_four = convert_four_of<stddev::avx2_four_long, stddev::exponent_runs_of>;
  const auto expansion = [&] {
    return text_of(random() % 2 ? "%.18e" : "%.17E", signed_value(-260, 280));
  };
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(200000), expansion, exponent_four),
            0.99);
  // No exponent: "%.18f" of a digit, "%.17f" of two.
  const auto fixed = [&] {
    return random() % 2 ? text_of("%.18f", signed_value(0, 0))
                        : text_of("%.17f", signed_value(1, 1));
  };
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(200000), fixed), 0.99);
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(200000), fixed, exponent_four), 0.99);
  // x86-64's long double holds the midpoint exactly, and printf rounds it
  // correctly to the digits asked for.
  const auto midpoint = [&] {
    const double x = signed_value(-20, 20);
    return text_of(random() % 2 ? "%.18Le" : "%.17Le",
                   (static_cast<long double>(x) + std::nextafter(x, 0.0)) / 2);
  };
  check_fours_against_strtod(test::sized_for_speed(200000), midpoint, exponent_four);
  const auto twenty_digits = [&] { return text_of("%.19e", signed_value(-20, 20)); };
  EXPECT_EQ(check_fours_against_strtod(1000, twenty_digits, exponent_four), 0.0);
}

// Exponents of every size in fours: the shortest texts of doubles from the
// subnormals to past the largest, "%.*E" of them and the midpoints of
// neighbouring ones, and the edges of the range; where the four is taken,
// each value is strtod's. Fours of the shortest texts of normal values well
// inside the range are taken but near a tie.
TEST(convert_four_long, takes_exponents_of_every_size_as_strtod_gives_them) {
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> significand(1.0, 10.0);
  const char* const edges[] = {"0e0", "-0.0e-300", "0.000e+300", "9.9e307", "8.98846567431158e307",
                               "1.7976931348623157e308", "1.7976931348623158e308", "1e308",
                               "2.2250738585072014e-308", "4.9e-324", "1e-291", "1e-290",
                               "9.99e-291", "1.0e-300", "123.456e-295", "5e-324"};
  const auto make_token = [&](int lowest, int highest) {
    return [&random, &significand, &edges, lowest, highest]() -> std::string {
      char text[64];
      const int power = lowest + static_cast<int>(random() % (highest - lowest + 1));
      const double x = (random() % 2 ? -1 : 1) * significand(random) * std::pow(10.0, power);
      switch (random() % 8) {
        case 0:
          std::snprintf(text, sizeof text, "%.*E", static_cast<int>(random() % 17), x);
          return text;
        case 1: {
          // x86-64's long double holds the midpoint exactly.
          const long double midpoint = (static_cast<long double>(x) + std::nextafter(x, 0.0)) / 2;
          std::snprintf(text, sizeof text, "%.*Le", 16 + static_cast<int>(random() % 3), midpoint);
          return text;
        }
        case 2:
          if (random() % 4 == 0) return edges[random() % std::size(edges)];
          [[fallthrough]];
        default:
          return {text,
                  std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr};
      }
    };
  };
  const auto convert_four = convert_four_of<stddev::avx2_four_long, stddev::exponent_runs_of>;
  check_fours_against_strtod(test::sized_for_speed(1000000), make_token(-330, 310), convert_four);
  // In scientific form, as Python's repr writes such numbers.
  const auto shortest_text = [&] {
    char text[64];
    const int power = -260 + static_cast<int>(random() % 560);
    const double x = (random() % 2 ? -1 : 1) * significand(random) * std::pow(10.0, power);
    return std::string(
        text, std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr);
  };
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(100000), shortest_text, convert_four),
            0.99);
}

// Whether runs_of takes the token as its form, with readable bytes around
// it and its first point found here.
template <class Runs, auto runs_of>
bool runs_of_takes(const char* token) {
  const std::string padded = std::string(16, ' ') + token + std::string(16, ' ');
  const char* const first = padded.data() + 16;
  const char* const last = first + std::strlen(token);
  Runs runs;
  return runs_of(first, std::find(first, last, '.'), last, runs);
}

// Integers of every length up to 17 digits, some with zeros leading them,
// among short decimals, in fours as an integer starts them: those of up to
// 15 digits (their value below 2^52) are taken, whatever their lengths, and
// none past them.
TEST(convert_four_short, takes_integers_among_short_decimals_as_strtod_gives_them) {
  for (const auto& [token, taken] : {std::pair{"12345678", true}, {"-123456789012345", true},
                                     {"+999999999999999", true}, {"1234567.123456", true},
                                     {"1234567890123456", false}, {"0000000000000001", false},
                                     {"12345678.5", false}, {"12345678.", false}}) {
    EXPECT_EQ((runs_of_takes<stddev::short_token_runs, stddev::short_or_integer_runs_of>(token)),
              taken)
        << token;
  }
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(15);
  const auto make_token = [&]() -> std::string {
    if (random() % 8 == 0) {
      return std::to_string(random() % 10000000) + "." + std::to_string(random() % 1000000);
    }
    const char* const signs[] = {"", "-", "+"};
    std::string token = signs[random() % 3];
    if (random() % 4 == 0) token += std::string(random() % 3, '0');
    for (int k = static_cast<int>(random() % 17); k >= 0; --k) {
      token += static_cast<char>('0' + random() % 10);
    }
    return token;
  };
  const auto convert_four =
      convert_four_of<stddev::avx2_four_short, stddev::short_or_integer_runs_of>;
  const double taken =
      check_fours_against_strtod(test::sized_for_speed(1000000), make_token, convert_four);
  // A four is declined where one of its tokens has more than 15 digits.
  EXPECT_GT(taken, 0.3);
}

// Integers of 17 to 19 digits in fours, with no exponent and with one:
// taken but near a tie, each as strtod gives it.
TEST(convert_four_long, takes_integers_past_sixteen_digits_as_strtod_gives_them) {
  for (const auto& [token, taken] :
       {std::pair{"12345678901234567", true}, {"-1234567890123456789", true},
        {"12345678901234567890", false}, {"1234567890123456789.", false}}) {
    EXPECT_EQ((runs_of_takes<stddev::long_token_runs, stddev::long_runs_of>(token)), taken)
        << token;
  }
  for (const auto& [token, taken] : {std::pair{"1234567890123456789e-5", true},
                                     {"-12345678901234567E+300", true},
                                     {"12345678901234567890e1", false}}) {
    EXPECT_EQ((runs_of_takes<stddev::long_token_runs, stddev::exponent_runs_of>(token)), taken)
        << token;
  }
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(1819);
  const auto integer = [&] { return test::long_integer_token(random); };
  // A halfway point is declined, and so is its four.
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(500000), integer), 0.4);
  const auto exponent_four = convert_four_of<stddev::avx2_four_long, stddev::exponent_runs_of>;
  const auto with_exponent = [&] {
    return test::long_integer_token(random) + (random() % 2 ? "e-" : "E") +
           std::to_string(random() % 300);
  };
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(500000), with_exponent, exponent_four),
            0.4);
}

// Short significands with an exponent, as "%e" prints them, among short
// decimals and integers with none, in fours of the short forms scaled by
// powers of ten: taken where 10^q, for the exponent less the digits after
// the point, lies within 10^-22 to 10^22, and declined past them or past
// the short forms' digits.
TEST(convert_four_scaled_short, takes_exponents_of_short_significands_as_strtod_gives_them) {
  for (const auto& [token, taken] :
       {std::pair{"-1.178842e+03", true}, {"9.9E-7", true}, {"+7e22", true}, {"1e23", false},
        {"1.000000e-16", true}, {"1.000000e-17", false}, {"1.0000000e3", false},
        {"1234567e1", true}, {"12345678e1", false}, {"0.25", true}, {"677e3", true},
        {"5.e3", true}, {"-0e5", true}, {"1e", true}, {"1e+", false}, {"1e1234", false},
        {"1.5e2.5", false}, {".5e1", true}, {"-e5", true}}) {
    // A form taken here may still fail as digits ("1e", "-e5"), in the four.
    EXPECT_EQ(
        (runs_of_takes<stddev::scaled_short_token_runs, stddev::scaled_short_runs_of>(token)),
        taken)
        << token;
  }
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(31);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto make_token = [&]() -> std::string {
    char text[48];
    switch (random() % 6) {
      case 0:
        return std::to_string(random() % 10000) + "." + std::to_string(random() % 1000000);
      case 1:
        return std::to_string(static_cast<long>(random() % 2000000) - 1000000) + "e" +
               std::to_string(static_cast<int>(random() % 40) - 20);
      case 2:
        return "-0.0e" + std::to_string(random() % 10);
      default: {
        const double x = unit(random) * std::pow(10.0, static_cast<int>(random() % 41) - 20);
        std::snprintf(text, sizeof text, random() % 2 ? "%.*e" : "%.*E",
                      static_cast<int>(random() % 7), x);
        return text;
      }
    }
  };
  const auto convert_four =
      convert_four_of<stddev::avx2_four_scaled_short, stddev::scaled_short_runs_of>;
  // A four is declined where a token's 10^q lies past 10^22 either way.
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(1000000), make_token, convert_four),
            0.3);
  // "%e" of numbers around 1000, all taken.
  EXPECT_EQ(check_fours_against_strtod(test::sized_for_speed(10000),
                                       [&] { return printf_around_1000("%e", 300, random); },
                                       convert_four),
            1.0);
}

// Fours on the exact forms, taken only where every token's digits make an
// integer below 2^53 and its power of ten, 10^-22 to 10^22, is a double
// exactly, or it is an integer of up to 16 digits: at 2^53 - 1 and 2^53, at
// 10^±22 and 10^±23, in each of the forms (an integer part and
// a fraction, a split fraction, an exponent after either), with signs and
// zeros; then printf's and shortest round-trip texts of every length and
// scale, and integers of 16 digits, whose fours are taken where all are
// such, and each value as strtod gives it.
TEST(convert_four_exact, takes_significands_below_two_to_the_53_as_strtod_gives_them) {
  if (!avx2_vectors::available()) GTEST_SKIP() << "this processor has no AVX2";
  const auto convert_four = convert_four_of<stddev::avx2_four_exact, stddev::exponent_runs_of>;
  struct four_case {
    std::array<const char*, 4> tokens;
    bool taken;
  };
  const four_case cases[] = {
      {{"9.935186284e+02", "-1.000248573E+03", "0.1234567890", "1000.123456789012"}, true},
      // 2^53 - 1 in each form
      {{"9007199254740991", "900719925474099.1", "-0.9007199254740991", "9.007199254740991e15"},
       true},
      {{"1.5", "2.5", "900719925474099.2", "3.5"}, false},
      // Integers are rounded once, past 2^53 too; not so with a fraction or
      // an exponent.
      {{"9007199254740992", "9007199254740993", "-9999999999999999", "1234567890123456."}, true},
      {{"1.5", "2.5", "9007199254740993.0", "3.5"}, false},
      {{"1.5", "900719925474099.3e1", "2.5", "3.5"}, false},
      {{"1.5", "2.5", "3.5", "-9.007199254740992E15"}, false},
      {{"1.0e-21", "1.5e+1", "-0.0", "0.0000000000000000000001"}, true},
      {{"1.0e-22", "1.5", "2.5", "3.5"}, false},
      // Past 10^0, by a product, to 10^22.
      {{"1.5e+2", "-9.9e22", "1.0e+23", "4.503599627370495e+30"}, true},
      {{"1.5", "1.0e+24", "2.5", "3.5"}, false},
      {{"1.5", "2.5", "0.00000000000000000000001", "3.5"}, false},
      {{"1.5", "2.5", "3.5", "0.12345678901234567"}, false},
      {{"12345678.9e-3", "-99999999.5E+1", "5.0e-20", "-4.25e+00"}, true},
      {{"-0.0e+00", "0.000", "-.5", "5."}, true},
  };
  for (const four_case& c : cases) {
    std::string padded[4];
    std::size_t lengths[4];
    for (int k = 0; k < 4; ++k) {
      padded[k] = std::string("9876543210987654") + c.tokens[k] + " 1234567890123456";
      lengths[k] = std::strlen(c.tokens[k]);
    }
    double values[4] = {-1.5, -1.5, -1.5, -1.5};
    const std::string four = std::string(c.tokens[0]) + " " + c.tokens[1] + " " + c.tokens[2] +
                             " " + c.tokens[3];
    ASSERT_EQ(convert_four(padded, lengths, values), c.taken) << four;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(bits_of(values[k]), bits_of(c.taken ? std::strtod(c.tokens[k], nullptr) : -1.5))
          << four << ": token " << k;
    }
  }
  std::mt19937_64 random(53);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto make_token = [&]() -> std::string {
    char text[64];
    const double x = unit(random) * std::pow(10.0, static_cast<int>(random() % 25) - 12);
    const int digits = static_cast<int>(random() % 17);
    switch (random() % 3) {
      case 0:
        std::snprintf(text, sizeof text, random() % 2 ? "%.*e" : "%.*E", digits, x);
        return text;
      case 1:
        std::snprintf(text, sizeof text, "%.*f", digits, x);
        return text;
      default:
        return {text, std::to_chars(text, text + sizeof text, x).ptr};
    }
  };
  EXPECT_GT(check_fours_against_strtod(test::sized_for_speed(1000000), make_token, convert_four),
            0.01);
  const auto sixteen_digits = [&] {
    std::string token = random() % 2 ? "-" : "";
    token += static_cast<char>('1' + random() % 9);
    for (int k = 0; k < 15; ++k) token += static_cast<char>('0' + random() % 10);
    return token;
  };
  EXPECT_EQ(check_fours_against_strtod(test::sized_for_speed(100000), sixteen_digits, convert_four),
            1.0);
  // "%.9e" and "%.10f" of numbers around 1000, all taken.
  for (const char* format : {"%.9e", "%.10f"}) {
    EXPECT_EQ(check_fours_against_strtod(test::sized_for_speed(10000),
                                         [&] { return printf_around_1000(format, 300, random); },
                                         convert_four),
              1.0)
        << format;
  }
}

#endif

// Ten million numbers near each path's limits: significands near 2^53, 10^19
// and 2^64, 15 to 20 significant digits, exponents near 22, 308, -324 and
// -342, leading zeros, long fractions, points anywhere.
TEST(convert_decimal, matches_from_chars_on_ten_million_numbers_near_the_limits) {
  std::mt19937_64 random(20261222);
  auto pick = [&](std::uint64_t n) { return random() % n; };
  const std::uint64_t significands[] = {1ull << 53, 10000000000000000000ull, ~0ull,
                                        999999999999999ull, 1};
  const int exponents[] = {0, 22, -22, 23, -23, 308, -308, 309, -324, -325, -342, -343, 290, -300};
  int failures = 0;
  for (int i = 0; i < test::sized_for_speed(10000000) && failures < 20; ++i) {
    std::string digits;
    switch (pick(4)) {
      case 0: {  // near a significand limit
        const std::uint64_t base = significands[pick(std::size(significands))];
        digits = std::to_string(base + pick(2001) - 1000);
        break;
      }
      case 1:  // random length, 1 to 20 digits
        for (int n = static_cast<int>(pick(20)) + 1; n > 0; --n) {
          digits += static_cast<char>('0' + pick(10));
        }
        break;
      case 2:  // 15 to 20 significant digits
        digits = std::to_string(pick(9) + 1);
        for (int n = static_cast<int>(pick(6)) + 14; n > 0; --n) {
          digits += static_cast<char>('0' + pick(10));
        }
        break;
      default:  // a long fraction
        for (int n = static_cast<int>(pick(40)) + 1; n > 0; --n) {
          digits += static_cast<char>('0' + pick(10));
        }
        break;
    }
    if (pick(4) == 0) digits.insert(0, std::string(pick(25), '0'));
    std::string text = pick(2) ? "-" : "";
    if (pick(3) != 0) {
      const std::size_t point = pick(digits.size() + 1);
      text += digits.substr(0, point) + "." + digits.substr(point);
    } else {
      text += digits;
    }
    if (pick(3) != 0) {
      int exponent = exponents[pick(std::size(exponents))] + static_cast<int>(pick(7)) - 3;
      if (pick(4) == 0) exponent = static_cast<int>(pick(700)) - 350;
      text += pick(2) ? "e" : "E";
      if (exponent >= 0 && pick(2)) text += "+";
      text += std::to_string(exponent);
    }
    const auto result = converts_as_from_chars(text);
    if (!result) {
      ++failures;
      ADD_FAILURE() << result.message();
    }
  }
}

}  // namespace
