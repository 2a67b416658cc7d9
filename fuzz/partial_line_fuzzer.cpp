// stddev-merge's input, damaged in every way: a line either is refused with
// bad_part_line or reads back as the same line it was written as, and the
// merge of what is read gives a finite result or one of the checked errors.
#include "partial.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  stddev::part_summary part;
  try {
    part = stddev::parse_part(line);
  } catch (const stddev::bad_part_line&) {
    return 0;
  }
  if (stddev::format_part(part) != line) std::abort();
  stddev::sample_deviation total;
  try {
    total.merge(part.state);
    total.merge(part.state);
    if (total.count() >= 2 && !std::isfinite(total.result())) std::abort();
  } catch (const std::exception&) {
    // A checked error, as stddev-merge reports it.
  }
  return 0;
}
