#pragma once
// InstanceList: the engine's instance list over test instances (not owned),
// with the two flags parameter routing consults.
#include <cstdint>
#include <vector>

#include "engine/skin/MhstList.h"

class InstanceList : public MhstList {
 public:
  std::vector<InstanceApi*> items;
  bool any = false;
  std::vector<uint8_t> bus;  // per instance: takes command 285

  int32_t count() const noexcept override { return static_cast<int32_t>(items.size()); }
  InstanceApi* inst(int32_t i) const noexcept override {
    return i >= 0 && i < count() ? items[static_cast<size_t>(i)] : nullptr;
  }
  bool anyflag() const noexcept override { return any; }
  bool busflag(int32_t i) const noexcept override {
    return i >= 0 && static_cast<size_t>(i) < bus.size() && bus[static_cast<size_t>(i)] != 0;
  }
};
