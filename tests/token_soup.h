#ifndef STDDEV_TESTS_TOKEN_SOUP_H
#define STDDEV_TESTS_TOKEN_SOUP_H

#include <cstdint>
#include <random>
#include <string>

namespace test {

// Tokens that the fast reader must leave to scanf, or that sit at the edges
// of what from_chars converts.
extern const char* const awkward_tokens[];
extern const std::size_t awkward_token_count;

// Random soups of plain and awkward tokens, signs, long digit strings and
// every white space byte; mostly numbers, so that streams run long before a
// non-number stops them.
std::string random_soup(std::mt19937& rng);

// A plain token (an optional sign, digits, an optional point and digits)
// near the limits of converting such tokens four at a time: halfway between
// two doubles or a unit of the last digit beside it, runs of 16 digits about
// 2^53, powers of two and their neighbours, zeros, and random lengths up to
// 16 digits before the point and after it, a few longer.
std::string plain_token_near_limits(std::mt19937_64& rng);

// An integer of 17 to 19 digits with no point, as nanosecond times and
// 64-bit counts are written: random digits, some after a zero, or a halfway
// point between two doubles, (2m + 1) * 2^(k - 1) for 2m + 1 in
// [2^53, 2^54), or a unit beside one; some with a sign.
std::string long_integer_token(std::mt19937_64& random);

}  // namespace test

#endif  // STDDEV_TESTS_TOKEN_SOUP_H
