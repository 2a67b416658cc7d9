// The point path of targets with no vector steps: each token read a word at
// a time (word_tokens.h). The others find tokens by windows
// (point_tokens.cpp).

#include "machine/machine.h"
#include "batch/point_tokens.h"
#include "batch/word_tokens.h"

#if defined(STDDEV_WORD_STEPS)

namespace stddev {

point_batch take_point_tokens(const char* p, const char* end, double* into, std::size_t room,
                              vector_steps, long_four_stretches&) {
  return detail::take_word_tokens(p, end, into, room);
}

}  // namespace stddev

#endif  // STDDEV_WORD_STEPS
