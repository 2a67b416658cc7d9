#ifndef STDDEV_MACHINE_H
#define STDDEV_MACHINE_H

// The machine-specific steps of the reader and the decimal conversion, each
// with a portable form that gives the same results on every target. Steps
// only: the algorithms built on them (finding tokens, converting them) are
// written once, elsewhere, over these. The steps every target shares are in
// common_steps.h; one file a instruction set holds the rest, and this is
// the one place that picks it, when the target is built. avx2_steps.h
// gives the wider steps that x86-64 picks at run time (vector_steps.h).

#include "machine/common_steps.h"
#include "machine/line_ends.h"

#if defined(STDDEV_SSE2_STEPS)
#include "machine/sse2_steps.h"
#elif defined(STDDEV_NEON_STEPS)
#include "machine/neon_steps.h"
#else
#include "machine/word_steps.h"
#endif

namespace stddev {
namespace machine {

// The line ends in [p, end), by the target's lanes.
inline std::uint64_t count_line_ends(const char* p, const char* end) {
  return count_line_ends_by<line_end_lanes>(p, end);
}

// The vector steps of the reader's loop as one type, so that the loop can be
// built once for every instruction set it runs on: these are the forms above,
// which every target has; avx2_steps.h gives the wider ones that x86-64
// chooses at run time.
struct baseline_vectors {
#if !defined(STDDEV_WORD_STEPS)
  block_marks marks_of_block(const char* p) const { return machine::marks_of_block(p); }

  bool short_digit_run_values(const char* a_end, const char* b_end, const unsigned char* keep,
                              std::uint64_t& a, std::uint64_t& b) const {
    return machine::short_digit_run_values(a_end, b_end, keep, a, b);
  }
#endif

  bool digit_run_values(const char* a_end, int a_digits, const char* b_end, int b_digits,
                        std::uint64_t& a, std::uint64_t& b) const {
    return machine::digit_run_values(a_end, a_digits, b_end, b_digits, a, b);
  }
};

}  // namespace machine
}  // namespace stddev

#endif  // STDDEV_MACHINE_H
