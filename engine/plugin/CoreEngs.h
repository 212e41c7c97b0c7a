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
  // setbv: command 327 first sets bool 258 on every instance without the
  // lock; 351 and 352 are forwarded only; then the body under a slot.
  void setbv(int32_t code, CoreCidx* ix, int16_t sel);
  // rblst: the program-list rebuild after a state restore.
  void rblst();

  CoreRwlk& lock() noexcept { return lock_; }

 private:
  CoreRwlk lock_;
};
