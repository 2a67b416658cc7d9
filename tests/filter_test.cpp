#include "programs/filter.h"
#include "reader/reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Yields the given numbers, then stops for the given reason.
struct scripted_reader {
  std::vector<double> values;
  stddev::read_stop at_end;
  std::size_t next_index = 0;

  bool next(double& value) {
    if (next_index == values.size()) return false;
    value = values[next_index++];
    return true;
  }
  stddev::read_stop stop() const { return at_end; }
};

struct filter_run {
  std::string out, err;
  int status;
};

filter_run run(scripted_reader reader) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = stddev::run_filter(reader);
  std::string out = testing::internal::GetCapturedStdout();
  return {out, testing::internal::GetCapturedStderr(), status};
}

const stddev::read_stop read_error{stddev::stop_reason::read_error, EIO};

TEST(run_filter, an_overflow_in_the_last_numbers_wins_over_a_later_read_error) {
  for (const auto& values : {std::vector<double>{0, 1e200}, std::vector<double>{0, 1e154, 1e154},
                             std::vector<double>{1, 2, 3, 1e300}}) {
    const filter_run r = run({values, read_error});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "stddev: double overflow\n") << values.back();
    EXPECT_EQ(r.status, 1);
  }
}

TEST(run_filter, a_read_error_after_good_numbers_is_reported) {
  const filter_run r = run({{1, 2, 3}, read_error});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stddev: read error: Input/output error\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
