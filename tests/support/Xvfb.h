#pragma once
// Xvfb: a virtual X server on a free display, started for a test and
// stopped with the object; name() is empty when none could be started (the
// test then skips). Its screen holds the largest editor window the tests
// open (a window's picture is read only where it lies on the screen).
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class Xvfb {
 public:
  // The display number is taken from a high range, never :0, which
  // toolkits fall back to when DISPLAY is unset: a test server there would
  // be found by unrelated tests running beside it.
  Xvfb() {
    for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt) {
      const int display = 100 + static_cast<int>((static_cast<unsigned>(getpid()) * 7u + attempt * 131u) % 800u);
      start(display);
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& name() const { return name_; }

 private:
  // start: runs the server on one display; it writes the number and a
  // newline once ready, or exits (display taken) and the pipe ends empty.
  void start(int display) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // The server ends with the test, also when the test dies without its
      // destructors (a sanitizer's abort): a server left running would keep
      // the test runner's output pipe open and the run would never end.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const std::string name = ":" + std::to_string(display);
      execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return;
    }
    pid_ = pid;
    name_ = ":" + number;
  }

  pid_t pid_ = -1;
  std::string name_;
};
