#include "machine/vector_steps.h"

#include "machine/machine.h"
#include "machine/avx2_steps.h"

namespace stddev {

vector_steps widest_vector_steps() {
#if defined(STDDEV_HAS_AVX2_VECTORS)
  if (machine::avx2_vectors::available()) return vector_steps::avx2;
#endif
  return vector_steps::baseline;
}

std::uint64_t count_line_ends(const char* first, const char* last, vector_steps steps) {
#if defined(STDDEV_HAS_AVX2_VECTORS)
  if (steps == vector_steps::avx2) return machine::avx2_vectors::count_line_ends(first, last);
#else
  static_cast<void>(steps);
#endif
  return machine::count_line_ends(first, last);
}

}  // namespace stddev
