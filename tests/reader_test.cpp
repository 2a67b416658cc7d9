// The fast reader must be indistinguishable from repeated scanf("%lf"): the
// same numbers bit for bit, each leaving the stream at the same offset, and
// the same reason for stopping.
#include "decimal/ascii.h"
#include "reader/fast_reader.h"
#include "reader/scanf_reader.h"
#include "token_soup.h"
#include "batch/word_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using stddev::read_stop;

struct trace {
  std::vector<std::uint64_t> bits;
  std::vector<std::uint64_t> offsets;  // stream offset after each number
  read_stop stop;
  // The fast reader's line ends read, once it has stopped.
  std::uint64_t line_ends = 0;
};

bool operator==(const read_stop& a, const read_stop& b) {
  return a.reason == b.reason && a.error == b.error;
}

class input_file {
 public:
  explicit input_file(const std::string& bytes) {
    char name[] = "/tmp/stddev_reader_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("cannot write the input file");
    }
    close(fd);
    path_ = name;
  }
  ~input_file() { unlink(path_.c_str()); }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

trace read_with_scanf(const input_file& in) {
  std::FILE* f = std::fopen(in.path(), "rb");
  stddev::scanf_reader reader(f);
  trace t;
  double v;
  while (reader.next(v)) {
    t.bits.push_back(bits_of(v));
    t.offsets.push_back(static_cast<std::uint64_t>(std::ftell(f)));
  }
  t.stop = reader.stop();
  std::fclose(f);
  return t;
}


trace read_fast(const input_file& in, std::size_t buffer_size) {
  const int fd = open(in.path(), O_RDONLY);
  stddev::fast_reader reader(fd, buffer_size);
  trace t;
  double v;
  while (reader.next(v)) {
    t.bits.push_back(bits_of(v));
    t.offsets.push_back(reader.offset());
  }
  t.stop = reader.stop();
  t.line_ends = reader.line_ends_read();
  close(fd);
  return t;
}

// The same through next_numbers, room numbers at a time. Only the offset
// after each full batch is known (a short one ends in a stop, which moves
// on); it goes at the batch's last number, and the other places copy the
// expected trace's, so a mismatch shows at a batch end.
trace read_fast_in_batches(const input_file& in, std::size_t buffer_size, std::size_t room,
                           stddev::vector_steps use, const trace& expected) {
  const int fd = open(in.path(), O_RDONLY);
  stddev::fast_reader reader(fd, buffer_size, use);
  trace t;
  std::vector<double> batch(room);
  std::size_t count;
  do {
    count = reader.next_numbers(batch.data(), room);
    for (std::size_t i = 0; i < count; ++i) {
      t.bits.push_back(bits_of(batch[i]));
      const std::size_t index = t.offsets.size();
      const bool last_of_full_batch = i + 1 == room;
      t.offsets.push_back(last_of_full_batch || index >= expected.offsets.size()
                              ? reader.offset()
                              : expected.offsets[index]);
    }
  } while (count == room);
  t.stop = reader.stop();
  t.line_ends = reader.line_ends_read();
  close(fd);
  return t;
}

