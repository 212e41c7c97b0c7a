#pragma once
// CorePgmn: a page menu: the ordered page entries behind the six soft
// buttons of the panel's bottom line, with a scroll position. When more
// entries remain than fit, the first and sixth positions show scroll
// markers.
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CorePgmn {
 public:
  static constexpr int16_t kPositions = 6;

  // apend: appends an active entry for display state `page`.
  void apend(int16_t page, const CoreStrg& name);
  // scrol: one entry down (while more than six remain from the top) or up
  // (while the top is above 0).
  void scrol(bool down);
  // pages: label and active flag of soft-button position 0 to 5.
  void pages(int16_t pos, CoreStrg& text, uint8_t& active);
  // mark: the entry of `page` inactive, every other one active.
  void mark(int16_t page);
  int16_t top() const noexcept { return top_; }
  int32_t count();
  // has: an entry shows display state `page`.
  bool has(int16_t page);

 private:
  struct Entry {
    int16_t page;
    uint8_t active;
    CoreStrg name;
  };
  int16_t top_ = 0;
  std::vector<Entry> entries_;
  CoreSema lock_;
};
