#ifndef STDDEV_SAMPLE_DEVIATION_H
#define STDDEV_SAMPLE_DEVIATION_H

#include <checked_math/checked_math>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace stddev {

// One-pass sample standard deviation (n - 1 in the denominator) in constant
// memory, every arithmetic step a checked operation.
//
// Sums of deviations from one fixed number are exact when that number is
// near the data, but when it is far from most of them (a warm-up reading of
// 0 before a million readings around 5000) every square is a large offset
// plus a small part, and each addition to the growing sum rounds the small
// part away in the same direction: a bias that grows with the count. So the
// numbers are taken in blocks, and each block is summed about a reference
// taken from its own data: the median of five of its numbers, at places
// that no periodic pattern of outliers meets three of. Where that turns out
// to lie far from the block's mean (more than four bits of the block's sum
// of squares cancel), the block is summed again about the mean just found.
// A block's sums are four running sums, each of every fourth number, added
// in pairs at the end: a quarter of the rounding steps each, on sums a
// quarter the size. A block's result is its count, its mean (the reference
// plus a small offset, never a rounded mean alone) and its sum of squared
// deviations from that mean. Blocks are merged by the updating formulas of
// Chan, Golub and LeVeque; the merged mean and the merged sum of squared
// deviations each carry a compensation term, so that neither the mean's
// error nor a small block's share grows with the number of merges (see
// merge). The result's root is refined by a Newton step on the exact
// residual (see refined).
//
// The error of the result is thus that of the blocks' sums of squared
// deviations, each a few roundings of four short sums about a number near
// the block's mean, and independent from block to block, so that it shrinks
// against the total as blocks add up. Where there are few blocks, the first
// is most of the data: it is summed again with compensated sums and exact
// squares about its mean, which leaves it a rounding or so of its own.
//
// The first block is summed about the first number read, as a single pass
// would: a deviation from it whose square leaves the range is reported as
// "double overflow". A later block whose reference is so far out that the
// squares about it overflow is summed about its mean instead, so blocks add
// no overflow that summing about the first number read would not have met.
//
// Each checked step rounds through memory on x86-64, so a running sum costs
// a store and a reload per term (the steps on operands in memory,
// checked_math's _into forms, take no more than that), and one block's sums
// form chains of such steps with nothing to do in between. Numbers are
// therefore held until several blocks are full and those blocks are summed
// side by side, their independent chains overlapping (with AVX2, a block's
// four sums are one vector: deviation_sums.h). Every block's sums still
// take its terms in the order they came, and blocks are merged in order:
// the result is, bit for bit, that of folding each block on its own.
//
// The accumulation of one part of an input can be saved (state) and merged
// into that of the parts before it by the same updating formulas that merge
// blocks. A part does not know whether it starts the input, so its first
// block is summed like any later one, and its first block_size numbers are
// kept: the merge checks the input's first block as one pass would
// (check_as_input_start).
class sample_deviation {
 public:
  static constexpr std::size_t block_size = 256;
  // Blocks summed side by side. The numbers held, 4 KiB, stay in L1 cache.
  static constexpr std::size_t blocks_at_once = 2;

  enum class start { of_input, of_part };

  // Count, mean and sum of squared deviations from the mean, of a block or
  // of everything folded so far. The mean is reference + offset + offset
  // carry, the sum of squared deviations their sum plus its carry: what the
  // compensated additions to each rounded away.
  struct moments {
    double count = 0.0;
    double reference = 0.0;
    double offset = 0.0;
    double offset_carry = 0.0;
    double squared_deviations = 0.0;
    double squared_deviations_carry = 0.0;
  };

  // Everything a part's accumulation hands on to a merge.
  struct state {
    moments folded;
    std::vector<double> head;  // a part's first numbers, up to block_size
  };

  explicit sample_deviation(start first_block = start::of_input) : start_(first_block) {}

  void add(double value) {
    held_[held_count_++] = value;
    if (held_count_ == held_.size()) fold_held();
  }

  // Where up to room() more numbers can be written in place, for added to
  // count them in: a reader fills it directly, with no copy in between.
  double* free_space() { return &held_[held_count_]; }
  std::size_t room() const { return held_.size() - held_count_; }
  void added(std::size_t count) {
    held_count_ += count;
    if (held_count_ == held_.size()) fold_held();
  }

  // Folds in the numbers still held, raising any overflow among them.
  // Finishing again, or adding more numbers after, is harmless.
  void finish() {
    if (held_count_ != 0) fold_held();
  }

  // The count is 64-bit: a streaming filter may well see more than 2^31
  // numbers, and its conversion to double stays exact up to 2^53.
  std::int64_t count() const { return folded_ + static_cast<std::int64_t>(held_count_); }

  // Needs count() >= 2. A variance made negative by rounding is not clamped:
  // root reports it as "even root of negative number".
  double result();

  // Everything folded in so far; call finish() first.
  state saved() const { return {total_, head_}; }

  // Folds in a part's saved state, as if its numbers came next.
  void merge(const state& part);

  // Raises what summing these numbers as the first block of an input raises.
  static void check_as_input_start(const double* numbers, std::size_t count);

  // Where a step failed, the likeliest cause: the first of the numbers whose
  // square leaves the range of double, whatever the blocks or the parts it
  // was summed in. A fold that fails keeps the numbers it held, and these
  // tell which of them it was and how many came after it.
  static std::optional<std::size_t> first_too_large_to_square(const double* numbers,
                                                              std::size_t count);
  std::optional<std::size_t> numbers_held_from_too_large() const {
    const auto first = first_too_large_to_square(held_.data(), held_count_);
    if (!first) return std::nullopt;
    return held_count_ - *first;
  }

 private:

  // A block's reference, its sums of deviations from it and of their
  // squares; overflowed where those left the range, in a block that may be
  // summed about its mean instead.
  struct block_sums {
    double reference = 0.0;
    double sum = 0.0;
    double sum_of_squares = 0.0;
    bool overflowed = false;
  };

  void fold_held();
  bool sum_side_by_side(std::array<block_sums, blocks_at_once>& sums, bool first_of_input) const;
  static double reference_of(const double* numbers, std::size_t count, bool first_of_run);
  block_sums sum_about_reference(const double* numbers, std::size_t count,
                                 bool first_of_run) const;
  static block_sums sum_about(const double* numbers, std::size_t count, double reference,
                              bool raise);
  void fold_block(const double* numbers, std::size_t count, const block_sums& sums);
  static moments from_sums(double count, double reference, double sum, double sum_of_squares);
  static moments resummed_about(const double* numbers, std::size_t count, double reference,
                                double& sum_of_squares);
  static double mean_of(const double* numbers, std::size_t count);
  void merge_moments(const moments& block);
  void recenter_total();
  static double refined(double deviation, double high, double low, double degrees);

  std::array<double, block_size * blocks_at_once> held_;
  std::size_t held_count_ = 0;
  std::int64_t folded_ = 0;
  moments total_;
  start start_;
  std::vector<double> head_;
};

}  // namespace stddev

#endif  // STDDEV_SAMPLE_DEVIATION_H
