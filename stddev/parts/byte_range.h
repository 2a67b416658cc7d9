#ifndef STDDEV_BYTE_RANGE_H
#define STDDEV_BYTE_RANGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace stddev {

// The K-th of N parts of a file (K from 1), each about a N-th of its bytes.
struct part_of_file {
  std::uint64_t k;
  std::uint64_t n;
};

struct byte_range {
  std::uint64_t first;
  std::uint64_t last;  // one past the end
};

// "K/N" with 1 <= K <= N <= max_parts; otherwise problem says why.
inline constexpr std::uint64_t max_parts = 1000000;
std::optional<part_of_file> parse_part_option(const std::string& option, std::string& problem);

// The bytes of the part: from the boundary at or after K-1 N-ths of the
// file to the one at or after K N-ths. A boundary is a place with white
// space (or the file's start) just before it, or the file's end: each token
// then lies whole in the part where its first byte lies, as a line lies in
// the split it starts in, and the parts of 1/N to N/N cover the file.
std::optional<byte_range> range_of_part(int fd, part_of_file part, std::string& problem);

// What tells one input from another without reading it whole: its size and
// a hash of its bytes at fixed places, the same for copies of the file on
// any machine. It guards against mistakes (a part of another file), not
// against an adversary.
struct input_identity {
  std::uint64_t size;
  std::uint64_t hash;
};
std::optional<input_identity> identity_of_file(int fd, std::string& problem);

// FNV-1a, 64 bits, going on from hash: any change of a byte or two changes it.
inline constexpr std::uint64_t fnv1a_start = 14695981039346656037u;
inline std::uint64_t fnv1a(const char* bytes, std::size_t size, std::uint64_t hash = fnv1a_start) {
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211u;
  }
  return hash;
}

}  // namespace stddev

#endif  // STDDEV_BYTE_RANGE_H
