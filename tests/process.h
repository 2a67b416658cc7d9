#ifndef STDDEV_TESTS_PROCESS_H
#define STDDEV_TESTS_PROCESS_H

#include <string>

namespace test {

struct outcome {
  std::string out;
  std::string err;
  int status;  // exit status, or 128 + signal number as a shell reports it

  bool operator==(const outcome& o) const {
    return out == o.out && err == o.err && status == o.status;
  }
};

// Runs `binary` under /bin/sh with `input` on its standard input (a regular
// file) and its stdout and stderr captured. `redirections` is appended to the
// command line, so a test can say "> /dev/full" or "<&-".
outcome run(const std::string& binary, const std::string& input,
            const std::string& redirections = "");

}  // namespace test

#endif  // STDDEV_TESTS_PROCESS_H
