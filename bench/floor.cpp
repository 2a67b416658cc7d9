// The fastest this job can be done on one core with the standard library:
// the same block reads and from_chars conversions as stddev, summed with
// plain + and no checks. Only for measuring stddev against; it assumes
// well-formed input of plain decimal numbers.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main() {
  static char buffer[256 * 1024];
  std::size_t kept = 0;
  long long count = 0;
  double sum = 0, sum_of_squares = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer + kept, sizeof buffer - kept);
    const bool last = n <= 0;
    const char* p = buffer;
    const char* const end = buffer + kept + (last ? 0 : n);
    // Without end of input, the last token may continue in the next block.
    const char* limit = end;
    if (!last) {
      while (limit != buffer && limit[-1] > ' ') --limit;
    }
    for (;;) {
      while (p != limit && *p <= ' ') ++p;
      if (p == limit) break;
      double value;
      const auto [ptr, ec] = std::from_chars(p, limit, value);
      if (ec != std::errc()) return 1;
      p = ptr;
      ++count;
      sum += value;
      sum_of_squares += value * value;
    }
    if (last) break;
    kept = static_cast<std::size_t>(end - limit);
    std::memmove(buffer, limit, kept);
  }
  const double mean = sum / count;
  std::printf("%lf \n", std::sqrt((sum_of_squares - count * mean * mean) / (count - 1)));
}
