#pragma once
// CoreLtda: the per-channel bypass delay lines of the multichannel mode and
// the last output.
#include <vector>

#include "wrapper/CoreLtdl.h"

struct CoreLtda {
  std::vector<CoreLtdl> lines;
  double last = 0.0;

  CoreLtda(int channels, int32_t length) : lines(static_cast<size_t>(channels > 0 ? channels : 0), CoreLtdl(length)) {}
};
