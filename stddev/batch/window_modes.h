#ifndef STDDEV_WINDOW_MODES_H
#define STDDEV_WINDOW_MODES_H

// Which of the point path's loops over the windows runs next, and what one
// run hands the next: the one state of the path between its loops, and its
// transitions. The loops themselves (point_tokens.cpp) are compiled one for
// each way of picking the forms of a four, so that the code of one does not
// crowd the registers of another; each runs until a stop below, and the
// driver asks window_modes where to go on. When the fast forms are tried
// again is the retry policy's (retry_policy.h).

#include "batch/retry_policy.h"

#include <cstddef>

namespace stddev {

// How a loop picks the forms of a four (with vector steps that convert
// four tokens at once; the others have one loop, by_first_token):
enum class four_forms {
  // By its first token: short fours are the cheaper ones.
  by_first_token,
  // The long forms, which take the short ones too, whatever the first
  // token, as an input that mixes both needs; for a stretch of fours.
  long_forms,
  // The short forms scaled by an exponent, as "%e" prints them, which take
  // the short ones too; until a four of them fails.
  scaled_short_forms,
  // By the first token, with the long fours tried first on the exact forms
  // (avx2_four_exact), and on the long ones where those fail: a batch
  // starts so, so that an input of such tokens keeps to them, and any other
  // leaves them after a four.
  exact_long_forms,
};

// Why a loop stopped.
enum class point_tokens_end {
  room,        // out reached out_end
  other_form,  // at token, which is not of the point form
  close_call,  // at token, which paths 1 and 2 leave to from_chars
  windows,     // no further window lies in the buffer, or a token fills one
  // A four of the short forms failed; the blocks stand at its first token.
  short_four_failed,
  long_fours_done,  // the long fours asked for are taken or tried
  // A four picked by its first token failed on token, which has an
  // exponent; the blocks stand at its first token.
  failed_on_exponent,
  // A four of the scaled forms failed, or a first token is not of them;
  // the blocks stand at it.
  scaled_fours_done,
  // A four was taken other than on the exact forms, or failed on them;
  // the blocks stand after it, or at its first token where not taken.
  exact_fours_done,
};

// What the loops read and leave for the next run.
struct window_mode {
  four_forms forms = four_forms::exact_long_forms;
  // In long_forms, the fours still to take before long_fours_done.
  std::size_t long_fours = 0;
  // Whether a four of the long forms takes the exponent's steps, which take
  // the long forms as well: so the last four of them did, or one failed
  // with an exponent in its first token.
  bool exponent_first = false;
  // Where a four of the scaled forms last failed, or a four with an
  // exponent failed that they do not take: a four that fails there again
  // goes on as any other.
  const char* scaled_failed_at = nullptr;
};

class window_modes {
 public:
  // A batch starts, at batch_start: on the long forms where the batch
  // before left some of a stretch of long fours, else on the exact forms.
  window_modes(long_four_stretches& stretches, const double* batch_start)
      : stretches_(stretches), by_first_tokens_from_(batch_start) {}

  // The mode the batch's first loop runs in.
  window_mode first_mode() const {
    window_mode mode;
    mode.long_fours = stretches_.left();
    mode.forms = mode.long_fours != 0 ? four_forms::long_forms : four_forms::exact_long_forms;
    return mode;
  }

  // A loop in mode stopped with end, other than room, other_form and
  // windows, which end the batch, with the numbers before out taken. Where
  // it failed on an exponent: scaled_forms_take_it says whether the scaled
  // short forms take that token, and blocks_at is where the blocks stand.
  void after(window_mode& mode, point_tokens_end end, const double* out,
             bool scaled_forms_take_it = false, const char* blocks_at = nullptr) {
    switch (end) {
      case point_tokens_end::short_four_failed:
        mode.long_fours = stretches_.after_short_four_failed(taken_by_first_tokens(out));
        mode.forms = four_forms::long_forms;
        return;
      case point_tokens_end::long_fours_done:
        mode.long_fours = 0;
        by_first_tokens_from_ = out;
        mode.forms = four_forms::by_first_token;
        return;
      case point_tokens_end::failed_on_exponent:
        // On the scaled forms where they take the token; else as the four
        // would have gone on, once it fails again.
        if (scaled_forms_take_it) {
          mode.forms = four_forms::scaled_short_forms;
        } else {
          mode.scaled_failed_at = blocks_at;
        }
        return;
      case point_tokens_end::scaled_fours_done:
      case point_tokens_end::exact_fours_done:
        mode.forms = four_forms::by_first_token;
        return;
      case point_tokens_end::close_call:
        // The exact forms last until the loop first stops.
        if (mode.forms == four_forms::exact_long_forms) mode.forms = four_forms::by_first_token;
        return;
      case point_tokens_end::room:
      case point_tokens_end::other_form:
      case point_tokens_end::windows:
        return;
    }
  }

  // The batch ended in mode, with the numbers before out taken: what is
  // left of a stretch of long fours, or the numbers taken since the last,
  // go to the next batch.
  void batch_ended(const window_mode& mode, const double* out) {
    stretches_.batch_ended(mode.long_fours, taken_by_first_tokens(out));
  }

 private:
  std::size_t taken_by_first_tokens(const double* out) const {
    return static_cast<std::size_t>(out - by_first_tokens_from_);
  }

  long_four_stretches& stretches_;
  // Where the fours were last picked by their first tokens from.
  const double* by_first_tokens_from_;
};

}  // namespace stddev

#endif  // STDDEV_WINDOW_MODES_H
