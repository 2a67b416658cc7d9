#ifndef STDDEV_PROGRAM_OPTIONS_H
#define STDDEV_PROGRAM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

namespace stddev {

// --help: the usage text on stdout, status 0 (1 where it cannot be written).
int print_help(const char* program, const char* usage_text);

// --version: "PROGRAM (stddev) VERSION", the version the build and the
// packages carry.
int print_version(const char* program);

// A count of bytes in decimal digits, up to 2^63 - 1; nothing else.
std::optional<std::uint64_t> parse_byte_count(const std::string& digits);

}  // namespace stddev

#endif  // STDDEV_PROGRAM_OPTIONS_H
