// The limit of any filter: reading its input and nothing else. Standard
// input in 64 KiB blocks by read(2), one byte of each page touched, so
// that the pages are brought in as a filter's would be. bench/run times
// stddev against it.
#include <cstdio>
#include <unistd.h>

int main() {
  static char buffer[64 * 1024];
  constexpr long page = 4096;
  unsigned sum = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) return 1;
    if (n == 0) break;
    for (long i = 0; i < n; i += page) sum += static_cast<unsigned char>(buffer[i]);
  }
  // Printed, so that the reads are not found to be of no use.
  std::printf("%u\n", sum);
}