std::string printable(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Every buffer size from one byte up makes tokens cross block boundaries at
// every possible point; from 96 bytes on, tokens are also found a window at a
// time, and those sizes end the windows at every point of a buffer; the
// default size covers the common case.
const std::size_t buffer_sizes[] = {1,   2,   3,   4,   5,    7,
                                    8,   13,  64,  96,  101,  160,
                                    333, 1000, stddev::fast_reader::default_buffer_size};

// The line a stop at a text lies on, as the fast reader must tell it: the
// text starts at the first byte after the last number that is not white
// space.
std::uint64_t line_of_stop(const std::string& input, const trace& t) {
  std::size_t at = t.offsets.empty() ? 0 : static_cast<std::size_t>(t.offsets.back());
  while (at < input.size() && stddev::is_space(input[at])) ++at;
  return 1 + static_cast<std::uint64_t>(std::count(input.begin(), input.begin() + at, '\n'));
}

void expect_same_as_scanf(const std::string& input) {
  const input_file in(input);
  const trace expected = read_with_scanf(in);
  const auto all_line_ends = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n'));
  for (const std::size_t size : buffer_sizes) {
    // One number a call, then batches of several sizes, which take tokens by
    // windows (after the first batch, which fills the buffer): with the
    // widest vectors the processor has, with the target's baseline, which
    // the batches of 3 use, and with the next widest (AVX2 beside
    // AVX-512), which the batches of 7 use.
    const std::vector<stddev::vector_steps> kinds = stddev::vector_steps_here();
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{256}}) {
      // kinds ends with the baseline: the next widest is second of three.
      const stddev::vector_steps next_widest = kinds.size() >= 3 ? kinds[1] : kinds.front();
      const stddev::vector_steps use = room == 3   ? stddev::vector_steps::baseline
                                       : room == 7 ? next_widest
                                                   : kinds.front();
      const trace got = room == 0 ? read_fast(in, size)
                                  : read_fast_in_batches(in, size, room, use, expected);
      const auto where = [&] {
        return "input \"" + printable(input) + "\", buffer " + std::to_string(size) +
               (room == 0 ? std::string()
                          : ", batches of " + std::to_string(room) +
                                (room == 3 ? ", baseline vectors" : "") +
                                (room == 7 ? ", next widest vectors" : ""));
      };
      EXPECT_EQ(got.bits, expected.bits) << where();
      EXPECT_EQ(got.offsets, expected.offsets) << where();
      EXPECT_TRUE(got.stop == expected.stop)
          << where() << ": stop " << static_cast<int>(got.stop.reason) << ", scanf stops "
          << static_cast<int>(expected.stop.reason);
      // The line ends, counted as the bytes leave the buffer or as the
      // point path passes them: the stop's line, and at the end all of them.
      if (expected.stop.reason == stddev::stop_reason::not_a_number) {
        EXPECT_EQ(got.stop.line, line_of_stop(input, expected)) << where();
      } else if (expected.stop.reason == stddev::stop_reason::end_of_input) {
        EXPECT_EQ(got.line_ends, all_line_ends) << where();
      }
    }
  }
}

TEST(fast_reader, matches_scanf_on_awkward_tokens) {
  for (std::size_t i = 0; i < test::awkward_token_count; ++i) {
    const char* token = test::awkward_tokens[i];
    expect_same_as_scanf(token);
    expect_same_as_scanf(std::string("1 ") + token + " 2\n");
    expect_same_as_scanf(std::string(" \t\n\v\f\r") + token + "\r\n3");
  }
}

TEST(fast_reader, matches_scanf_on_bytes_scanf_treats_specially) {
  expect_same_as_scanf(std::string("1\0 2", 4));
  expect_same_as_scanf(std::string("1 2\0", 4));
  expect_same_as_scanf(std::string("\0 1", 3));
  expect_same_as_scanf(std::string(500, '7') + " 1");
  expect_same_as_scanf("0." + std::string(500, '0') + "1 2");
  expect_same_as_scanf("1" + std::string(300, ' ') + "2" + std::string(300, '\n'));
  expect_same_as_scanf("1\xa0" "2");  // a no-break space is not white space
  expect_same_as_scanf("\x85 1");
  expect_same_as_scanf("");
  expect_same_as_scanf("   ");
}

TEST(fast_reader, matches_scanf_on_random_soups) {
  std::mt19937 rng(20261222);
  for (int i = 0; i < 400; ++i) {
    expect_same_as_scanf(test::random_soup(rng));
  }
}

