// The real binary on data where a single reference for the running sums goes
// wrong: a first number far from the rest, a large mean against a small
// spread, regimes that take turns; and where the mean moves far during the
// run, so that an error the running mean gathers merge by merge would show. Each expected value is the exact sample
// deviation of the doubles as parsed, computed once with rational arithmetic
// (bench/accuracy.py's exact_deviation) on the numbers these generators
// print.
#include "process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// A 64-bit linear congruential generator, easy to mirror outside C++.
class lcg {
 public:
  explicit lcg(std::uint64_t seed) : state_(seed) {}
  // Uniform in [0, 1), from the top 53 bits of the state.
  double next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state_ >> 11) * 0x1p-53;
  }

 private:
  std::uint64_t state_;
};

// value printed with format, and a line end.
std::string printed(const char* format, double value) {
  char number[400];
  std::snprintf(number, sizeof number, format, value);
  return std::string(number) + "\n";
}

// count numbers base + spread * (u - 1/2), one per line, printed with format.
std::string around(lcg& random, const char* format, double base, double spread, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += printed(format, base + spread * (random.next() - 0.5));
  return s;
}

// 20,000 numbers "%.3f" around 0 and 1e9 by turns, period numbers at a time.
std::string levels_taking_turns(std::uint64_t seed, int period, double spread) {
  lcg r(seed);
  std::string s;
  for (int i = 0; i < 20000; ++i) s += around(r, "%.3f", 1e9 * (i / period % 2), spread, 1);
  return s;
}

struct hard_set {
  const char* name;
  std::function<std::string()> input;
  const char* exact;
};

void PrintTo(const hard_set& s, std::ostream* os) { *os << s.name; }

class hard_data : public ::testing::TestWithParam<hard_set> {};

// Right to the sixth decimal, or, where a double cannot hold six decimals of
// the result, to within one unit in its last place.
TEST_P(hard_data, is_right_to_the_last_printed_digit) {
  const hard_set& s = GetParam();
  const test::outcome got = test::run(STDDEV_BINARY, s.input());
  ASSERT_EQ(got.err, "");
  ASSERT_EQ(got.status, 0);
  ASSERT_EQ(got.out.back(), '\n');
  const long double printed = std::strtold(got.out.c_str(), nullptr);
  const long double exact = std::strtold(s.exact, nullptr);
  const auto ulp = static_cast<long double>(
      std::nextafter(static_cast<double>(exact), HUGE_VAL) - static_cast<double>(exact));
  EXPECT_LE(std::fabs(printed - exact), std::fmax(0.5e-6L, ulp))
      << "printed " << got.out << "exact   " << s.exact;
}

INSTANTIATE_TEST_SUITE_P(sets, hard_data, ::testing::Values(
    hard_set{"warm_up_zero_then_readings",
             [] { lcg r(1); return "0\n" + around(r, "%.4f", 5000, 0.02, 20000); },
             "35.3544557144936161092164514956484105138"},
    hard_set{"byte_counts_then_zero",
             [] { lcg r(2); return around(r, "%.0f", 1e12, 2000, 20000) + "0\n"; },
             "7070891041.82508316485690830234800518537"},
    hard_set{"zero_then_byte_counts",
             [] { lcg r(3); return "0\n" + around(r, "%.0f", 1e12, 2000, 20000); },
             "7070891041.73058041839995370983959340837"},
    hard_set{"another_regime_first",
             [] { lcg r(4); return "-10000\n" + around(r, "%.3f", 1000, 10, 20000); },
             "77.8334773926139826463458950426325050073"},
    hard_set{"mean_1e12_spread_1",
             [] { lcg r(5); return around(r, "%.4f", 1e12, 1, 2000); },
             "0.29173979354792264249633067035475880523"},
    hard_set{"clusters_taking_turns_by_the_thousand",
             [] { return levels_taking_turns(6, 1000, 1); },
             "500012500.468739981367320120444323017124"},
    hard_set{"huge_scale",
             [] { lcg r(7); return around(r, "%.17g", 1e150, 2e150, 20000); },
             "5.77251013837506696297770792717014612886e149"},
    // The mean moves far during the run.
    hard_set{"linear_trend_to_1e12",
             [] {
               lcg r(8);
               std::string s;
               for (std::int64_t i = 0; i < 1000000; ++i) {
                 s += printed("%.3f", static_cast<double>(i * 1000000) + r.next());
               }
               return s;
             },
             "288675278932.343975155719396609333390017"},
    hard_set{"linear_trend_to_1250",
             [] {
               lcg r(9);
               std::string s;
               for (int i = 0; i < 20000; ++i) s += printed("%.3f", i * 0.0625 + r.next() / 1024);
               return s;
             },
             "360.852938852487397891006041050163751719"},
    hard_set{"a_first_block_at_0_then_whole_numbers_at_1e12",
             [] {
               lcg r(10);
               // In two statements: the order in which the operands of + are
               // evaluated, each drawing from r, differs between targets.
               const std::string first_block = around(r, "%.3f", 0, 2, 256);
               return first_block + around(r, "%.0f", 1e12, 2, 1000000);
             },
             "15995913044.2191948991104511548378286672"},
    hard_set{"levels_0_and_1e9_taking_turns_just_off_block_edges",
             [] { return levels_taking_turns(11, 253, 2); },
             "499976498.272841825654471532378234306417"},
    hard_set{"the_first_number_of_every_block_an_outlier",
             [] {
               lcg r(12);
               std::string s;
               for (int i = 0; i < 20000; ++i) {
                 s += i % 256 == 0 ? "1e9\n" : around(r, "%.2f", 100, 6, 1);
               }
               return s;
             },
             "62726337.7132815921688090228709226596821"},
    hard_set{"heavy_tails",
             [] {
               lcg r(13);
               std::string s;
               for (int i = 0; i < 20000; ++i) s += printed("%.6g", 1 / (r.next() - 0.5));
               return s;
             },
             "1935.15643374469371313475204376526070635"},
    hard_set{"two_scales_interleaved_at_random",
             [] {
               lcg r(14);
               std::string s;
               for (int i = 0; i < 20000; ++i) {
                 s += r.next() < 0.5 ? around(r, "%.6f", 1e9, 2000, 1)
                                     : around(r, "%.6f", 1, 0.2, 1);
               }
               return s;
             },
             "500012199.436640924365322191267745241756"},
    hard_set{"geometric_growth",
             [] {
               std::string s;
               for (std::uint64_t i = 0, x = 1000000; i < 20000; ++i, x += x / 1000) {
                 s += std::to_string(x) + "\n";
               }
               return s;
             },
             "71997212890456.2408556327540027429740690"},
    hard_set{"a_lone_huge_number_before_one_block",
             [] { lcg r(15); return "1e15\n" + around(r, "%.6f", 1, 0.2, 256); },
             "62378286155180.4721447663795199450062453"}));

}  // namespace
