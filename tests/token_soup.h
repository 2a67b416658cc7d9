#ifndef STDDEV_TESTS_TOKEN_SOUP_H
#define STDDEV_TESTS_TOKEN_SOUP_H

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

}  // namespace test

#endif  // STDDEV_TESTS_TOKEN_SOUP_H
