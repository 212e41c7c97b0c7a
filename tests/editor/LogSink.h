#pragma once
// LogSink: the engine's log lines of a test, at level 7, read back as their
// texts: the logger writes into a file of a fresh temporary folder (see
// LogCapture), and `take` returns the texts of the ordinary lines written
// since the last take whose text starts with a prefix, without the line's
// ">" + depth marks + "<" frame, so exact sequences can be compared.
#include <string>
#include <vector>

#include "tests/runtime/LogCapture.h"

class LogSink {
 public:
  explicit LogSink(std::string prefix, int16_t level = 7) : prefix_(std::move(prefix)), cap_(level) {}

  // take: the new texts, in the order written; `depths` (when given) gets
  // each text's depth (the number of "-" after ">").
  std::vector<std::string> take(std::vector<int>* depths = nullptr) {
    const std::vector<std::string> all = cap_.lines();
    std::vector<std::string> out;
    for (std::size_t i = seen_; i < all.size(); ++i) {
      const std::string& l = all[i];
      if (l.size() < 2 || l.front() != '>' || l.back() != '<') continue;
      std::size_t at = 1;
      while (at < l.size() && l[at] == '-') ++at;
      const std::string text = l.substr(at, l.size() - 1 - at);
      if (text.compare(0, prefix_.size(), prefix_) != 0) continue;
      out.push_back(text);
      if (depths != nullptr) depths->push_back(static_cast<int>(at - 1));
    }
    seen_ = all.size();
    return out;
  }

 private:
  std::string prefix_;
  LogCapture cap_;
  std::size_t seen_ = 0;
};
