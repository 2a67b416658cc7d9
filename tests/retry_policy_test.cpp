// When the batch paths try their fast path again: the stretch handed to the
// slower path after an odd token, through a run of them, at its cap, and on
// the way back to the fast path.
#include "batch/retry_policy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

std::vector<std::size_t> failures_in_a_row(stddev::retry_stretch& stretch, int count) {
  std::vector<std::size_t> stretches;
  for (int i = 0; i < count; ++i) stretches.push_back(stretch.after_failure(false));
  return stretches;
}

TEST(one_token_stretch, an_odd_token_costs_a_few_and_a_run_of_them_doubles_to_the_cap) {
  stddev::retry_stretch stretch = stddev::one_token_stretch();
  EXPECT_EQ(stretch.stretch(), 16u);
  // An odd token where the windows had taken tokens: 16 one at a time.
  EXPECT_EQ(stretch.after_failure(true), 16u);
  // A run of odd tokens: the windows take none each time they are tried.
  EXPECT_EQ(failures_in_a_row(stretch, 10),
            (std::vector<std::size_t>{32, 64, 128, 256, 512, 1024, 2048, 4096, 4096, 4096}));
  // Back on the fast path: the windows take tokens again.
  EXPECT_EQ(stretch.after_failure(true), 16u);
  EXPECT_EQ(stretch.after_failure(false), 32u);
}

TEST(long_four_stretches, double_while_the_short_fours_keep_failing_and_start_over_after) {
  stddev::long_four_stretches stretches;
  EXPECT_EQ(stretches.left(), 0u);
  // The first failure, and those after it with few numbers taken between.
  std::vector<std::size_t> got;
  for (int i = 0; i < 8; ++i) got.push_back(stretches.after_short_four_failed(10));
  EXPECT_EQ(got, (std::vector<std::size_t>{4, 8, 16, 32, 64, 128, 256, 256}));
  // A batch that ends inside a stretch hands the rest to the next.
  stretches.batch_ended(17, 0);
  EXPECT_EQ(stretches.left(), 17u);
  // Numbers taken between failures add up across batches: 40 and then 30
  // are many, and the stretch starts over.
  stretches.batch_ended(0, 40);
  EXPECT_EQ(stretches.after_short_four_failed(30), 4u);
  // 63 are not many.
  EXPECT_EQ(stretches.after_short_four_failed(63), 8u);
  EXPECT_EQ(stretches.after_short_four_failed(64), 4u);
}

}  // namespace
