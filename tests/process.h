#ifndef STDDEV_TESTS_PROCESS_H
#define STDDEV_TESTS_PROCESS_H

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <stdlib.h>
#include <unistd.h>

namespace test {

// A file of the test's own in /tmp, removed with it.
class temp_file {
 public:
  temp_file() {
    char name[] = "/tmp/stddev_test_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    path_ = name;
  }
  ~temp_file() { std::remove(path_.c_str()); }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  const std::string& path() const { return path_; }

  void write(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string path_;
};

struct outcome {
  std::string out;
  std::string err;
  int status;  // exit status, or 128 + signal number as a shell reports it
  long peak_rss_kib = 0;  // the process's peak resident memory; not compared

  bool operator==(const outcome& o) const {
    return out == o.out && err == o.err && status == o.status;
  }
};

// Readable in a failed comparison, as GoogleTest prints it.
inline void PrintTo(const outcome& o, std::ostream* os) {
  *os << "{out \"" << o.out << "\", err \"" << o.err << "\", status " << o.status << "}";
}

struct run_options {
  // Appended to the command line, so a test can say "> /dev/full" or "<&-".
  std::string redirections;
  // Standard output goes here instead of being captured (out is then empty).
  int stdout_fd = -1;
  // The child starts with SIGPIPE ignored instead of at its default.
  bool ignore_sigpipe = false;
};

// Runs `binary` under /bin/sh with `input` on its standard input (a regular
// file) and its stdout and stderr captured.
outcome run(const std::string& binary, const std::string& input, const run_options& options);

inline outcome run(const std::string& binary, const std::string& input,
                   const std::string& redirections = "") {
  run_options options;
  options.redirections = redirections;
  return run(binary, input, options);
}

// The outcome as the scanf build tells it: without the line that says where
// reading stopped, and with an error line's message alone, without its
// place. The scanf build cannot tell lines, since scanf hides what it
// skipped.
outcome without_places(outcome o);

}  // namespace test

#endif  // STDDEV_TESTS_PROCESS_H
