/*
 * Cuts a regular file into K/N byte ranges that split no token, and identifies a file by its size
 * and a sampled hash. A parsed K/N goes to range_of_part, which takes proportional offsets and
 * moves both ends forward to boundaries. Reads here use pread, so the descriptor's own offset
 * stays where it was and the caller has to seek. Failures come back as nullopt with problem set.
 */
#include "parts/byte_range.h"

#include "decimal/ascii.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace stddev {

namespace {

// Seven digits are enough for max_parts and keep strtoull from overflowing; signs, spaces and an
// empty string fail.
bool parse_number(const std::string& digits, std::uint64_t& value) {
  if (digits.empty() || digits.size() > 7) return false;
  for (const char c : digits) {
    if (!is_digit(c)) return false;
  }
  value = std::strtoull(digits.c_str(), nullptr, 10);
  return true;
}

// k N-ths of size, rounded down, without overflow: size = q n + r.
std::uint64_t share(std::uint64_t size, std::uint64_t k, std::uint64_t n) {
  // With size 10 and n 3, k from 0 to 3 gives 0, 3, 6 and 10. The remainder's product stays small
  // because n and k are at most max_parts.
  return size / n * k + size % n * k / n;
}

// The first boundary at or after offset; false on a read error.
bool boundary_at_or_after(int fd, std::uint64_t size, std::uint64_t& offset) {
  if (offset == 0 || offset >= size) {
    offset = offset == 0 ? 0 : size;
    return true;
  }
  char bytes[64 * 1024];
  // In "12 345 6", offset 4 falls inside 345 and moves to 7, while offset 3 stays, as byte 2 is a
  // space.
  std::uint64_t at = offset - 1;  // the byte before a boundary is white space
  for (;;) {
    const ssize_t n = pread(fd, bytes, sizeof bytes, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The file ended before the size fstat gave: the end counts as the boundary.
    if (n == 0) {
      offset = size;
      return true;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (is_space(bytes[i])) {
        offset = at + static_cast<std::uint64_t>(i) + 1;
        if (offset > size) offset = size;
        return true;
      }
    }
    at += static_cast<std::uint64_t>(n);
  }
}

std::optional<std::uint64_t> size_of_regular_file(int fd, std::string& problem) {
  struct stat file;
  if (fstat(fd, &file) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(file.st_mode)) {
    problem = "not a regular file: --part needs one";
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(file.st_size);
}

// The identity hashes this many bytes at each of this many places, spread
// evenly from the first byte to the last: 8 KiB read, whatever the size.
constexpr std::size_t sample_bytes = 128;
constexpr std::uint64_t samples = 64;

// False on a read error, or where the file ends before size bytes.
bool read_fully_at(int fd, char* into, std::size_t size, std::uint64_t at) {
  while (size != 0) {
    const ssize_t n = pread(fd, into, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file sets no errno, and the caller builds its message from it.
      if (n == 0) errno = EIO;
      return false;
    }
    into += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

std::optional<part_of_file> parse_part_option(const std::string& option, std::string& problem) {
  const std::size_t slash = option.find('/');
  part_of_file part{};
  if (slash == std::string::npos || !parse_number(option.substr(0, slash), part.k) ||
      !parse_number(option.substr(slash + 1), part.n)) {
    problem = "not of the form K/N";
    return std::nullopt;
  }
  if (part.n == 0 || part.n > max_parts || part.k == 0 || part.k > part.n) {
    problem = "needs 1 <= K <= N <= " + std::to_string(max_parts);
    return std::nullopt;
  }
  return part;
}

std::optional<byte_range> range_of_part(int fd, part_of_file part, std::string& problem) {
  const auto size = size_of_regular_file(fd, problem);
  if (!size) return std::nullopt;
  // One part's end and the next one's start come from the same share, so they move to the same
  // boundary. A token longer than a share can leave a part empty.
  byte_range range{share(*size, part.k - 1, part.n), share(*size, part.k, part.n)};
  if (!boundary_at_or_after(fd, *size, range.first) ||
      !boundary_at_or_after(fd, *size, range.last)) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  return range;
}

std::optional<input_identity> identity_of_file(int fd, std::string& problem) {
  const auto size = size_of_regular_file(fd, problem);
  if (!size) return std::nullopt;
  char bytes[sample_bytes];
  // A file shorter than a sample is hashed whole at offset 0 each time; an empty one keeps
  // fnv1a_start.
  const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(sample_bytes, *size));
  std::uint64_t hash = fnv1a_start;
  for (std::uint64_t i = 0; i < samples && taken != 0; ++i) {
    // Dividing by samples - 1 puts the last sample right at the file's end.
    const std::uint64_t at = share(*size - taken, i, samples - 1);
    if (!read_fully_at(fd, bytes, taken, at)) {
      problem = std::strerror(errno);
      return std::nullopt;
    }
    hash = fnv1a(bytes, taken, hash);
  }
  return input_identity{*size, hash};
}

}  // namespace stddev
