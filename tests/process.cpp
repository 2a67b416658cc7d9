#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace {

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

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace

outcome run(const std::string& binary, const std::string& input,
            const std::string& redirections) {
  temp_file in, out, err;
  in.write(input);
  const std::string command = "exec " + quoted(binary) + " <" + quoted(in.path()) + " >" +
                              quoted(out.path()) + " 2>" + quoted(err.path()) + " " +
                              redirections;
  const int raw = std::system(command.c_str());
  if (raw == -1) throw std::runtime_error("could not start /bin/sh");
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return {out.read(), err.read(), status};
}

}  // namespace test
