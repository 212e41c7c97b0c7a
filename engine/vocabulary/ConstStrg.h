#pragma once
// ConstStrg: the storage of one text constant. It holds a CoreStrg whose
// fields are fixed at compile time (constant initialisation) and whose text is
// allocated by the vocabulary's load pass. Its destructor does nothing: the
// pass releases the text itself at unload, once, in its own order.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

union ConstStrg {
  // ConstStrg(len): a literal constant's preset image: tagged, text mode, len
  // and cap set, no text.
  constexpr explicit ConstStrg(std::size_t len) noexcept : s(CoreStrg::Image{}, static_cast<std::int32_t>(len)) {}
  // ConstStrg(): a computed constant: every field zero until it is built.
  constexpr ConstStrg() noexcept : s(CoreStrg::Unbuilt{}) {}
  ~ConstStrg() {}
  ConstStrg(const ConstStrg&) = delete;
  ConstStrg& operator=(const ConstStrg&) = delete;

  CoreStrg s;
};
