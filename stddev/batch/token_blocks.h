#ifndef STDDEV_TOKEN_BLOCKS_H
#define STDDEV_TOKEN_BLOCKS_H

#include "machine/machine.h"

#include <cstddef>
#include <cstdint>

namespace stddev {

// The tokens of buffered text, found a window of machine::block_bytes bytes
// at a time. The white space and the points of a window come as bit masks
// from a few vector operations; each token's start, first point and end then
// follow from the masks by counting trailing zeros, so that no byte is looked
// at on its own and finding the next token never waits for the one before.
//
// A token is a run of bytes other than white space. Each window starts where
// a token does (or at white space) and yields the tokens that end inside it;
// the next window starts at the first token it did not end, so no token is
// ever split between two. Starts and ends then pair off in order, the k-th
// start with the k-th end, and a token's first point is the first point not
// below its start: points below are cleared as each token is taken.
class token_blocks {
 public:
  static constexpr int window_bytes = machine::block_bytes;

  struct token {
    const char* first;
    const char* integer_end;  // its first point, or last where it has none
    const char* last;         // the white space after it
  };

  // The vector steps are those of Vectors, any of machine.h's forms: all
  // find the same marks.
  template <class Vectors>
  static token_blocks at(const char* p, const Vectors& vectors) {
    token_blocks blocks;
    blocks.look_at(p, vectors);
    return blocks;
  }

  // The next token that ends in the current window; false where none is
  // left.
  bool next(token& t) {
    if (ends_ == 0) return false;
    const std::uint64_t end_bit = ends_ & (0 - ends_);
    t.first = window_ + lowest_bit(starts_);
    t.last = window_ + lowest_bit(ends_);
    t.integer_end = window_ + lowest_bit(points_ | end_bit);
    starts_ &= starts_ - 1;
    ends_ ^= end_bit;
    points_ &= 0 - end_bit;
    return true;
  }

  const char* window() const { return window_; }

  // Where the tokens not yet taken begin: at the token left unfinished in
  // this window, else after it; only white space lies before. A token that
  // fills the whole window is left unfinished at the window's start.
  const char* rest() const {
    return window_ + (starts_ == 0 ? std::size_t{window_bytes} : lowest_bit(starts_));
  }

  // On to the window at p: the first byte of a token, or white space, with
  // window_bytes readable.
  template <class Vectors>
  [[gnu::always_inline]] void look_at(const char* p, const Vectors& vectors) {
    const machine::block_marks marks = vectors.marks_of_block(p);
    const std::uint64_t space_before = (marks.space << 1) | 1;
    window_ = p;
    starts_ = ~marks.space & space_before;
    ends_ = marks.space & ~space_before;
    points_ = marks.points;
  }

 private:
  // The place of the lowest bit set in marks, which must not be 0.
  static std::size_t lowest_bit(std::uint64_t marks) {
    return static_cast<unsigned>(__builtin_ctzll(marks));
  }

  const char* window_;
  std::uint64_t starts_;  // starts of the tokens not yet taken
  std::uint64_t ends_;    // their ends, where they lie in the window
  std::uint64_t points_;  // the points from the next token's start on
};

}  // namespace stddev

#endif  // STDDEV_TOKEN_BLOCKS_H
