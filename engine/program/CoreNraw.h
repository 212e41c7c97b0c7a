#pragma once
// Stand-in: the points of a RAW element; the full node belongs to the program model.
//
// CoreNraw: a RAW element of a program used as a user curve: a list of points
// (level in dB, value as a linear gain). A node without points may refer on
// to another node, whose points then stand for it.
// Holds what the clipper curve engine reads (its user curve).
#include <cstdint>

#include "engine/dsp/UserCurve.h"
#include "engine/runtime/CoreNode.h"
#include "engine/runtime/CoreVect.h"

class CoreNraw : public CoreNode, public UserCurve {
 public:
  // Longest chain of referring nodes followed; a longer (or circular) chain
  // counts as holding no data.
  static constexpr int32_t kMaxHops = 256;

  CoreNraw() = default;

  CoreVect<double> levels;     // point levels in dB
  CoreVect<double> values;     // point values (linear gains)
  const CoreNraw* refer = nullptr;  // node to use when this one holds no points (not owned)

  // npts: the number of complete points (a level with a value).
  uint32_t npts() const noexcept override { return levels.count() < values.count() ? levels.count() : values.count(); }

  // datnd: follows the chain of references to the first node that holds
  // points; null when none does within kMaxHops.
  const CoreNraw* datnd() const noexcept {
    const CoreNraw* n = this;
    for (int32_t hop = 0; n != nullptr && hop <= kMaxHops; ++hop) {
      if (n->npts() > 0) return n;
      n = n->refer;
    }
    return nullptr;
  }

  // UserCurve: the points of datnd().
  const UserCurve* points() const noexcept override { return datnd(); }
  double level(uint32_t i) const noexcept override { return *levels.at(i); }
  double value(uint32_t i) const noexcept override { return *values.at(i); }
};
