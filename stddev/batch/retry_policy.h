#ifndef STDDEV_RETRY_POLICY_H
#define STDDEV_RETRY_POLICY_H

// When the batch paths try their fast path again, in one place. A fast path
// that fails on a token hands a stretch of what follows to a slower one,
// then tries again: the point path hands a few tokens to the one-token
// path, and a four of the short forms that fails hands the fours after it to
// the long forms. The stretch is short where the fast path had just done
// well, so that an odd token (an outlier, a header) costs no more than a
// few; else twice the last, up to a cap, so that an input the fast path
// does not suit seldom tries it.

#include <algorithm>
#include <cstddef>

namespace stddev {

class retry_stretch {
 public:
  // first: the stretch before any failure; each failure where the fast path
  // had not done well doubles the stretch, up to most.
  constexpr retry_stretch(std::size_t fewest, std::size_t most, std::size_t first)
      : fewest_(fewest), most_(most), stretch_(first) {}

  std::size_t stretch() const { return stretch_; }

  // The fast path failed; did_well: it had taken enough before that.
  // Returns the stretch to hand to the slower path.
  std::size_t after_failure(bool did_well) {
    stretch_ = did_well ? fewest_ : std::min(2 * stretch_, most_);
    return stretch_;
  }

 private:
  std::size_t fewest_;
  std::size_t most_;
  std::size_t stretch_;
};

// The point path's stretch: tokens taken one at a time before the windows
// are tried again. Where the windows took a token before failing, 16;
// where they took none, twice as many as the last time, up to 4096.
inline retry_stretch one_token_stretch() { return {16, 4096, 16}; }

// The long fours taken where a four of the short forms fails: 4 where the
// fours since the last stretch had taken 64 numbers or more, else twice the
// last stretch, up to 256 (the first such stretch is 4).
class long_four_stretches {
 public:
  static constexpr std::size_t few_taken = 64;

  // The long fours still to take as a batch starts.
  std::size_t left() const { return left_; }

  // The stretch to take where a four of the short forms fails, taken
  // numbers after the batch started or the last stretch ended.
  std::size_t after_short_four_failed(std::size_t taken) {
    const bool did_well = taken_before_ + taken >= few_taken;
    taken_before_ = 0;
    return stretch_.after_failure(did_well);
  }

  // A batch ended with left long fours still to take, or, where none,
  // taken numbers after it started or the last stretch ended.
  void batch_ended(std::size_t left, std::size_t taken) {
    left_ = left;
    if (left == 0) taken_before_ = std::min(taken_before_ + taken, few_taken);
  }

 private:
  retry_stretch stretch_{4, 256, 2};
  std::size_t left_ = 0;
  std::size_t taken_before_ = 0;  // in the batches before, since the last stretch
};

}  // namespace stddev

#endif  // STDDEV_RETRY_POLICY_H
