#include "token_soup.h"

namespace test {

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

const std::size_t awkward_token_count = sizeof awkward_tokens / sizeof *awkward_tokens;

std::string random_soup(std::mt19937& rng) {
  static const char* const space[] = {" ", "\t", "\n", "\v", "\f", "\r", "  ", "\r\n"};
  static const char* const pieces[] = {"+", "-", ".", "e", "E", "e+", "e-", "x", "0x", "p",
                                       "inf", "nan", "(", ")", ","};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto digits = [&](int max) {
    std::string d;
    for (int i = pick(max) + 1; i > 0; --i) d += static_cast<char>('0' + pick(10));
    return d;
  };
  std::string s;
  const int tokens = pick(40) + 1;
  for (int i = 0; i < tokens; ++i) {
    const int kind = pick(20);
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
        if (p == 16) s += digits(3);
        else if (p == 15) s += '\0';
        else s += pieces[p];
      }
    }
    s += space[pick(8)];
  }
  return s;
}

}  // namespace test
