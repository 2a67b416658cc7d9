// Which loop over the windows runs next: the point path's modes and their
// transitions, driven by the stops a loop makes, with the stretches of long
// fours that the retry policy hands out.
#include "batch/window_modes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using stddev::four_forms;
using stddev::point_tokens_end;

// A batch in progress: its modes, the mode of the loop that runs next, and
// how many numbers the loops have taken.
struct batch {
  explicit batch(stddev::long_four_stretches& stretches)
      : modes(stretches, numbers.data()), mode(modes.first_mode()) {}

  // The loop ran, took count numbers and stopped with end.
  batch& stopped(point_tokens_end end, std::size_t count = 0, bool scaled_forms_take_it = false,
                 const char* blocks_at = nullptr) {
    taken += count;
    modes.after(mode, end, numbers.data() + taken, scaled_forms_take_it, blocks_at);
    return *this;
  }

  void ended() { modes.batch_ended(mode, numbers.data() + taken); }

  std::vector<double> numbers = std::vector<double>(1 << 16);
  stddev::window_modes modes;
  stddev::window_mode mode;
  std::size_t taken = 0;
};

TEST(window_modes, a_batch_starts_on_the_exact_forms_and_leaves_them_at_the_first_stop) {
  struct transition {
    point_tokens_end end;
    four_forms after;
  };
  for (const transition& t : std::vector<transition>{
           {point_tokens_end::exact_fours_done, four_forms::by_first_token},
           {point_tokens_end::close_call, four_forms::by_first_token},
           {point_tokens_end::short_four_failed, four_forms::long_forms},
           {point_tokens_end::failed_on_exponent, four_forms::exact_long_forms}}) {
    stddev::long_four_stretches stretches;
    batch b(stretches);
    EXPECT_EQ(b.mode.forms, four_forms::exact_long_forms);
    EXPECT_EQ(b.stopped(t.end).mode.forms, t.after) << static_cast<int>(t.end);
  }
}

TEST(window_modes, a_close_call_keeps_every_mode_but_the_exact_forms) {
  stddev::long_four_stretches stretches;
  batch b(stretches);
  b.stopped(point_tokens_end::close_call).stopped(point_tokens_end::close_call);
  EXPECT_EQ(b.mode.forms, four_forms::by_first_token);
  b.stopped(point_tokens_end::short_four_failed);
  const std::size_t long_fours = b.mode.long_fours;
  b.stopped(point_tokens_end::close_call);
  EXPECT_EQ(b.mode.forms, four_forms::long_forms);
  EXPECT_EQ(b.mode.long_fours, long_fours);
  b.stopped(point_tokens_end::long_fours_done)
      .stopped(point_tokens_end::failed_on_exponent, 0, true)
      .stopped(point_tokens_end::close_call);
  EXPECT_EQ(b.mode.forms, four_forms::scaled_short_forms);
}

TEST(window_modes, an_exponent_goes_to_the_scaled_forms_only_where_they_take_it) {
  stddev::long_four_stretches stretches;
  batch b(stretches);
  b.stopped(point_tokens_end::exact_fours_done);
  const char blocks[] = "1.5e-07 x";
  // Not taken: the mode stays, and the place is kept, so that a four that
  // fails there again goes on as any other.
  b.stopped(point_tokens_end::failed_on_exponent, 8, false, blocks);
  EXPECT_EQ(b.mode.forms, four_forms::by_first_token);
  EXPECT_EQ(b.mode.scaled_failed_at, blocks);
  // Taken: the scaled forms until a four of them fails.
  b.stopped(point_tokens_end::failed_on_exponent, 8, true, blocks + 8);
  EXPECT_EQ(b.mode.forms, four_forms::scaled_short_forms);
  EXPECT_EQ(b.mode.scaled_failed_at, blocks);
  b.stopped(point_tokens_end::scaled_fours_done, 400);
  EXPECT_EQ(b.mode.forms, four_forms::by_first_token);
}

// An odd token, a run of them with the stretch doubling to its cap, the
// return to the fast forms, and a stretch that a batch leaves unfinished.
TEST(window_modes, the_long_fours_after_a_short_four_fails_follow_the_retry_policy) {
  stddev::long_four_stretches stretches;
  batch b(stretches);
  b.stopped(point_tokens_end::exact_fours_done, 4);
  // An odd token after many numbers: a short stretch of long fours.
  b.stopped(point_tokens_end::short_four_failed, 200);
  EXPECT_EQ(b.mode.forms, four_forms::long_forms);
  EXPECT_EQ(b.mode.long_fours, 4u);
  // A run of odd tokens: few numbers by first tokens between failures.
  std::vector<std::size_t> run;
  for (int i = 0; i < 8; ++i) {
    b.stopped(point_tokens_end::long_fours_done, 16);
    EXPECT_EQ(b.mode.forms, four_forms::by_first_token);
    EXPECT_EQ(b.mode.long_fours, 0u);
    b.stopped(point_tokens_end::short_four_failed, 8);
    run.push_back(b.mode.long_fours);
  }
  EXPECT_EQ(run, (std::vector<std::size_t>{8, 16, 32, 64, 128, 256, 256, 256}));
  // Back on the fast forms: 64 numbers by first tokens, and the next odd
  // token costs a short stretch again.
  b.stopped(point_tokens_end::long_fours_done, 1024).stopped(point_tokens_end::short_four_failed, 64);
  EXPECT_EQ(b.mode.long_fours, 4u);
  // The batch ends inside the stretch: the next starts on the long forms
  // with what is left of it.
  b.mode.long_fours = 3;
  b.ended();
  batch next(stretches);
  EXPECT_EQ(next.mode.forms, four_forms::long_forms);
  EXPECT_EQ(next.mode.long_fours, 3u);
}

}  // namespace
