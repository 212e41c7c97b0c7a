#include "engine/documents/CoreSplt.h"

#include <string>

CoreSplt::CoreSplt(char sep) : sep_(sep) {}

bool CoreSplt::split(CoreStrg text) {
  if (text == CoreStrg("0")) return false;
  clear();
  const char* p = text.text();
  const int32_t n = text.size() > 0 ? text.size() : 0;
  uint32_t lineNo = 1;
  std::string run;
  // Gathers the bytes between separators and appends each run to its line in
  // one step; a NUL byte adds nothing, as a one-character NUL text is empty.
  auto flush = [&]() {
    if (run.empty()) return;
    CoreStrg& line = at(lineNo - 1);
    line.putat(run.c_str(), line.len(), -1, false);
    run.clear();
  };
  for (int32_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == sep_) {
      flush();
      ++lineNo;
    } else if (c != '\0') {
      run.push_back(c);
    } else {
      at(lineNo - 1);  // a NUL adds no character but still makes its line
    }
  }
  flush();
  return true;
}

CoreStrg CoreSplt::join() const {
  std::string out;
  for (uint32_t i = 0; i < lines_.count(); ++i) {
    out += lines_.at(i).text();
    out.push_back(sep_);
  }
  // A NUL separator cannot be carried by a text; it ends the text there, as
  // a NUL byte does in any text of the engine.
  return CoreStrg(out.c_str());
}

CoreStrg CoreSplt::line(int32_t index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= lines_.count()) return CoreStrg();
  return lines_.at(static_cast<uint32_t>(index));
}

CoreStrg& CoreSplt::at(uint32_t index) { return lines_.at(index); }

void CoreSplt::clear() noexcept { lines_.clear(); }
