// stddev's reader with nothing folded in: the same reads and conversions, in
// batches of the size the filter asks for, each value only mixed into a
// checksum so that none is skipped. Its time is what stddev would take with
// an accumulation that cost nothing, the bound any faster accumulation meets.
// Only for measuring stddev against; prints the count and the checksum.
#include "reader/fast_reader.h"
#include "accumulation/sample_deviation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main() {
  stddev::fast_reader reader(STDIN_FILENO);
  constexpr std::size_t batch =
      stddev::sample_deviation::block_size * stddev::sample_deviation::blocks_at_once;
  static double values[batch];
  std::uint64_t count = 0, checksum = 0;
  std::size_t taken;
  do {
    taken = reader.next_numbers(values, batch);
    for (std::size_t i = 0; i < taken; ++i) {
      std::uint64_t bits;
      std::memcpy(&bits, &values[i], sizeof bits);
      checksum ^= bits;
    }
    count += taken;
  } while (taken == batch);
  std::printf("%llu %016llx\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(checksum));
}
