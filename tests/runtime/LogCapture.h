#pragma once
// Test helper: points the logger at a log file in a fresh temporary folder for
// the life of the object, with texts of its own, and reads the lines back.
// The previous binding and level are restored at the end.
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/Logger.h"
#include "tests/support/TempDir.h"

class LogCapture {
 public:
  explicit LogCapture(int16_t level) : oldLevel_(loglevel()) {
    previous_ = logbind(&texts_);
    logfold(CoreStrg((dir_.path() + "/").c_str()));
    logname(CoreStrg("test.log"));
    loginit(level);
  }
  ~LogCapture() {
    loginit(oldLevel_);
    logbind(previous_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& dir() const { return dir_.path(); }
  std::string path() const { return dir_ / "test.log"; }

  // lines: the lines of `file` (the log file by default), without their
  // "<pid>-<tid> " opening, which is checked against this process and thread.
  std::vector<std::string> lines(const std::string& file = "") const {
    std::ifstream in(file.empty() ? path() : file);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l)) out.push_back(strip(l));
    return out;
  }
  // raw: the lines as written, openings included.
  std::vector<std::string> raw(const std::string& file = "") const {
    std::ifstream in(file.empty() ? path() : file);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
  }

  // The texts the logger is bound to.
  CoreStrg errorMark{"***ERROR***>"};
  CoreStrg errorInTag{"Error in tag"};
  CoreStrg errorInFile{"Error in file"};
  CoreStrg folder{""};
  CoreStrg name{"RUdezu.log"};

 private:
  static std::string strip(const std::string& l) {
    std::size_t sp = l.find(' ');
    return sp == std::string::npos ? "<no opening>" + l : l.substr(sp + 1);
  }

  int16_t oldLevel_;
  TempDir dir_;
  LogTexts texts_{&errorMark, &errorInTag, &errorInFile, &folder, &name};
  const LogTexts* previous_ = nullptr;
};
