#include "engine/vocabulary/ConstTable.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace {

void buildText(CoreStrg& s, const char* literal) { s.build(literal); }

std::atomic<ConstTable::BuildFn> builder{&buildText};

}  // namespace

void ConstTable::setBuilder(BuildFn fn) noexcept { builder.store(fn ? fn : &buildText); }

void ConstTable::buildLiteral(CoreStrg& s, const char* literal, BuildFn buildText) {
  // The image is (re)written first: it is there already for a constant in
  // its initial state, but the further elements of an array start all zero,
  // and a released log setting still carries the length of its last text.
  std::construct_at(&s, CoreStrg::Image{}, static_cast<std::int32_t>(std::strlen(literal) + 1));
  buildText(s, literal);
}

void ConstTable::releaseElements(CoreStrg* first, std::int32_t upto) noexcept {
  for (std::int32_t i = upto - 1; i >= 0; --i) first[i].release();
}

void ConstTable::build() {
  if (built_ == n_) return;
  const BuildFn buildText = builder.load();
  for (; built_ < n_; ++built_) {
    const ConstEntry& e = entries_[built_];
    std::int32_t done = 0;  // array elements built so far
    try {
      if (e.make != nullptr) {
        // The storage holds no text (zero fields, or a released value), so
        // the value is constructed over it.
        std::construct_at(e.first, e.make());
      } else if (e.items == nullptr) {
        buildLiteral(*e.first, e.literal, buildText);
      } else {
        for (; done < e.count; ++done) buildLiteral(e.first[done], e.items[done], buildText);
      }
    } catch (...) {
      releaseElements(e.first, done);
      release();
      throw;
    }
  }
}

void ConstTable::release() noexcept {
  for (; built_ > 0; --built_) {
    const ConstEntry& e = entries_[built_ - 1];
    releaseElements(e.first, e.count);
  }
}
