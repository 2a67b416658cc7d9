// The real binary on broken descriptors and hostile bytes: it must print the
// one result line or one error line, and exit accordingly.
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using test::outcome;

const outcome deviation_of_1_and_2{"0.707107 \n", "", 0};

outcome failure(const std::string& message) { return {"", "stddev: " + message + "\n", 1}; }

TEST(broken_descriptors, full_disk_on_stdout) {
  EXPECT_EQ(test::run(STDDEV_BINARY, "1 2\n", "> /dev/full"),
            failure("write error: No space left on device"));
  EXPECT_EQ(test::run(STDDEV_BINARY, "1\n", "> /dev/full"),
            failure("write error: No space left on device"));
}

TEST(broken_descriptors, stdout_closed) {
  EXPECT_EQ(test::run(STDDEV_BINARY, "1 2\n", ">&-"), failure("write error: Bad file descriptor"));
}

TEST(broken_descriptors, stdin_unreadable) {
  EXPECT_EQ(test::run(STDDEV_BINARY, "", "< /"), failure("read error: Is a directory"));
  EXPECT_EQ(test::run(STDDEV_BINARY, "", "<&-"), failure("read error: Bad file descriptor"));
}

// A pipe whose reading end is already closed: every write to it fails.
class gone_reader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(ends_), 0);
    close(ends_[0]);
  }
  void TearDown() override { close(ends_[1]); }
  test::run_options to_pipe(bool ignore_sigpipe) const {
    test::run_options options;
    options.stdout_fd = ends_[1];
    options.ignore_sigpipe = ignore_sigpipe;
    return options;
  }
  int ends_[2];
};

TEST_F(gone_reader, kills_with_sigpipe_by_default) {
  EXPECT_EQ(test::run(STDDEV_BINARY, "1 2\n", to_pipe(false)), (outcome{"", "", 128 + SIGPIPE}));
}

TEST_F(gone_reader, is_a_write_error_with_sigpipe_ignored) {
  EXPECT_EQ(test::run(STDDEV_BINARY, "1 2\n", to_pipe(true)), failure("write error: Broken pipe"));
}

TEST(arguments, are_ignored) {
  EXPECT_EQ(test::run(STDDEV_BINARY, "1 2", "--help -x"), deviation_of_1_and_2);
}

TEST(hostile_input, nul_bytes) {
  EXPECT_EQ(test::run(STDDEV_BINARY, std::string("1 2\0 3", 6)),
            (outcome{"0.707107 \n",
                     "stddev: line 1: \"\\x00\" is not a number: read 2 numbers, ignored the rest\n",
                     0}));
  EXPECT_EQ(test::run(STDDEV_BINARY, std::string("\0\0\0 1 2", 8)),
            (outcome{"0.0\n",
                     "stddev: line 1: \"\\x00\\x00\\x00\" is not a number: read 0 numbers, "
                     "ignored the rest\n",
                     0}));
}

TEST(hostile_input, crlf_line_ends) {
  EXPECT_EQ(test::run(STDDEV_BINARY, "2\r\n4\r\n4\r\n4\r\n5\r\n5\r\n7\r\n9\r\n"),
            (outcome{"2.138090 \n", "", 0}));
}

TEST(hostile_input, ten_megabyte_tokens_and_lines) {
  const std::string ten_mb(10 * 1024 * 1024, '9');
  // A finite number ten megabytes long: it underflows to 0.
  EXPECT_EQ(test::run(STDDEV_BINARY, "1 0." + std::string(ten_mb.size(), '0') + "1\n"),
            deviation_of_1_and_2 /* 1 and 0 spread as 1 and 2 do */);
  // Ten megabytes of digits: too large for a double.
  EXPECT_EQ(test::run(STDDEV_BINARY, "1\n" + ten_mb),
            failure("line 2: \"9999999999999999...\": double overflow"));
  EXPECT_EQ(test::run(STDDEV_BINARY, "1" + std::string(ten_mb.size(), ' ') + "2"),
            deviation_of_1_and_2);
}

// "1 " head, count times the character middle, tail " 3", written to a file
// in pieces: the test process must not hold tens of megabytes when it forks
// the filter, whose peak memory counts what it shares of them.
class long_token_file {
 public:
  long_token_file(const std::string& head, char middle, std::size_t count,
                  const std::string& tail) {
    char name[] = "/tmp/stddev_long_token_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    const std::string piece(1 << 20, middle);
    const std::string first = "1 " + head, last = tail + " 3\n";
    bool ok = fd >= 0 && write_all(fd, first.data(), first.size());
    for (std::size_t left = count; ok && left > 0; left -= std::min(left, piece.size())) {
      ok = write_all(fd, piece.data(), std::min(left, piece.size()));
    }
    ok = ok && write_all(fd, last.data(), last.size());
    if (fd >= 0) close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path_);
  }
  ~long_token_file() { unlink(path_.c_str()); }
  long_token_file(const long_token_file&) = delete;
  long_token_file& operator=(const long_token_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  static bool write_all(int fd, const char* bytes, std::size_t size) {
    return write(fd, bytes, size) == static_cast<ssize_t>(size);
  }
  std::string path_;
};

// A token of tens of megabytes of each kind a long number can be made of:
// the result is the scanf build's, and memory stays what a short input takes
// (the scanf build gathers the whole token).
TEST(hostile_input, a_long_token_of_any_kind_takes_no_memory_of_its_size) {
  constexpr std::size_t size = 40u << 20;
  struct token {
    std::string head;
    char middle;
    std::string tail;
  };
  const token tokens[] = {
      {"", '7', ""},                                  // integer digits: out of range
      {"0.", '3', ""},                                // fraction digits
      {"", '0', "5"},                                 // leading zeros
      {"1e", '0', "2"},                               // exponent digits
      {"0x1", '0', "p-" + std::to_string(4 * size)},  // hex digits: the value 1
      {"0.5e-", '9', ""},                             // an exponent past any range
  };
  for (const token& t : tokens) {
    const long_token_file file(t.head, t.middle, size, t.tail);
    // Measured beside each long token: a child's peak counts the test's own
    // memory at the fork, which may grow from one token to the next.
    const long small = test::run(STDDEV_BINARY, "1 2 3\n").peak_rss_kib;
    const outcome got = test::run(STDDEV_BINARY, "", "< " + file.path());
    EXPECT_EQ(test::without_places(got), test::run(STDDEV_SCANF_BINARY, "", "< " + file.path()))
        << t.head << t.middle;
    EXPECT_LT(got.peak_rss_kib - small, 2048) << t.head << t.middle;
  }
}

TEST(hostile_input, binary_noise_gives_one_line_like_the_scanf_build) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 40; ++i) {
    std::string noise(1 + rng() % 4096, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // Noise that starts with digits reads a few numbers first.
    if (i % 2) noise = "1 2 3 " + noise;
    const outcome got = test::without_places(test::run(STDDEV_BINARY, noise));
    EXPECT_EQ(got, test::run(STDDEV_SCANF_BINARY, noise));
    const bool one_result_line = got.status == 0 && got.err.empty() && !got.out.empty() &&
                                 got.out.find('\n') == got.out.size() - 1;
    const bool one_error_line = got.status == 1 && got.out.empty() &&
                                got.err.rfind("stddev: ", 0) == 0 &&
                                got.err.find('\n') == got.err.size() - 1;
    EXPECT_TRUE(one_result_line || one_error_line) << got.out << got.err << got.status;
  }
}

}  // namespace
