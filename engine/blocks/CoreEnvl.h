#pragma once
// CoreEnvl: one node of an interpolated curve tree. A leaf holds a
// piecewise-constant curve (level in dB -> value, read at the point below the
// level); an inner node blends the curves of two neighbouring children by one
// control value, over the union of their levels. Trees map signal levels to
// attack and release times whose shape itself follows up to two controls.
// Built at set-up (allocates); updates and look-ups are allocation-free. One
// processing thread.
#include <cstdint>

#include "engine/documents/CoreXset.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreEnvl {
 public:
  // CoreEnvl: room for a curve of n points (n below 1 counts as 1); no
  // children, no points, control index -1.
  explicit CoreEnvl(int32_t n);
  CoreEnvl(const CoreEnvl&) = delete;
  CoreEnvl& operator=(const CoreEnvl&) = delete;

  // leaf: the curve of the first min(levels, values, capacity) points.
  void leaf(const CoreVect<double>& levels, const CoreVect<double>& values);
  // setin: an inner node over the children, one per breakpoint (at most the
  // capacity of the breakpoint list given), read with controls[depth].
  void setin(const CoreVect<double>& breakpoints, CoreEnvl* const* children, int32_t depth);
  // updte: recomputes this node's curve (and its children's) for the controls
  // (indexed by depth). A leaf restores its own points, so a caller may
  // rewrite the values of the result in place between updates.
  void updte(const double* controls) noexcept;
  // lookp: the index of the point that applies at level x: the largest i with
  // level[i] < x, 0 when there is none.
  int32_t lookp(double x) const noexcept { return below(levels_.at(0), count_, x); }
  // value: the curve's value at level x.
  double value(double x) const noexcept { return count_ > 0 ? *values_.at(static_cast<uint32_t>(lookp(x))) : 0.0; }

  int32_t count() const noexcept { return count_; }
  int32_t capacity() const noexcept { return static_cast<int32_t>(levels_.count()); }
  int32_t children() const noexcept { return nchild_; }
  double level(int32_t i) const noexcept { return *levels_.at(static_cast<uint32_t>(i)); }
  double& val(int32_t i) noexcept { return *values_.at(static_cast<uint32_t>(i)); }
  double val(int32_t i) const noexcept { return *values_.at(static_cast<uint32_t>(i)); }

  // below: the largest index i < n with a[i] < x, 0 when there is none
  // (a halving search over the sorted list).
  static int32_t below(const double* a, int32_t n, double x) noexcept;

 private:
  void merge(const CoreEnvl& a, const CoreEnvl& b, double t) noexcept;
  void restore() noexcept;

  CoreVect<double> levels_;
  CoreVect<double> values_;
  CoreVect<double> srcv_;     // a leaf's own values
  int32_t count_ = 0;
  CoreVect<double> bp_;       // control breakpoints
  CoreVect<double> inv_;      // 1 / (bp[i+1] - bp[i])
  CoreVect<CoreEnvl*> kids_;  // not owned
  int32_t nchild_ = 0;
  int32_t control_ = -1;
};

// scfbuild: builds a curve tree from the named entries (name -> ';'-separated
// list). An entry `name` makes an inner node whose child names it lists and
// whose control breakpoints are in `name + lsuffix`; otherwise `name +
// lsuffix` and `name + vsuffix` make a leaf. Children are named `prefix +
// child name`. Every node made is appended to `owner`. Returns null (the tree
// is refused) when an entry is missing, a child name is already on its own
// path, the tree is deeper than two levels of controls, a child list is
// shorter than its breakpoints or a leaf has no points. Every node gets a
// capacity of at least `n` and at least what it must hold.
CoreEnvl* scfbuild(CoreVect<CoreHndl<CoreEnvl>>& owner, CoreList<nmtext>& entries, const CoreStrg& name,
                   const CoreStrg& prefix, const CoreStrg& lsuffix, const CoreStrg& vsuffix, int32_t n, int32_t depth);
