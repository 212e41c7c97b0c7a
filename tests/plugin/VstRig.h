#pragma once
// VstRig: a VST 2.4 mini host for effect tests. MiniHost answers the host
// callback by script (version, rate, block size, tempo, process level, the
// "acceptIOChanges" question) and records Automate, IOChanged and event
// requests. FxRig makes an effect whose plug-in context builds its engine
// object over scripted instances (and, when asked, a skin whose parameter map
// the test fills, or a plug-in host's definition instances).
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/plugin/CoreTvlg.h"
#include "tests/plugin/LeastCtrl.h"
#include "tests/plugin/LeastDsif.h"
#include "engine/plugin/VstCodes.h"
#include "tests/core/InstanceFake.h"

class MiniHost {
 public:
  int32_t version = vst::kVersion;
  int32_t rate = 48000;
  int32_t block = 512;
  bool timeinfo = true;
  double tempo = 120.0;
  int32_t level = 2;
  int32_t acceptIO = 1;

  MiniHost() { current().store(this); }
  ~MiniHost() { current().store(nullptr); }
  MiniHost(const MiniHost&) = delete;
  MiniHost& operator=(const MiniHost&) = delete;

  // cb: the host callback; it answers through the host made last.
  static VstIntPtr cb(AEffect* e, int op, int index, VstIntPtr value, void* ptr, float opt) {
    MiniHost* h = current().load();
    return h == nullptr ? 0 : h->answer(e, op, index, value, ptr, opt);
  }

  std::vector<std::pair<int32_t, float>> automated() {
    std::lock_guard<std::mutex> g(m_);
    return automate_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m_);
    automate_.clear();
    gestures_.clear();
    iochanged = 0;
  }
  // gestures: the begin-edit ("B<index>") and end-edit ("E<index>") calls.
  std::vector<std::string> gestures() {
    std::lock_guard<std::mutex> g(m_);
    return gestures_;
  }
  // display: a call-out (none when empty) made inside each of the effect's
  // updateDisplay requests, on the thread that makes it; set before the
  // effect is made.
  std::function<void()> display;
  std::atomic<int32_t> iochanged{0};
  std::atomic<int32_t> wantevents{0};
  std::atomic<int32_t> timecalls{0};
  // ioDelay: the effect's initial delay seen at the last IOChanged;
  // ioThread: the thread that made that call.
  std::atomic<int32_t> ioDelay{-1};
  std::atomic<std::thread::id> ioThread{};

 private:
  static std::atomic<MiniHost*>& current() {
    static std::atomic<MiniHost*> h{nullptr};
    return h;
  }
  VstIntPtr answer(AEffect* e, int op, int index, VstIntPtr value, void* ptr, float opt) {
    (void)value;
    switch (op) {
      case vst::hostVersion: return version;
      case vst::hostGetSampleRate: return rate;
      case vst::hostGetBlockSize: return block;
      case vst::hostGetCurrentProcessLevel: return level;
      case vst::hostGetTime:
        timecalls.fetch_add(1);
        if (!timeinfo) return 0;
        ti_.tempo = tempo;
        ti_.flags = vst::kTempoValid;
        return reinterpret_cast<VstIntPtr>(&ti_);
      case vst::hostCanDo: return ptr != nullptr && std::strcmp(static_cast<char*>(ptr), "acceptIOChanges") == 0 ? acceptIO : 0;
      case vst::hostIOChanged:
        if (e != nullptr) ioDelay.store(e->initialDelay);
        ioThread.store(std::this_thread::get_id());
        iochanged.fetch_add(1);
        return 1;
      case vst::hostWantMidi: wantevents.fetch_add(1); return 0;
      case vst::hostUpdateDisplay:
        if (display) display();
        return 0;
      case vst::hostAutomate: {
        std::lock_guard<std::mutex> g(m_);
        automate_.emplace_back(index, opt);
        return 0;
      }
      case vst::hostBeginEdit:
      case vst::hostEndEdit: {
        std::lock_guard<std::mutex> g(m_);
        gestures_.push_back((op == vst::hostBeginEdit ? "B" : "E") + std::to_string(index));
        return 1;
      }
      default: return 0;
    }
  }
  std::mutex m_;
  std::vector<std::pair<int32_t, float>> automate_;
  std::vector<std::string> gestures_;
  VstTimeInfo ti_{};
};

