#pragma once
// ServerRig: the test engine server as a child process on a demo library
// folder: started with a script, its TCP port read from its first line,
// its record of commands read back, ended by its pid.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"

class ServerRig {
 public:
  // ServerRig: serves the library in `dir` (its engine named "talvoncore")
  // with `script`, on TCP and as pipe server `pipe`.
  ServerRig(const std::string& dir, const std::string& script, int32_t pipe) : pipe_(pipe) {
    work_.put("script.txt", script);
    const std::string scriptPath = work_ / "script.txt";
    record_ = work_ / "record.txt";
    work_.put("record.txt", "");
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      const std::string rate = "48000", number = std::to_string(pipe);
      ::execl(TALVON_REMOTE_SERVER, TALVON_REMOTE_SERVER, (dir + "/").c_str(), "talvoncore", rate.c_str(),
              scriptPath.c_str(), record_.c_str(), number.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (FILE* f = ::fdopen(fds[0], "r")) {
      char line[64] = {0};
      if (std::fgets(line, sizeof line, f) != nullptr) std::sscanf(line, "port %d", &port_);
      std::fclose(f);
    } else {
      ::close(fds[0]);
    }
  }
  ~ServerRig() {
    if (pid_ > 0) {
      int st = 0;
      // A server that ended by itself failed the test.
      EXPECT_EQ(::waitpid(pid_, &st, WNOHANG), 0) << "the server ended early, status " << st;
      ::kill(pid_, SIGTERM);
      // A server that does not end on the request is killed after 20 s,
      // so that the test fails instead of hanging.
      const bool ended = until([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; });
      EXPECT_TRUE(ended) << "the server did not end on SIGTERM";
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
      }
    }
  }
  ServerRig(const ServerRig&) = delete;
  ServerRig& operator=(const ServerRig&) = delete;

  int32_t port() const noexcept { return port_; }
  int32_t pipe() const noexcept { return pipe_; }
  // record: the commands served so far, one line each.
  std::vector<std::string> record() const {
    std::vector<std::string> lines;
    std::string all = TempDir::read(record_), line;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  // kill: ends the server at once (SIGKILL), as a crash or a lost machine
  // would; the record stays readable.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  // clear: forgets what was recorded.
  void clear() { work_.put("record.txt", ""); }

 private:
  TempDir work_;
  std::string record_;
  int32_t pipe_;
  int32_t port_ = 0;
  pid_t pid_ = -1;
};
