#pragma once
// CoreEngb: the engine object's base layer: the instance list and its
// lookups, the program-list position map, the processing host, the routing
// registry, the parameter routing tables, the META and POPUPMENU texts and
// the creation lock; the bodies of the engine-level settings (what the engine
// answers itself, combines over all instances, sends to a fixed instance or
// forwards) and of instance routing.
//
// A request's selector (the low 16 bits of its flags word) addresses all
// instances when negative; otherwise it is an instance index, clamped into
// the list. Caller indices out of range and missing arguments give the
// neutral answer. Exceptions raised by an instance pass through to the caller
// and release every lock on the way.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/CoreCidx.h"
#include "engine/core/CoreFtab.h"
#include "engine/core/InstanceApi.h"
#include "engine/dsp/CoreBusx.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/dsp/CoreDlan.h"
#include "engine/dsp/CoreLmod.h"
#include "engine/dsp/CoreModh.h"
#include "engine/plugin/CoreEnst.h"
#include "engine/plugin/CoreMhst.h"
#include "engine/skin/CorePtbl.h"
#include "engine/skin/MhstList.h"
#include "engine/processors/CoreRter.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

// EngInit: what the engine needs to build its instances and services.
struct EngInit {
  // make: builds the instance with the 1-based instance number given.
  std::function<std::shared_ptr<InstanceApi>(int32_t number)> make;
  // makebus: when set, builds the instance in place of `make`, handed the
  // engine's bus exchange, which every instance of the engine shares.
  std::function<std::shared_ptr<InstanceApi>(int32_t number, const CoreHndl<CoreBusx>& bus)> makebus;
  // pool: where the processing host and the monitoring crossfader take
  // their delay sets (a fresh pool when none is given).
  CoreHndl<CorePool> pool;
  // sleep: the 10 ms waits of the monitoring hold (tests count them).
  void (*sleep)(int32_t ms) = nullptr;
  // modh: the engine's one module host, which `make` hands to every
  // instance and the engine to its DL analysis (a fresh one when empty).
  CoreHndl<CoreModh> modh;

  // EngDef: what one instance of a plug-in host's definition is made from.
  struct EngDef {
    CoreStrg dir;                // folder of the definition file
    CoreStrg file;               // its file name
    int32_t rate = 0;            // the host's sample rate (int 44)
    int32_t number = 1;          // 1-based instance number
    CoreHndl<CoreBusx> bus;      // the engine's bus exchange
    CoreHndl<CoreFsys> fsys;     // file-system manager the new instances share
  };
  // makedef: builds an instance of a definition (re-instantiation refused
  // when empty).
  std::function<std::shared_ptr<InstanceApi>(const EngDef& def)> makedef;
  // defok: whether the plug-in host's definition file may be read (it comes
  // from the host's slot, which a restored project sets); when empty, the
  // host's program library decides (its preset folders).
  std::function<bool(InstanceApi& host, const CoreStrg& path)> defok;
};

class CoreEngb : public MhstList {
 public:
  static constexpr int32_t kSlots = 24;    // routing slots per instance
  static constexpr int32_t kMeta = 5;      // META texts 1..5
  static constexpr int32_t kPopup = 11;    // POPUPMENU texts 0..10

  explicit CoreEngb(EngInit init);
  ~CoreEngb() override;
  CoreEngb(const CoreEngb&) = delete;
  CoreEngb& operator=(const CoreEngb&) = delete;

  // addin: builds and registers one more instance; its instance.
  std::shared_ptr<InstanceApi> addin();
  // regin: registers an instance (the plug-in host instance when `plughost`).
  void regin(std::shared_ptr<InstanceApi> inst, bool plughost);
  // instc: the entry of index `sel` clamped into 0 .. count - 1.
  CoreEnst* instc(int16_t sel);
  // insta: the instance at exactly `i`; null outside the list.
  InstanceApi* insta(int32_t i);
  int32_t count() const noexcept override { return count_.load(std::memory_order_acquire); }
  // inst: the instance at exactly `i` (null outside the list). Lock-free,
  // so the audio path may call it: it reads the published view, whose blocks
  // never move, and an entry is published by the count after it was stored.
  InstanceApi* inst(int32_t i) const noexcept override;
  // share: a counted reference to the instance at exactly `i` (taken under
  // the instance-list lock), empty outside the list.
  std::shared_ptr<InstanceApi> share(int32_t i);
  int32_t last() const noexcept { return count() - 1; }
  int32_t callmode() const noexcept { return callmode_; }
  bool anyflag() const noexcept override { return anyflag_ != 0; }
  uint8_t busflag() const noexcept { return busflag_; }
  // bus: the bus exchange the engine's instances share (32 slots from the
  // engine's pool; its flag byte is the first instance's bool setting 282).
  const CoreHndl<CoreBusx>& bus() const noexcept { return bus_; }
  bool busflag(int32_t i) const noexcept override;
  const std::vector<int32_t>& posmap() const noexcept { return posmap_; }
  CoreMhst* host() const noexcept { return host_.get(); }
  // xfade: the monitoring crossfader, null while monitoring is off.
  CoreLmod* xfade() const noexcept { return xf_.get(); }
  const CoreRter& routes() const noexcept { return routes_; }
  // modh: the module host; dlan: the DL analysis (never null).
  const CoreHndl<CoreModh>& modh() const noexcept { return modh_; }
  CoreDlan* dlan() const noexcept { return dlan_.get(); }
  // setpt: installs parameter routing tables (null: none).
  void setpt(std::shared_ptr<const CorePtbl> tables);

