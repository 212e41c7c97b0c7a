#pragma once
// SocketFolder: a private folder that the local-socket prefix
// (XDG_RUNTIME_DIR) points to for the test's lifetime; child processes
// started meanwhile inherit it.
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"

class SocketFolder {
 public:
  SocketFolder() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) old_ = std::make_unique<std::string>(old);
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~SocketFolder() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  SocketFolder(const SocketFolder&) = delete;
  SocketFolder& operator=(const SocketFolder&) = delete;
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }

 private:
  TempDir dir_;
  std::unique_ptr<std::string> old_;
};
