#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace

outcome run(const std::string& binary, const std::string& input, const run_options& options) {
  temp_file in, out, err;
  in.write(input);
  // A binary built for another machine runs under its emulator. The shell
  // sets SIGPIPE's disposition, which exec keeps.
  const std::string emulator = STDDEV_EMULATOR;
  const std::string command = std::string(options.ignore_sigpipe ? "trap '' PIPE; " : "") +
                              "exec " + (emulator.empty() ? "" : emulator + " ") +
                              quoted(binary) + " " + options.redirections;
  // posix_spawn rather than fork: under qemu-user, glibc's fork hangs the
  // child of an i386 process.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.path().c_str(), O_RDONLY, 0);
  if (options.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const char* const argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes,
                                  const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  int raw = 0;
  rusage usage{};
  while (wait4(child, &raw, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return {out.read(), err.read(), status, usage.ru_maxrss};
}

namespace {

// An error line's message without its place before it: "stddev: line 3:
// \"nan\": double overflow", "stddev: number 2: double overflow" and
// "stddev: after reading 2 numbers: double overflow" become "stddev: double
// overflow".
std::string without_place(const std::string& line) {
  const std::string program = "stddev: ";
  if (line.rfind(program, 0) != 0) return line;
  std::size_t rest = program.size();
  if (line.compare(rest, 5, "line ") == 0) {
    std::size_t p = line.find(": \"", rest);
    if (p == std::string::npos) return line;
    for (p += 3; p < line.size() && line[p] != '"'; ++p) {
      if (line[p] == '\\') ++p;
    }
    if (line.compare(p, 3, "\": ") != 0) return line;
    rest = p + 3;
  } else if (line.compare(rest, 14, "after reading ") == 0 ||
             line.compare(rest, 7, "number ") == 0) {
    const std::size_t p = line.find(": ", rest);
    if (p == std::string::npos) return line;
    rest = p + 2;
  } else {
    return line;
  }
  return program + line.substr(rest);
}

}  // namespace

outcome without_places(outcome o) {
  const std::size_t line_end = o.err.find('\n');
  const std::string first = o.err.substr(0, line_end);
  if (first.rfind("stddev: line ", 0) == 0 &&
      first.find(" is not a number: read ") != std::string::npos) {
    o.err.erase(0, line_end == std::string::npos ? line_end : line_end + 1);
  } else if (o.status != 0 && line_end + 1 == o.err.size()) {
    o.err = without_place(first) + "\n";
  }
  return o;
}

}  // namespace test
