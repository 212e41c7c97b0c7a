#pragma once
// EditFace: what the controller reaches of its editor: the parameter-state
// table (the last value of each engine control, negative until a first one
// is stored), the current-instance cell, the controller flag byte and the
// scope-feed table they share. An editor implements it and is made through
// the controller's editor maker; without a maker the controller keeps this
// stand-in, which holds the table and the cell, and has no editor.
#include <atomic>
#include <cstdint>

#include "engine/modulation/feedtab.h"
#include "engine/plugin/VstEditor.h"
#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreHndl.h"

class EditFace {
 public:
  // Engine controls the parameter-state table holds (a control beyond it
  // uses the table's default entry).
  static constexpr int32_t kControls = 1024;

  EditFace() {
    pstate_.resize(kControls);
    for (int32_t i = 0; i < kControls; ++i) *pstate_.at(i) = -1.0;
    *pstate_.at(-1) = -1.0;
  }
  virtual ~EditFace() = default;
  EditFace(const EditFace&) = delete;
  EditFace& operator=(const EditFace&) = delete;

  // pstate: the parameter-state table (written by the controller's event
  // step only).
  CoreDvec<double>& pstate() noexcept { return pstate_; }
  // instance / setinst: the current-instance cell.
  int32_t instance() const noexcept { return inst_.load(std::memory_order_acquire); }
  void setinst(int32_t i) noexcept { inst_.store(i, std::memory_order_release); }
  // ctlflag / setflag: the controller flag byte the tick modes 3, 4 and 5
  // set.
  uint8_t ctlflag() const noexcept { return flag_.load(std::memory_order_acquire); }
  void setflag(uint8_t v) noexcept { flag_.store(v, std::memory_order_release); }
  // vsted: the editor as the host reaches it: the editor itself when it is
  // one (none for the stand-in).
  VstEditor* vsted() noexcept { return dynamic_cast<VstEditor*>(this); }
  // feeds / setfeeds: the scope-feed table shared with the controller.
  CoreHndl<feedtab> feeds() const { return feeds_; }
  virtual void setfeeds(CoreHndl<feedtab> t) { feeds_ = std::move(t); }

 private:
  CoreDvec<double> pstate_;
  std::atomic<int32_t> inst_{0};
  std::atomic<uint8_t> flag_{0};
  CoreHndl<feedtab> feeds_;
};
