// Every number of a file through the fast reader, in batches as the filter
// reads them (so tokens are found by windows), with each kind of vectors,
// against the scanf reader: the same bits, the same offset after each full
// batch, the same stop. Prints how many numbers were compared and how many
// differed; exits 1 if any did.
// Usage: stddev-compare-readers FILE...
#include "reader/fast_reader.h"
#include "reader/scanf_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

struct counts {
  std::uint64_t numbers = 0;
  std::uint64_t differences = 0;
};

counts compare(const char* path, stddev::vector_steps use) {
  counts c;
  const int fd = open(path, O_RDONLY);
  std::FILE* in = std::fopen(path, "rb");
  if (fd < 0 || in == nullptr) {
    std::perror(path);
    c.differences = 1;
    return c;
  }
  stddev::fast_reader fast(fd, stddev::fast_reader::default_buffer_size, use);
  stddev::scanf_reader reference(in);
  constexpr std::size_t room = 256;
  double batch[room];
  std::size_t count;
  do {
    count = fast.next_numbers(batch, room);
    for (std::size_t i = 0; i < count; ++i) {
      double expected;
      ++c.numbers;
      if (!reference.next(expected) || bits_of(batch[i]) != bits_of(expected)) {
        if (c.differences++ == 0) std::fprintf(stderr, "%s: number %llu differs\n", path,
                                                static_cast<unsigned long long>(c.numbers));
      }
    }
    if (count == room && fast.offset() != static_cast<std::uint64_t>(std::ftell(in))) {
      ++c.differences;
    }
  } while (count == room);
  double ignored;
  if (reference.next(ignored) || fast.stop().reason != reference.stop().reason) ++c.differences;
  std::fclose(in);
  close(fd);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  bool same = true;
  for (int i = 1; i < argc; ++i) {
    for (const auto use : stddev::vector_steps_here()) {
      const counts c = compare(argv[i], use);
      std::printf("%s (%s vectors): %llu numbers, %llu differ\n", argv[i],
                  use == stddev::vector_steps::avx512 ? "AVX-512"
                  : use == stddev::vector_steps::avx2 ? "AVX2"
                                                      : "baseline",
                  static_cast<unsigned long long>(c.numbers),
                  static_cast<unsigned long long>(c.differences));
      same = same && c.differences == 0;
    }
  }
  return same ? 0 : 1;
}
