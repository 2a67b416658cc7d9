#ifndef STDDEV_VECTOR_STEPS_H
#define STDDEV_VECTOR_STEPS_H

// Which vector steps a reader runs with, chosen once when it is made: the
// target's baseline (machine.h), or on x86-64 processors that have them,
// AVX2 (avx2_steps.h) or AVX-512 (avx512_steps.h). Every loop built for
// them takes the choice as it is given, so that a test can run each kind
// this processor has on one machine and compare them.

#include <cstdint>
#include <vector>

namespace stddev {

enum class vector_steps { baseline, avx2, avx512 };

// The widest vector steps this processor has.
vector_steps widest_vector_steps();

// Every kind this processor has, the widest first and the baseline last.
std::vector<vector_steps> vector_steps_here();

// The line ends in [first, last), by the steps given.
std::uint64_t count_line_ends(const char* first, const char* last, vector_steps steps);

}  // namespace stddev

#endif  // STDDEV_VECTOR_STEPS_H
