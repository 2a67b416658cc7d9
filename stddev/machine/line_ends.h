#ifndef STDDEV_MACHINE_LINE_ENDS_H
#define STDDEV_MACHINE_LINE_ENDS_H

// Line ends counted once, over the lanes of any instruction set: a step of
// Lanes::bytes at a time adds each byte's count to a lane of its own, and the
// lanes are summed before any can pass what it holds (Lanes::most_steps
// steps). The bytes after the last whole step are counted one by one. Each
// steps file gives its line_end_lanes; machine.h and avx2_steps.h count by
// them.

#include <cstddef>
#include <cstdint>

namespace stddev {
namespace machine {

// Lanes gives: bytes, most_steps, the type counts, clear(counts),
// add(counts, at) (the step of bytes from at added in), and
// line_ends(counts, steps) (the line ends of that many steps, from their
// counts). Counts go by reference: a vector by value would cross the loop's
// boundary in another ABI than the target's.
template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t count_line_ends_by(const char* p, const char* end) {
  std::uint64_t total = 0;
  while (end - p >= Lanes::bytes) {
    const std::ptrdiff_t steps =
        (end - p) / Lanes::bytes < Lanes::most_steps ? (end - p) / Lanes::bytes : Lanes::most_steps;
    const char* const stop = p + steps * Lanes::bytes;
    typename Lanes::counts counts;
    Lanes::clear(counts);
    for (; p != stop; p += Lanes::bytes) Lanes::add(counts, p);
    total += Lanes::line_ends(counts, steps);
  }
  for (; p != end; ++p) total += *p == '\n';
  return total;
}

}  // namespace machine
}  // namespace stddev

#endif  // STDDEV_MACHINE_LINE_ENDS_H