// Runs of tokens as the windows find them: of every length up to and past a
// window, starting at every place in one, between runs of white space of
// every kind and length, the plainest forms among others, and tokens that
// stop reading part way. In one input of three nearly all tokens are short
// (at most 7 digits before a point and 6 after it), in another nearly all
// are plain ones of up to 16 digits on each side of it, near the limits of
// taking them four at a time, as the vectors do where they can, and in a
// third the shortest round-trip texts of doubles below 1, in general and
// fixed form, and fractions of 17 to 24 digits after a zero; the others
// break in at random.
TEST(fast_reader, matches_scanf_where_tokens_are_found_by_windows) {
  std::mt19937 rng(17);
  std::mt19937_64 rng_64(17);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  const char* const spaces[] = {" ", "\n", "\t", "\r\n", "\v", "\f", "  \n  "};
  const char* const others[] = {"1e5", "-2.5E-3", "0x1.8p1", "inf", "nan", "+-1", "1.5.5",
                                "0.12345678901234567", "123456789012345678", "1e400", "-.e1",
                                "4.9e-324", "+.", "-"};
  const auto digits = [&](unsigned n) {
    std::string run;
    for (; n > 0; --n) run += static_cast<char>('0' + pick(10));
    return run;
  };
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto shortest_text = [&] {
    char text[40];
    const double x = unit(rng_64) * std::pow(10.0, -static_cast<int>(pick(7)));
    const auto format = pick(3) == 0 ? std::chars_format::scientific
                        : pick(2)      ? std::chars_format::fixed
                                       : std::chars_format::general;
    return std::string(text, std::to_chars(text, text + sizeof text, x, format).ptr);
  };
  for (int input_number = 0; input_number < 80; ++input_number) {
    const bool mostly_short = input_number % 4 == 1, mostly_long = input_number % 4 == 2,
               mostly_shortest = input_number % 4 == 3;
    std::string input;
    for (int i = 0; i < 400; ++i) {
      const unsigned kind = pick(mostly_short || mostly_long || mostly_shortest ? 200 : 20);
      if (mostly_shortest && kind > 2) {
        input += pick(4) ? shortest_text() : (pick(2) ? "0." : "-.") + digits(17 + pick(8));
      } else if (mostly_short && kind > 2) {
        if (pick(4) == 0) input += pick(2) ? "-" : "+";
        // Integers of up to 16 digits among them, which fours take too up
        // to 15.
        const bool integer = pick(4) == 0;
        input += digits(integer ? 1 + pick(16) : 1 + pick(7));
        if (!integer && pick(4) != 0) input += "." + digits(pick(7));
      } else if (mostly_long && kind > 2) {
        input += test::plain_token_near_limits(rng_64);
      } else if (kind == 0) {
        input += others[pick(std::size(others))];
      } else if (kind == 1) {
        input += digits(60 + pick(10));  // about a window long
      } else {
        if (pick(4) == 0) input += pick(2) ? "-" : "+";
        input += digits(pick(17));
        if (pick(4) != 0) input += "." + digits(pick(17));
      }
      if (pick(8) == 0) {
        input += std::string(pick(70), ' ');
      } else {
        input += spaces[pick(std::size(spaces))];
      }
    }
    // A number that ends before its token does stops reading on its rest.
    if (input_number % 4 == 0) input += "1.5x 2";
    expect_same_as_scanf(input);
  }
}

// Short and long numbers mixed, as a column of prices, counts, "%e",
// shortest round-trip texts and times in nanoseconds has them: at random in
// several shares, so that the fours of the short forms fail often and the
// fours after them are taken on the long forms, or on the short ones scaled
// by an exponent, in stretches of every length; with one long number at a
// fixed place among short ones; and in runs of each, of many lengths.
TEST(fast_reader, matches_scanf_where_short_and_long_numbers_mix) {
  std::mt19937_64 rng(29);
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto short_number = [&] {
    char text[32];
    const unsigned form = pick(3);
    const int length =
        form == 0   ? std::snprintf(text, sizeof text, "%.2f", pick(50000) / 100.0)
        : form == 1 ? std::snprintf(text, sizeof text, "%u", pick(100000))
                    : std::snprintf(text, sizeof text, "%.*e", static_cast<int>(pick(7)),
                                    unit(rng) * std::pow(10.0, static_cast<int>(pick(50)) - 25));
    return std::string(text, static_cast<std::size_t>(length));
  };
  const auto long_number = [&] {
    if (pick(3) == 0) return test::plain_token_near_limits(rng);
    if (pick(8) == 0) return test::long_integer_token(rng);
    char text[40];
    const double x = unit(rng) * std::pow(10.0, static_cast<int>(pick(12)) - 4);
    if (pick(3) == 0) {  // 18 or 19 digits, as numpy.savetxt writes them
      return std::string(text, static_cast<std::size_t>(std::snprintf(
                                   text, sizeof text, pick(2) ? "%.18e" : "%.17e", x)));
    }
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
  };
  const auto spaced = [&](const std::string& token) { return token + (pick(8) ? "\n" : " "); };
  for (const unsigned long_percent : {5, 30, 60, 95}) {
    std::string input;
    for (int i = 0; i < 3000; ++i) {
      input += spaced(pick(100) < long_percent ? long_number() : short_number());
    }
    expect_same_as_scanf(input);
  }
  for (const int period : {2, 3, 5, 16, 17, 255, 257}) {
    std::string input;
    for (int i = 0; i < 2000; ++i) input += spaced(i % period == 1 ? long_number() : short_number());
    expect_same_as_scanf(input);
  }
  std::string input;
  for (int run = 0; run < 24; ++run) {
    const unsigned length = 1 + pick(run % 2 ? 700 : 20);
    for (unsigned i = 0; i < length; ++i) {
      input += spaced(run % 4 < 2 ? long_number() : short_number());
    }
  }
  expect_same_as_scanf(input);
}

