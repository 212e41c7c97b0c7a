/*
 * Turns semicolon-ended text into doubles in two passes over one line buffer: next() appends the
 * item's bytes and counts the fields, so the caller can size an array that parse() then fills.
 */
#include "engine/documents/CoreFrdr.h"

#include <string>

#include "engine/vocabulary/Vocabulary.h"

CoreFrdr::CoreFrdr(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys) : fsys_(fsys), pool_(pool) {}

void CoreFrdr::open(CoreStrg name) {
  // Must come before item_ is overwritten, since close() finds the old item by that id.
  close();
  if (!fsys_.valid()) return;
  uint8_t existed = 0;
  item_ = fsys_->regit(existed, name, false, false, false, false, true);
  if (item_ < 0) return;
  // The text "0" selects the base directory plus the item's trimmed name.
  fsys_->loadi(item_, true, CoreStrg("0"));
  open_ = fsys_->open(item_, fmodeReadBinary, false);
}

int32_t CoreFrdr::next() {
  if (fsys_.valid() && item_ >= 0) {
    const CoreFsit* it = fsys_->fndid(item_);
    if (it != nullptr && it->inmem && it->bytes() != nullptr && it->size > 0) {
      std::string add;
      add.reserve(static_cast<std::size_t>(it->size));
      for (int32_t i = 0; i < it->size; ++i) {
        if (it->bytes()[i] != 0) add.push_back(static_cast<char>(it->bytes()[i]));
      }
      if (!add.empty()) line_.putat(add.c_str(), line_.len(), -1, false);
    }
  }
  return parse(nullptr, true);
}

int32_t CoreFrdr::parse(double* out, bool countOnly) {
  if (!open_ || line_.size() <= 0) return 0;
  const char* s = line_.text();
  const int32_t n = line_.size();
  std::string field;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == '\n') continue;
    // For "1;;2.5;7" the count is 3 and out gets 1, 0 and 2.5; the unended 7 is dropped.
    if (c == ';') {
      if (!countOnly && out != nullptr) out[count] = CoreStrg(field.c_str()).todbl();
      field.clear();
      ++count;
    } else {
      field.push_back(c);
    }
  }
  return count;
}

void CoreFrdr::close() {
  if (open_ && fsys_.valid()) {
    const CoreFsit* it = fsys_->fndid(item_);
    // A memory item opens by a rewind alone, so open_ can be set with no file to close.
    if (it != nullptr && it->isopen) fsys_->close(item_, false);
  }
  open_ = false;
}
