#ifndef STDDEV_VECTOR_STEPS_H
#define STDDEV_VECTOR_STEPS_H

// Which vector steps a reader runs with, chosen once when it is made: the
// target's baseline (machine.h), or on x86-64 processors that have it, AVX2
// (avx2_steps.h). Every loop built for both takes the choice as it is
// given, so that a test can run both on one machine and compare them.

#include <cstdint>

namespace stddev {

enum class vector_steps { baseline, avx2 };

// The widest vector steps this processor has.
vector_steps widest_vector_steps();

// The line ends in [first, last), by the steps given.
std::uint64_t count_line_ends(const char* first, const char* last, vector_steps steps);

}  // namespace stddev

#endif  // STDDEV_VECTOR_STEPS_H