// Runs of tokens whose digits make an integer below 2^53 times a power of
// ten from 10^-22 to 10^22 ("%.9e", "%.10f", "%.12f" around 1000), and of
// 16-digit integers, which fours take by one division (or an integer's one
// rounding) from a batch's start on, while they are such, among runs of
// others: of more digits, past those powers, short ones, and exponents that
// the short forms take, of every length, so that those fours start, go on
// and stop at every place of a batch.
TEST(fast_reader, matches_scanf_where_fours_taken_by_one_division_start_and_stop) {
  std::mt19937_64 rng(1022);
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto printed = [&](const char* format, double x) {
    char text[48];
    return std::string(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, format, x)));
  };
  const auto exact_number = [&] {
    // Integers of 16 digits, past 2^53 too, are rounded once.
    if (pick(6) == 0) return std::to_string(1000000000000000 + rng() % 9000000000000000);
    if (pick(6) == 0) return printed("%.9e", unit(rng) * 1e15);  // by a product
    const char* const formats[] = {"%.9e", "%.9E", "%.10f", "%.12f", "%.8f"};
    return printed(formats[pick(std::size(formats))], 1000 + 300 * unit(rng));
  };
  const auto other_number = [&] {
    switch (pick(4)) {
      case 0:
        return printed("%.17g", 1e6 * unit(rng));
      case 1:
        return printed("%.9e", unit(rng) * 1e40);  // a power of ten past 10^22
      case 2:
        return printed("%.2f", 500 + 500 * unit(rng));
      default:
        return printed("%e", 1000 * unit(rng));
    }
  };
  std::string input;
  for (int run = 0; run < 40; ++run) {
    const unsigned length = 1 + pick(run % 4 < 2 ? 400 : 9);
    for (unsigned i = 0; i < length; ++i) {
      input += (run % 2 ? other_number() : exact_number()) + (pick(8) ? "\n" : " ");
    }
  }
  expect_same_as_scanf(input);
}

// Hex floats of every length of mantissa, rounding ties among them, and
// exponents over the whole range, subnormal and out of range included.
TEST(fast_reader, matches_scanf_on_random_hex_floats) {
  std::mt19937 rng(1);
  auto pick = [&](unsigned n) { return static_cast<int>(rng() % n); };
  const char digits[] = "0123456789abcdefABCDEF";
  std::string input;
  for (int i = 0; i < 20000; ++i) {
    if (pick(3) == 0) input += pick(2) ? "-" : "+";
    input += pick(2) ? "0x" : "0X";
    input += static_cast<char>('1' + pick(9));
    for (int j = pick(3) == 0 ? pick(24) : pick(14); j > 0; --j) input += digits[pick(22)];
    if (pick(2)) {
      input += '.';
      for (int j = pick(16); j > 0; --j) input += pick(4) ? digits[pick(22)] : '0';
    }
    if (pick(4) != 0) {
      input += pick(2) ? "p" : "P";
      input += std::to_string(pick(2300) - 1150);
    }
    input += pick(8) ? "\n" : " ";
  }
  expect_same_as_scanf(input);
}

