// The real binary on broken descriptors and hostile bytes: it must print the
// one result line or one error line, and exit accordingly.
#include "process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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
  EXPECT_EQ(test::run(STDDEV_BINARY, std::string("1 2\0 3", 6)), deviation_of_1_and_2);
  EXPECT_EQ(test::run(STDDEV_BINARY, std::string("\0\0\0 1 2", 8)), (outcome{"0.0\n", "", 0}));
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
  EXPECT_EQ(test::run(STDDEV_BINARY, "1 " + ten_mb), failure("double overflow"));
  EXPECT_EQ(test::run(STDDEV_BINARY, "1" + std::string(ten_mb.size(), ' ') + "2"),
            deviation_of_1_and_2);
}

TEST(hostile_input, binary_noise_gives_one_line_like_the_scanf_build) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 40; ++i) {
    std::string noise(1 + rng() % 4096, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // Noise that starts with digits reads a few numbers first.
    if (i % 2) noise = "1 2 3 " + noise;
    const outcome got = test::run(STDDEV_BINARY, noise);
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
