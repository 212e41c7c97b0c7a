#pragma once
// CoreCtrl: the controller of one effect: a thread that, pass by pass,
// posts the display's oldest queued request, steps the display (every third
// pass, every sixth with display multiplier 2), pushes the engine's
// parameter changes to the host, refreshes the host block size and rate
// and the flags cached for the audio entries (every 20 passes), and while
// an editor is open gathers the editor data block (message 100102), drains
// the scope feeds and starts pending slot loads. A pass is skipped, never
// delayed, while another thread holds the tick lock. Between passes the
// thread waits the period of setting 65, at least 1 ms, in one wait that a
// close or mode 6 ends at once (no wake between passes but the next pass).
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/CoreFtab.h"
#include "engine/modulation/feedtab.h"
#include "engine/panel/EditFace.h"
#include "engine/platform/Event.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/skin/CorePmap.h"
#include "engine/plugin/CtrlBase.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreThmb.h"
#include "engine/skin/CoreSksc.h"
#include "engine/skin/CoreSkly.h"
#include "engine/skin/CoreSqtb.h"

class CorePctx;

class CoreCtrl : public CtrlBase {
 public:
  // Passes between two refreshes; display step every kDisplay passes (times
  // the display multiplier).
  static constexpr int32_t kRefresh = 20;
  static constexpr int32_t kDisplay = 3;
  // Shortest sleep between passes (ms).
  static constexpr int32_t kMinSleep = 1;
  // The editor data block and its bounded parts.
  static constexpr int32_t kBlock = 2640;
  static constexpr int32_t kLamps = 320;
  static constexpr int32_t kAuxValues = 36;
  static constexpr int32_t kBitmaps = 32;
  static constexpr int32_t kAddons = 10;
  static constexpr int32_t kHostSlots = 128;
  // Values one XY batch may carry and one ring drain may take per pass
  // (the engine may be a remote peer).
  static constexpr int32_t kXyMax = 4096;
  static constexpr int32_t kDrainMax = 4096;
  // Largest value ring a skin may ask for.
  static constexpr int32_t kRingMax = 65536;

  // Sleeper: sleeps the given milliseconds between two passes (tests inject
  // their own; it is not woken by a close).
  using Sleeper = std::function<void(int32_t ms)>;
  // EditMake: makes the editor of a controller (none registered yet: the
  // stand-in is kept).
  using EditMake = std::function<CoreHndl<EditFace>(const CoreHndl<CorePctx>&, CtrlFace*)>;

  struct Opts {
    Sleeper sleep;    // empty: a wait on the quit event
    EditMake editor;  // empty: no editor
  };

  // CoreCtrl: the controller of `effect` over the plug-in context; with
  // `nothread` the thread waits for `start`.
  CoreCtrl(CtrlFace* effect, CoreHndl<CorePctx> ctx, uint8_t nothread, Opts opts = {});
  ~CoreCtrl() override;

  // make: the controller maker without an editor.
  static CoreHndl<CtrlBase> make(const CtrlArgs& a);
  // maker: the controller maker the library entry passes: controllers
  // whose editor `editor` makes.
  static std::function<CoreHndl<CtrlBase>(const CtrlArgs&)> maker(EditMake editor);

  // setmd: the tick mode: 0 and 2 all steps; 1 the display only; 3 the
  // display and the editor; 4 and 5 all steps with display multiplier 2;
  // 6 stops the thread; 3, 4 and 5 set the editor's controller flag; other
  // modes are only kept.
  void setmd(int32_t mode) override;
  // prmev: parameter-change event: queues the display's request of the
  // control's step for host slot `slot` set to `x` (see the .cpp).
  void prmev(int32_t slot, double x) override;
  void close() override;
  void start() override;
  bool deferred() const override { return nothread_ != 0; }
  VstEditor* vsted() noexcept override { return edit_.valid() ? edit_->vsted() : nullptr; }

  // pass: one pass of the loop (the thread runs it; tests call it on a
  // controller whose thread was not started).
  void pass();
  // run: the loop: passes with the wait between them until quit (the thread
  // runs it; tests run it on their own thread on a controller whose thread
  // was not started).
  void run();
  // quitting: the loop ends at its next check (mode 6 or close).
  bool quitting() const noexcept { return thread_.quitting(); }
  // alive: the thread was started and has not been stopped.
  bool alive() noexcept { return thread_.alive(); }