  // Instance routing.
  void route(CoreEnst* entry, bool plughost);
  void rbmap();
  void rbgrd();
  void rtupd();

  // Engine-level setting bodies.
  bool getbb(int32_t code, CoreCidx* ix, int16_t sel);
  void setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel);
  int32_t getbl(int32_t code, CoreCidx* ix, int16_t sel);
  int16_t getbh(int32_t code, CoreCidx* ix, int16_t sel);
  int32_t getbi(int32_t code, CoreCidx* ix, int16_t sel);
  void setbi(int32_t code, int32_t value, CoreCidx* ix, int16_t sel);
  double getbd(int32_t code, CoreCidx* ix, int16_t sel);
  void setbd(int32_t code, double value, CoreCidx* ix, int16_t sel);
  CoreStrg getbs(int32_t code, CoreCidx* ix, int16_t sel);
  void setbs(int32_t code, const CoreStrg& text, CoreCidx* ix, int16_t sel);
  void setbv(int32_t code, CoreCidx* ix, int16_t sel);
  void getab(int32_t code, CoreFtab<bool>& table, int16_t sel);

  // each: calls `f` on every instance in list order (each entry fetched
  // under the list lock, released before the call).
  void each(const std::function<void(InstanceApi&)>& f);
  // bcast: a broadcast of one job to every instance under the creation
  // lock, so two broadcasts never interleave: every instance's call thread
  // armed, then each posted, then each waited for (one after another on the
  // caller's thread when callmode is 2 or more). An exception of one instance
  // passes on after every instance has finished. True when any getbb job
  // answered true.
  bool bcast(const TprcJob& job);
  // bcast(jobs): jobs[i] to the instance at position i; instances past the
  // end of `jobs` get no call.
  bool bcast(const std::vector<TprcJob>& jobs);

  // meta (1..5) and popup (0..10): copies of the texts ("0" when empty);
  // an empty text outside the range.
  CoreStrg meta(int32_t k);
  CoreStrg popup(int32_t k);
  bool popchanged() const noexcept { return popchanged_.load() != 0; }

  // State document of all instances.
  // getck: asks every instance for its state text (with `option`) and
  // combines them into one document (SETUP/MULTI, POPUPMENU keys when
  // `popup` is 0, SETUPn, KAVROPLUGIN, META keys), kept as the engine's
  // chunk text; `out` gets a copy. Its length with the terminating NUL.
  int32_t getck(CoreStrg& out, uint8_t option, int32_t popup);
  // prsck: parses a state text of `length` bytes into `doc` and takes its
  // META and POPUPMENU texts: `count` the document's instance count (0 for
  // an empty text or "NOCHUNK", 1 when it does not parse or lacks SETUP),
  // `plug` the plug-in host's list index (-1 none). True when parsed.
  bool prsck(const CoreStrg& text, int32_t length, CoreXml_& doc, int32_t& count, int32_t& plug);
  // setck: hands every instance its part of a parsed state: up to `limit`
  // (all when negative) of the document's `count` instances from list index
  // `first`, keyed from SETUP(`keybase` + 1); instance 0 of key 0 gets the
  // raw text; the others "NOCHUNK" or an empty state call. Then command 283
  // to every instance, last first.
  void setck(const CoreStrg& text, int32_t length, CoreXml_& doc, int32_t count, int32_t limit, int32_t keybase,
             int32_t first, uint8_t value);
  // chunk: a copy of the engine's chunk text (under the chunk lock).
  CoreStrg chunk();

 protected:
  // entry: the entry at exactly `i`, null outside the list.
  CoreEnst* entry(int32_t i);
  // clrin: drops every instance and empties the processing host, the
  // position map, anyflag and the bus exchange's slots (the caller holds
  // the engine's writer side).
  void clrin();
  // setbusflag: the bus flag byte (and the bus exchange's alignment).
  void setbusflag(uint8_t f) noexcept {
    busflag_ = f;
    bus_->align = f;
  }
  // chunkptr: the engine's chunk text in place (valid until the next getck).
  const char* chunkptr();
  CoreHndl<CorePool> pool() const { return pool_; }
  const std::function<std::shared_ptr<InstanceApi>(const EngInit::EngDef&)>& makedef() const { return makedef_; }
  const std::function<bool(InstanceApi&, const CoreStrg&)>& defok() const { return defok_; }
  int32_t monhd(CoreCidx* ix);
  std::shared_ptr<const CorePtbl> tables();

 private:
  // broadcast: the body of both bcast forms: `one` for every instance, or
  // `many` by position.
  bool broadcast(const TprcJob* one, const std::vector<TprcJob>* many);
  void growmap(int32_t p);
  // publish: makes entry `i` visible to the lock-free readers (the caller
  // holds the list lock); the count grows over every entry published in a
  // row from the start.
  void publish(int32_t i, CoreEnst* e);
  template <class T, class Ask>
  T combine(int32_t act, T floor, Ask ask);

  std::vector<std::unique_ptr<CoreEnst>> list_;
  CoreSema listlock_;
  // View: what the lock-free readers (inst, busflag) see of an entry,
  // written once before the count publishes it. The view is a fixed
  // directory of blocks made on the registering thread, so growing the list
  // never moves anything a reader may hold; kViewBlocks x kViewBlock covers
  // every index the 16-bit count can name.
  struct View {
    InstanceApi* inst = nullptr;
    uint8_t busflag = 0;
    uint8_t ready = 0;
  };
  static constexpr int32_t kViewBlock = 64;
  static constexpr int32_t kViewBlocks = 512;
  static constexpr int32_t kMaxInstances = INT16_MAX;
  std::unique_ptr<View[]> view_[kViewBlocks];
  std::vector<int32_t> posmap_;
  CoreSema creation_;
  CoreRter routes_;
  std::shared_ptr<const CorePtbl> ptbl_;
  CoreSema ptlock_;  // guards the swap of the tables handle
  // The texts are read and written by concurrent readers of the engine
  // lock: their own lock keeps a copy from meeting a write.
  std::vector<CoreStrg> meta_;
  std::vector<CoreStrg> popup_;
  CoreSema textlock_;
  // META text 4 as set by int 383, and by a MIDI event (int 186) for a
  // channel no instance takes, which comes on the audio thread: the number
  // is left here with one atomic store and written into the text by its
  // next reader (under the text lock); a later write of the text drops it.
  static constexpr int64_t kNoMeta4 = INT64_MIN;
  std::atomic<int64_t> meta4_{kNoMeta4};
  // meta4in: the number left for META text 4 into the text (text lock held).
  void meta4in();
  std::function<std::shared_ptr<InstanceApi>(int32_t)> make_;
  std::function<std::shared_ptr<InstanceApi>(int32_t, const CoreHndl<CoreBusx>&)> makebus_;
  std::function<std::shared_ptr<InstanceApi>(const EngInit::EngDef&)> makedef_;
  std::function<bool(InstanceApi&, const CoreStrg&)> defok_;
  // StateParts: what getck makes the state document of all instances from:
  // the first instance's text, the POPUPMENU texts (asked for with `popup`
  // 0), each other instance's text with its plug-in flag, and the META
  // texts.
  struct StateParts {
    struct Other {
      CoreStrg text;
      bool plugin = false;
    };
    uint8_t option = 0;
    int32_t popup = 0;
    bool nochunk = true;
    int32_t count = 0;
    CoreStrg first;
    std::vector<CoreStrg> popups, metas;
    std::vector<Other> others;
    // same: every part equal, byte for byte.
    bool same(const StateParts& o) const noexcept;
  };
  // stdoc: the state document's text from `in`; `clean` is cleared when a
  // part was not readable (and a fault logged).
  CoreStrg stdoc(const StateParts& in, bool& clean);
  CoreStrg chunk_{"0"};  // the last state text produced (valid until the next getck)
  // The parts chunk_ was made from, when it was made without a fault: a
  // read from the same parts gives chunk_ again without making it.
  struct {
    bool valid = false;
    StateParts parts;
  } last_;
  CoreSema chunklock_;  // guards chunk_ and last_
  CoreHndl<CoreBusx> bus_;
  CoreHndl<CorePool> pool_;
  void (*sleep_)(int32_t) = nullptr;
  int32_t fade_ = 0;   // monitoring fade length (32-bit 567)
  int32_t mult_ = 0;   // monitoring multiplier (int 581)
  int32_t wait_ = 0;   // monitoring wait length (32-bit 594)
  std::atomic<int16_t> count_{0};
  int16_t callmode_ = 0;
  uint8_t anyflag_ = 0;
  uint8_t busflag_ = 1;
  std::atomic<uint8_t> popchanged_{0};
  uint8_t firstflag_ = 0;
  // Declared last, so the host (which refers to the entries and the
  // crossfader) goes first.
  std::unique_ptr<CoreLmod> xf_;
  CoreHndl<CoreModh> modh_;
  std::unique_ptr<CoreDlan> dlan_;
  std::unique_ptr<CoreMhst> host_;
};
