/*
 * Asks the processor, at each call, which of the vector steps built into the program it can run,
 * and sends a line count to the AVX2 loop or the baseline one.
 */
#include "machine/vector_steps.h"

#include "machine/machine.h"
#include "machine/avx2_steps.h"
#include "machine/avx512_steps.h"

namespace stddev {

vector_steps widest_vector_steps() { return vector_steps_here().front(); }

std::vector<vector_steps> vector_steps_here() {
  std::vector<vector_steps> here;
#if defined(STDDEV_HAS_AVX512_VECTORS)
  if (machine::avx512_vectors::available()) here.push_back(vector_steps::avx512);
#endif
#if defined(STDDEV_HAS_AVX2_VECTORS)
  if (machine::avx2_vectors::available()) here.push_back(vector_steps::avx2);
#endif
  // Added unconditionally, so the list is never empty and front() in widest_vector_steps always
  // has an element.
  here.push_back(vector_steps::baseline);
  return here;
}

// Precondition: steps is a kind vector_steps_here lists, as the processor is not asked again here.
std::uint64_t count_line_ends(const char* first, const char* last, vector_steps steps) {
#if defined(STDDEV_HAS_AVX2_VECTORS)
  // AVX-512 counts them by AVX2's lanes, which keep up with the reads.
  if (steps != vector_steps::baseline) {
    return machine::avx2_vectors::count_line_ends(first, last);
  }
#else
  static_cast<void>(steps);
#endif
  return machine::count_line_ends(first, last);
}

}  // namespace stddev
