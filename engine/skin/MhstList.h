#pragma once
// MhstList: the engine's instance list as the processing host and the
// parameter routing read it: how many instances there are and instance i
// (null outside the list), and the two flags parameter routing consults. The
// engine object implements it over its entries.
#include <cstdint>

#include "engine/core/InstanceApi.h"

class MhstList {
 public:
  virtual ~MhstList() = default;
  virtual int32_t count() const noexcept = 0;
  virtual InstanceApi* inst(int32_t i) const noexcept = 0;
  // anyflag: the engine's flag that lets a changed parameter raise command
  // 285; busflag: instance i takes that command.
  virtual bool anyflag() const noexcept { return false; }
  virtual bool busflag(int32_t) const noexcept { return false; }
};
