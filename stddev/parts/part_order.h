#ifndef STDDEV_PART_ORDER_H
#define STDDEV_PART_ORDER_H

#include "parts/partial.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stddev {

// The parts stddev-merge is given, put in order and checked as a set before
// their merge is told.
//
// Parts that know their place (the K-th of N of a file, or a split of known
// bytes) are merged in the order of their places, whatever the order they
// arrive in: one that comes before its turn is held until the parts before
// it have come. Once every line is in, the set must be one whole cut of one
// input, each part once; the first fault of the set, found in the order of
// the places, is reported instead of a result. So the order of arrival
// changes neither the result, nor the stop, nor the error. Parts of
// standard input cannot tell their place and are merged as they come.
class part_order {
 public:
  // Parts held before their turn, about 2 KiB each: far above the parts a
  // runner that starts its jobs at once leaves out of order.
  static constexpr std::size_t most_held = 4096;
  // Parts with a place kept track of, 64 bytes each, for the checks.
  static constexpr std::size_t most_placed = 2000000;

  // Takes the part read from the merge's part line `line` (from 1). Throws
  // bad_part_line where it cannot be taken: a part of another kind than the
  // first, or more held than most_held.
  void add(part_summary part, std::uint64_t line);

  // After the last line: the fault of the set of parts, if there is one;
  // otherwise every part has been merged, in order.
  std::optional<std::string> fault() const;

  part_merge& merged() { return merge_; }

 private:
  // A part with a place, as it came.
  struct placed_part {
    part_source source;
    std::uint64_t line;
  };

  void add_part_of_file(part_summary part);
  void add_split(part_summary part);
  void take_in_turn(part_summary part);
  std::optional<std::string> fault_of_parts_of_files() const;
  std::optional<std::string> fault_of_splits() const;

  part_source::kind kind_ = part_source::kind::stream;
  std::uint64_t first_line_ = 0;
  std::vector<placed_part> placed_;
  // Parts of the first input and cut seen, merged as their turn comes: the
  // next K (or the next split's first byte), and those held until then.
  part_source cut_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, part_summary> held_;
  part_merge merge_;
};

}  // namespace stddev

#endif  // STDDEV_PART_ORDER_H
