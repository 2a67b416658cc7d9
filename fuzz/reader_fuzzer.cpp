// Feeds the fuzz bytes to the fast reader and to the scanf reader, and traps
// unless both give the same numbers bit for bit, each ending at the same
// offset, and stop for the same reason. The fast reader runs with the smallest
// buffer, where every token is longer than the buffer and read as it streams,
// with a small odd one, and with the default one, where nearly every token
// takes the inline path. Reading in batches, where tokens are found by
// windows, must match scanf too, with either vectors.
#include "reader/fast_reader.h"
#include "reader/scanf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void require(bool property) {
  if (!property) __builtin_trap();
}

int memory_file(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("reader_fuzzer", 0);
  require(fd >= 0);
  require(write(fd, data, size) == static_cast<ssize_t>(size));
  require(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

void compare_readers(const std::uint8_t* data, std::size_t size, std::size_t buffer_size) {
  const int fast_fd = memory_file(data, size);
  const int scanf_fd = memory_file(data, size);
  std::FILE* scanf_in = fdopen(scanf_fd, "rb");
  require(scanf_in != nullptr);

  stddev::fast_reader fast(fast_fd, buffer_size);
  stddev::scanf_reader reference(scanf_in);
  double expected, got;
  for (;;) {
    const bool more = reference.next(expected);
    require(fast.next(got) == more);
    if (!more) break;
    require(bits(got) == bits(expected));
    require(fast.offset() == static_cast<std::uint64_t>(std::ftell(scanf_in)));
  }
  require(fast.stop().reason == reference.stop().reason);
  require(fast.stop().error == reference.stop().error);

  std::fclose(scanf_in);
  close(fast_fd);
}

// next_numbers, a few numbers at a time, gives what scanf gives one by one.
// Batches take tokens by windows wherever the buffer holds a window and the
// bytes after it, with the vectors given.
void compare_batches(const std::uint8_t* data, std::size_t size, std::size_t buffer_size,
                     stddev::vector_steps use) {
  const int batch_fd = memory_file(data, size);
  const int scanf_fd = memory_file(data, size);
  std::FILE* scanf_in = fdopen(scanf_fd, "rb");
  require(scanf_in != nullptr);
  stddev::fast_reader batches(batch_fd, buffer_size, use);
  stddev::scanf_reader reference(scanf_in);
  // At least four, so that the widest vectors take tokens four at a time.
  constexpr std::size_t room = 5;
  double batch[room];
  std::size_t count;
  do {
    count = batches.next_numbers(batch, room);
    for (std::size_t i = 0; i < count; ++i) {
      double expected;
      require(reference.next(expected));
      require(bits(batch[i]) == bits(expected));
    }
    if (count == room) {
      require(batches.offset() == static_cast<std::uint64_t>(std::ftell(scanf_in)));
    }
  } while (count == room);
  double ignored;
  require(!reference.next(ignored));
  require(batches.stop().reason == reference.stop().reason);
  require(batches.stop().error == reference.stop().error);
  std::fclose(scanf_in);
  close(batch_fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::size_t buffer_size :
       {std::size_t{1}, std::size_t{7}, stddev::fast_reader::default_buffer_size}) {
    compare_readers(data, size, buffer_size);
  }
  for (const std::size_t buffer_size :
       {std::size_t{101}, stddev::fast_reader::default_buffer_size}) {
    for (const auto use : stddev::vector_steps_here()) {
      compare_batches(data, size, buffer_size, use);
    }
  }
  return 0;
}
