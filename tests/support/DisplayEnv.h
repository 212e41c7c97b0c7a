#pragma once
// DisplayEnv: DISPLAY set to a name for the object's life, then put back
// (an effect or editor opens its window on the display of the environment).
#include <cstdlib>
#include <string>

class DisplayEnv {
 public:
  explicit DisplayEnv(const std::string& name) {
    if (const char* d = std::getenv("DISPLAY")) old_ = d, had_ = true;
    setenv("DISPLAY", name.c_str(), 1);
  }
  ~DisplayEnv() {
    if (had_)
      setenv("DISPLAY", old_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  DisplayEnv(const DisplayEnv&) = delete;
  DisplayEnv& operator=(const DisplayEnv&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};
