// CoreEdit's close (everything open made, in reverse, and the link worker)
// and its destruction. Both log their steps at level 7.
#include "engine/editor/CoreEdit.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

void step(const char* text) { logmsg(CoreStrg(text), 0, 7); }

}  // namespace

void CoreEdit::close() {
  CoreLock wide(widelock());
  step("CoreEdit close starts");
  {
    CoreLock g(lock_);
    if (built_ != 0 || frame_.valid()) {
      pool_->lockp();
      built_ = 0;
      step("CoreEdit close simple");
      unscope();

      step("CoreEdit close display");
      for (auto& m : menus_)
        if (m) m->detch();
      if (disp_.valid()) disp_->dropc();
      busygroup_.reset();

      step("CoreEdit close direct bitmaps");
      for (int32_t j = kIndicators - 1; j >= 0; --j)
        bixes_.at(j)->group = CoreHndl<CoreVgrp>(new CoreVgrp(0, CoreHndl<CoreFrme>()));

      step("CoreEdit close meters");
      for (int32_t m = kMeters - 1; m >= 0; --m) {
        CoreMtre& r = *meters_.at(m);
        r.group = CoreHndl<CoreVgrp>(new CoreVgrp(0, CoreHndl<CoreFrme>()));
        for (CoreMled& d : r.leds) d.view = nullptr;
      }

      step("CoreEdit close screws");
      for (int32_t j = kScrews - 1; j >= 0; --j) screws_.at(j)->group.reset();

      step("CoreEdit close program leds");
      for (int32_t m = 0; m < kLampPairs; ++m) lamps_.at(m)->views[0] = lamps_.at(m)->views[1] = nullptr;
      lampb_.group.reset();
      lampagroup_.reset();

      step("CoreEdit close sliders");
      lampb_.buttonview = nullptr;
      for (int32_t k = kExtras - 1; k >= 0; --k) extras_.at(k)->pair.reset();
      for (int32_t k = kButtons - 1; k >= 0; --k) {
        CoreBtne& e = *buttons_.at(k);
        e.pair.reset();
        for (auto& s : e.slots) s.group.reset();
      }
      for (int32_t j = kPads - 1; j >= 0; --j) pads_.at(j)->view = nullptr;
      for (int32_t i = kSliders - 1; i >= 0; --i) {
        CorePcst& c = *pcst_.at(i);
        c.ndsp->clear();
        c.control = nullptr;
        c.knob = 0;
        reann_[i] = 0;
      }
      // Plain views (sliders, pads, lamps, meter LEDs, the lamp B button):
      // the frame's references go with the frame, the editor's here.
      for (auto it = plain_.rbegin(); it != plain_.rend(); ++it) {
        if (frame_.valid() && frame_->removeView(*it, true)) continue;
        (*it)->forget();
      }
      plain_.clear();
      if (kbhk_ && kbon_ != 0) kbhk_->kbhkoff();
      kbon_ = 0;
      kbhk_.reset();

      step("CoreEdit frame link");
      kbcx_->frame.reset();
      kbcx_->frameset = 0;

      step("CoreEdit close frame");
      if (frame_.valid()) {
        frame_->removeAll(true);
        frame_->close();
      }
      frame_.reset();
      plat_.reset();

      const uint8_t zero = 0;
      CorePmsg::send(ppwr_, CorePmsg::kBusy, &zero, 1);
      system_ = nullptr;
      pool_->unlkp();
    }
  }
  // The worker is torn down outside the editor lock: its callbacks take
  // that lock, and the teardown waits for the callback under way. A close
  // the effect asked for leaves it to the destructor.
  if (closereq_.load() == 0) {
    CoreLock l(linklock_);
    CoreLswr::drop(worker_);
  }
  step("CoreEdit close ends");
}

CoreEdit::~CoreEdit() {
  step("CoreEdit destructor starts");
  close();
  // Nothing may call into the editor from here on: the remaining link
  // worker and the message thread end before anything they use goes.
  {
    CoreLock l(linklock_);
    CoreLswr::drop(worker_);
  }
  msgs_.halt();
  {
    CoreLock wide(widelock());
    pool_->lockp();
    for (int32_t i = 0; i < kSliders; ++i) {
      CorePcst& c = *pcst_.at(i);
      c.control = nullptr;
      c.ndsp.reset();
    }
    for (int32_t j = 0; j < kPads; ++j) pads_.at(j)->view = nullptr;
    lampb_.buttonview = nullptr;

    step("CoreEdit destructor display");
    menus_.clear();
    disp_.reset();
    ids_.reset();
    kbcx_ = CoreHndl<CoreKbcx>(new CoreKbcx());

    step("CoreEdit destructor bitmap pool scan");
    direct_.clear();
    bmcclr(bitmaps_);
    bmcprn(pool_->cache());
    pool_->unlkp();
    pool_.reset();
    step("CoreEdit destructor ends");
  }
}