// ParamFake: a scripted instance whose double settings may also be scripted
// per control (code and first index).
class ParamFake : public InstanceFake {
 public:
  std::map<std::pair<int32_t, int32_t>, double> per;
  double getbd(int32_t c, CoreCidx* ix) override {
    const double v = InstanceFake::getbd(c, ix);
    if (ix != nullptr) {
      auto it = per.find({c, ix->index});
      if (it != per.end()) return it->second;
    }
    return v;
  }
};

// FxRig: scripted instances for the engine object an effect's context makes.
struct FxRig {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  // fill: fills the skin's parameter map (no skin maker when empty).
  std::function<void(CorePmap&)> fill;
  // popups, cells: the display sizes the skin gives.
  int32_t popups = 0, cells = 0;
  // raise: the engine maker throws.
  bool raise = false;
  // makedef, defok: a plug-in host's definition instances and their check,
  // handed to the engine (none when empty).
  std::function<std::shared_ptr<InstanceApi>(const EngInit::EngDef&)> makedef;
  std::function<bool(InstanceApi&, const CoreStrg&)> defok;
  std::atomic<int32_t> engines{0};

  explicit FxRig(int n = 1) {
    for (int i = 0; i < n; ++i) {
      auto f = std::make_shared<ParamFake>();
      script(*f);
      fakes.push_back(f);
    }
  }
  // script: what every instance of the rig answers.
  static void script(InstanceFake& f) {
    f.txt[276] = "NULL";  // no routing slots
    f.txt[361] = "NULL";  // no remote link
    f.bln[524] = true;    // instances hear of sample-rate changes
  }
  // first: makes an instance of type F the first one, scripted like the
  // others.
  template <class F>
  std::shared_ptr<F> first() {
    auto f = std::make_shared<F>();
    script(*f);
    fakes[0] = f;
    return f;
  }
  ParamFake& f0() { return static_cast<ParamFake&>(*fakes[0]); }

  PctxMake make() {
    PctxMake m;
    m.engine = [this](const PctxEngine&) {
      if (raise) throw std::runtime_error("engine fault");
      EngInit init;
      auto list = fakes;
      init.make = [list](int32_t n) { return std::shared_ptr<InstanceApi>(list[static_cast<std::size_t>(n - 1)]); };
      init.makedef = makedef;
      init.defok = defok;
      CoreHndl<CoreEngn> e(new CoreEngn(std::move(init)));
      for (std::size_t i = 1; i < fakes.size(); ++i) e->addin();
      engines.fetch_add(1);
      return e;
    };
    // The skin routes every host parameter to the first instance.
    auto f = fill;
    const int32_t pops = popups, glyphs = cells;
    m.skin = [f, pops, glyphs](SkinArgs a) {
      CoreHndl<CoreSkin> s(new CoreSkin(std::move(a)));
      s->setpopups(pops);
      s->setcells(glyphs);
      auto t = std::make_shared<CorePtbl>();
      t->layers = 1;
      s->setptbl(t);
      if (f) f(*s->pmap());
      return s;
    };
    m.display = &LeastDsif::make;
    m.control = &LeastCtrl::make;
    return m;
  }

  // effect: a new effect on the mini host (controller thread not started
  // unless `thread`).
  CoreTvlg* effect(bool thread = false) { return new CoreTvlg(&MiniHost::cb, nullptr, make(), thread ? 0 : 1); }
};

// dispatch: a host's dispatcher call on the effect's record.
inline VstIntPtr dispatch(AEffect* e, int32_t op, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f) {
  return e->dispatcher(e, op, index, value, ptr, opt);
}

// Fx: an effect of `rig` on the host (its controller on a thread of its own
// with `thread`), closed and destroyed by the host's effClose at the end.
struct Fx {
  CoreTvlg* p;
  AEffect* e;
  explicit Fx(FxRig& rig, bool thread = false) : p(rig.effect(thread)), e(p->getAeffect()) {}
  ~Fx() { dispatch(e, vst::effClose); }
  Fx(const Fx&) = delete;
  Fx& operator=(const Fx&) = delete;
  // m: the effect's editor message interface.
  CorePpwr& m() { return *p; }
};
