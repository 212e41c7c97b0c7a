#pragma once
// CoreSplt: split list: a text cut into pieces at one separator byte, held as
// an indexable list of texts that can be joined back. The program library
// builds and takes apart the records of its list files with it (separator 8)
// and tab-separated texts (separator 9). No lock: one thread at a time.
#include <cstdint>

#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreStrg.h"

class CoreSplt {
 public:
  // An empty list that cuts at `sep`.
  explicit CoreSplt(char sep);
  CoreSplt(const CoreSplt&) = delete;
  CoreSplt& operator=(const CoreSplt&) = delete;
  ~CoreSplt() = default;

  // split: replaces the lines by the pieces of the text: each separator
  // starts the next line, any other byte is appended to the current one. A
  // piece before a leading separator or between two separators is an empty
  // line when a later byte follows; separators at the end add no lines, so an
  // empty text or one made only of separators gives no lines. The text "0"
  // gives false and leaves the lines as they were; otherwise true.
  bool split(CoreStrg text);
  // join: every line followed by one separator byte, first to last; the empty
  // text when there are no lines.
  CoreStrg join() const;
  // line: a copy of line `index`; the empty text outside 0 .. count - 1.
  CoreStrg line(int32_t index) const;
  // at: line `index` itself (the list keeps it); an index at or past the
  // count first grows the list with empty lines to index + 1.
  CoreStrg& at(uint32_t index);
  // clear: deletes every line; count 0.
  void clear() noexcept;

  // count: the number of lines.
  uint32_t count() const noexcept { return lines_.count(); }
  // sep: the separator byte.
  char sep() const noexcept { return sep_; }

 private:
  char sep_;
  // Mutable because CoreBarr's element access is non-const; the const
  // members only read lines that exist.
  mutable CoreBarr<CoreStrg> lines_;
};
