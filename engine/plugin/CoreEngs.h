#pragma once
// CoreEngs: the engine object's middle layer: the engine lock (16 reader
// slots and a writer gate) and the locked forms of the engine-level calls.
// A reader holds its slot for the whole call, instance work included; reads
// nest per thread. Only the program-list rebuild takes the writer side.
#include "engine/plugin/CoreEngb.h"
#include "engine/runtime/CoreRwlk.h"

class CoreEngs : public CoreEngb {
 public:
  explicit CoreEngs(EngInit init) : CoreEngb(std::move(init)) {}

  // RdSlot: one reader slot for a scope (released when an exception passes).
  class RdSlot {
   public:
    explicit RdSlot(CoreRwlk& lock) noexcept : lock_(lock) { lock_.rdlck(); }
    ~RdSlot() { lock_.rdunl(); }
    RdSlot(const RdSlot&) = delete;
    RdSlot& operator=(const RdSlot&) = delete;

   private:
    CoreRwlk& lock_;
  };
  // WrSide: the writer side for a scope.
  class WrSide {
   public:
    explicit WrSide(CoreRwlk& lock) noexcept : lock_(lock) { lock_.wrlck(); }
    ~WrSide() { lock_.wrunl(); }
    WrSide(const WrSide&) = delete;
    WrSide& operator=(const WrSide&) = delete;

   private:
    CoreRwlk& lock_;
  };

  bool getbb(int32_t code, CoreCidx* ix, int16_t sel);
  void setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel);
  int32_t getbl(int32_t code, CoreCidx* ix, int16_t sel);
  CoreStrg getbs(int32_t code, CoreCidx* ix, int16_t sel);
  void setbs(int32_t code, const CoreStrg& text, CoreCidx* ix, int16_t sel);
  // setbv: commands 327 (bool 258 on every instance), 351 (pldef) and 352
  // (rinst) first run their step without the lock; then the body under a
  // slot.
  void setbv(int32_t code, CoreCidx* ix, int16_t sel);
  // xybuf: XY-scope buffer `buf` of the program of the instance at exactly
  // `inst`, shared; empty when there is no such instance, program or buffer.
  CoreHndl<CoreXy_b> xybuf(int32_t inst, int16_t buf);
  // rblst: the program-list rebuild after a state restore.
  void rblst();
  // lastsel: the last instance's list index, read under a reader slot so a
  // rebuild another thread is swapping in is never seen half registered.
  int16_t lastsel();

  // getck: the state document of all instances under a reader slot (see
  // CoreEngb::getck).
  int32_t getck(CoreStrg& out, uint8_t option, int32_t popup);
  // setck: restores a state text of `length` bytes: when it names a plug-in
  // host among several instances (and `inside` is false, as for every caller
  // but the re-instantiation), the host is restored first and the instances
  // are rebuilt from its definition; then every instance gets its part; then
  // the program-list rebuild.
  void setck(const CoreStrg& text, int32_t length, uint8_t value, bool inside);
  // ckchk: under a reader slot, the quick look of the instance that would
  // take the whole text (the first); true without instances.
  bool ckchk(const CoreStrg& text, int32_t length);
  // pldef: command 351: with more than one instance, captures the state of
  // all instances into the plug-in host as its inception (text 353).
  void pldef();
  // rinst: command 352: rebuilds the instance list from the plug-in host's
  // definition (the host stays last) and restores the new instances from its
  // inception; without a host, an engine of several instances keeps its
  // last instance only. A definition file outside the host library's preset
  // folders is refused (bool 309 cleared, logged). An exception before the
  // swap drops the new instances and restores the host's number.
  void rinst();

  // inctake: removes the plug-in host's inception (SETUP/SETUPn/SETUP/
  // KAVROPLUGIN/KAVROINCEPTION, n = SETUP/KAVROPLUGIN) from a state document
  // of all instances; true when it was there.
  static bool inctake(CoreXml_& doc, int32_t& n);
  // incmove: the plug-in host's new state `fresh` from a state document of
  // all instances `doc`: the host's own SETUPn subtree (taken out of `doc`)
  // with a copy of the document's SETUP (its old inception dropped) under
  // SETUP/KAVROPLUGIN/KAVROINCEPTION; `n` the host's number. False (n -1)
  // when the document names no plug-in host with a KAVROPLUGIN of its own.
  static bool incmove(CoreXml_& doc, CoreXml_& fresh, int32_t& n);

  CoreRwlk& lock() noexcept { return lock_; }

 private:
  CoreRwlk lock_;
};