  // flgtbgrw / flgtbgr2: grow a flag table / an integer table to n entries
  // (cleared; nothing when it already holds n).
  static void flgtbgrw(CoreFtab<bool>& t, uint32_t n);
  static void flgtbgr2(CoreFtab<int32_t>& t, uint32_t n);

  // For tests and the benchmark.
  const uint8_t* block() const noexcept { return block_; }
  int32_t sleepms() const noexcept { return sleep_; }
  int32_t passes() const noexcept { return passes_.load(); }
  int32_t displays() const noexcept { return displays_.load(); }
  int32_t refreshes() const noexcept { return refreshes_.load(); }
  bool opened() const noexcept { return open_.load() != 0; }
  bool hased() const noexcept { return hased_ != 0; }
  const CoreHndl<EditFace>& editor() const noexcept { return edit_; }
  const CoreHndl<CoreEvtq>& queue() const noexcept { return queue_; }
  const CoreHndl<CoreEnln>& link() const noexcept { return link_; }
  const CoreHndl<feedtab>& feeds() const noexcept { return feeds_; }

 private:
  // A value-ring cell: its feed, the engine address and the values taken.
  struct Ring {
    CoreHndl<CoreSfed> feed;
    int32_t sub = 0;
    int32_t index = 0;
    int64_t taken = 0;
  };
  // An XY cell: its feed and the engine address.
  struct Xy {
    CoreHndl<CoreSfed2> feed;
    int32_t sub = 0;
    int32_t index = 0;
  };
  // A feed group: rings kept in step when their counters drift apart.
  struct Group {
    int32_t number = 0;
    int32_t threshold = 0;
    std::vector<int32_t> rings;
  };

  // meters: tells the engine whether an editor shows the meters (bool 701).
  void meters(bool shown);
  void refresh();
  void follow();
  void edwork();
  void lamps();
  void drains();
  void slots();
  void feedreg();
  // quit: asks the loop to end and ends its wait between passes.
  void quit() noexcept;
  int32_t addring(const CoreStrg& key, int32_t capacity, int32_t sub, int32_t index);
  CoreEngn* engine() const;

  CtrlFace* effect_;
  CoreHndl<CoreEnln> link_;
  CoreHndl<CoreEvtq> queue_;
  CoreHndl<CorePmap> pmap_;
  std::shared_ptr<const CoreSkly> layout_;
  CoreHndl<CoreSqtb> buttons_;
  CoreHndl<CoreSksc> scopes_;
  CoreHndl<EditFace> edit_;
  CoreHndl<feedtab> feeds_;
  CoreSema blocklock_;
  Sleeper sleeper_;

  // Array requests made once.
  CoreFtab<double> ctlnorms_{kHostSlots}, ctldisplays_{kHostSlots};
  CoreFtab<int16_t> paramcells_{kHostSlots}, leds_{8};
  CoreFtab<bool> presetmembers_, keyindexbuilt_;
  CoreFtab<int32_t> guirefresh_, instslots_;
  std::vector<Ring> rings_;
  std::vector<Xy> xys_;
  std::vector<Group> groups_;
  std::vector<CoreHndl<CoreSfed2>> bound_;
  std::vector<double> xyvals_;
  alignas(8) uint8_t block_[kBlock] = {};

  int32_t sleep_ = kMinSleep;
  std::atomic<int32_t> mult_{1};  // display multiplier (set by the mode on any thread)
  int16_t followi_ = -1;
  int16_t dcount_ = kDisplay;
  int16_t rcount_ = kRefresh;
  uint8_t echo_ = 0;     // bool 338
  uint8_t round_ = 0;    // bool 438
  uint8_t reopenload_ = 0;
  uint8_t requestgate_ = 0;
  uint8_t ctxflag_ = 0;  // the context's flag, passed to every display tick
  std::atomic<uint8_t> autom_{1}, guiref_{1}, edupd_{1};
  uint8_t nothread_;
  uint8_t hased_ = 0;
  bool readyk_ = false;  // the display's readiness seen
  bool reopen_ = true;   // the editor stayed open since the last pending-load step
  bool failed_ = false;  // a pass failed (logged once)
  bool shown_ = false;   // the engine was told that an editor shows the meters
  std::atomic<uint8_t> open_{1};
  std::atomic<int32_t> passes_{0};
  std::atomic<int32_t> displays_{0};
  std::atomic<int32_t> refreshes_{0};
  plat::Event quitev_;  // set with the quit flag: ends the wait between passes
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
