#include "byte_range.h"

#include "ascii.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace stddev {

namespace {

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
  return size / n * k + size % n * k / n;
}

// The first boundary at or after offset; false on a read error.
bool boundary_at_or_after(int fd, std::uint64_t size, std::uint64_t& offset) {
  if (offset == 0 || offset >= size) {
    offset = offset == 0 ? 0 : size;
    return true;
  }
  char bytes[64 * 1024];
  std::uint64_t at = offset - 1;  // the byte before a boundary is white space
  for (;;) {
    const ssize_t n = pread(fd, bytes, sizeof bytes, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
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
  struct stat file;
  if (fstat(fd, &file) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(file.st_mode)) {
    problem = "not a regular file: --part needs one";
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(file.st_size);
  byte_range range{share(size, part.k - 1, part.n), share(size, part.k, part.n)};
  if (!boundary_at_or_after(fd, size, range.first) ||
      !boundary_at_or_after(fd, size, range.last)) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  return range;
}

}  // namespace stddev