// The word path's loop over a buffer, built on every target: tokens of its
// form among runs of white space, up to the first of another form, the room
// given or the last place a token may start, with the line ends it passed.
// The bytes lie in a heap block of their own size, so that a read past
// them is one past the block (which the sanitizer builds report).
TEST(word_tokens, take_tokens_up_to_the_first_of_another_form_and_count_line_ends) {
  const char* const taken_forms[] = {
      "993.518628", "-0.6206014589813276", "1.5e-300", "+7", "0", "-0.0", ".5", "5.",
      "9.935186284E+02", "605.5503008565207769612367666753167718755", "12345678901234567890",
      "6.141277427749985279e-03", "1e22", "-4.9e-300", "0.0000000000000000000000001234",
      ("-12345678901234567890123456789012345678901234567.12345678901234567890123456789012345678"
       "901234567e-123")};
  const char* const other_forms[] = {"x", "1e400", "0x1p3", "inf", "1e", "--1", "1.5.5",
                                     "1e1234", ".", "1,5", "5\x01"};
  const std::string spaces[] = {" ", "\n", "\t", "\r\n", "  \n\n", "\v\f",
                                std::string(23, ' '), std::string(24, '\n'),
                                std::string(60, ' ') + "\n"};
  std::mt19937 random(31);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 5000; ++round) {
    std::string text = pick(4) == 0 ? spaces[pick(std::size(spaces))] : "";
    std::vector<std::uint64_t> expected;
    std::vector<std::size_t> starts, ends;
    for (std::size_t i = pick(40); i > 0; --i) {
      const char* const token = taken_forms[pick(std::size(taken_forms))];
      starts.push_back(text.size());
      text += token;
      expected.push_back(bits_of(std::strtod(token, nullptr)));
      ends.push_back(text.size());
      text += spaces[pick(std::size(spaces))];
    }
    const std::size_t other_at = text.size();
    text += other_forms[pick(std::size(other_forms))];
    // Past the token of another form, white space and a few bytes, or not:
    // the loop may stop at the place a token last may start.
    if (pick(2) == 0) text += " 1\n" + std::string(pick(200), ' ');
    const std::unique_ptr<char[]> bytes(new char[text.size()]);
    std::memcpy(bytes.get(), text.data(), text.size());
    const char* const first = bytes.get();
    const std::size_t room = 1 + pick(48);
    std::vector<double> out(room);
    const stddev::point_batch batch =
        stddev::detail::take_word_tokens(first, first + text.size(), out.data(), room);
    ASSERT_LE(batch.taken, std::min(room, expected.size())) << text;
    for (std::size_t i = 0; i < batch.taken; ++i) ASSERT_EQ(bits_of(out[i]), expected[i]) << text;
    // Where it takes none for want of bytes, it counts none either.
    if (batch.lines_counted_to == nullptr) {
      ASSERT_EQ(batch.taken, 0u);
      ASSERT_EQ(batch.rest, first);
      ASSERT_LT(text.size(), static_cast<std::size_t>(stddev::detail::word_token_share));
      continue;
    }
    ASSERT_EQ(batch.lines_counted_to, batch.rest);
    ASSERT_EQ(batch.line_ends,
              static_cast<std::uint64_t>(std::count(first, batch.lines_counted_to, '\n')))
        << text;
    const auto rest = static_cast<std::size_t>(batch.rest - first);
    if (batch.taken == room) {
      ASSERT_EQ(rest, ends[room - 1]) << text;
      continue;
    }
    // Else it stops at the next token, of either kind, or before it, where
    // that starts too near the end; only white space lies before it.
    const std::size_t next = batch.taken < expected.size() ? starts[batch.taken] : other_at;
    ASSERT_GE(rest, batch.taken == 0 ? 0 : ends[batch.taken - 1]) << text;
    ASSERT_LE(rest, next) << text;
    if (rest < next || batch.taken < expected.size()) {
      ASSERT_GT(next, text.size() - static_cast<std::size_t>(stddev::detail::word_token_share))
          << "taken " << batch.taken << " rest " << rest << " next " << next << " \""
          << printable(text) << "\"";
    }
  }
}

TEST(fast_reader, reports_read_errors) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);
  stddev::fast_reader reader(fd);
  double v;
  EXPECT_FALSE(reader.next(v));
  EXPECT_EQ(reader.stop().reason, stddev::stop_reason::read_error);
  EXPECT_EQ(reader.stop().error, EISDIR);
  close(fd);
}

}  // namespace
