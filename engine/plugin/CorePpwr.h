#pragma once
// CorePpwr: the editor message interface of the effect, its second base.
// The editor, the display interface and the controller read and write
// numbered values of fixed sizes through it, and listeners registered at it
// are told when a published value changes. The base serves no message; the
// effect overrides the value operations.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/plugin/CoreLevt.h"
#include "engine/plugin/CoreLque.h"
#include "engine/plugin/CoreLreg.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/LockRank.h"

class CorePpwr {
 public:
  // Message results.
  static constexpr int32_t kDone = 0;
  static constexpr int32_t kRefused = 11;   // id not served, flag not 0, bad size
  static constexpr int32_t kDisabled = 12;  // the effect is closed

  CorePpwr() = default;
  virtual ~CorePpwr() = default;
  CorePpwr(const CorePpwr&) = delete;
  CorePpwr& operator=(const CorePpwr&) = delete;

  // setms: `setmv` under the interface lock.
  virtual int32_t setms(int32_t id, int32_t flag, int32_t reserved, const void* data, int32_t size);
  // getms: under the interface lock, the size by `getmz` and, when that
  // answered 0 and `out` is given, the value by `getmv`. With `out` given,
  // `size` carries the buffer's capacity in: a value larger than that (or a
  // null `size`) is refused (11) and nothing is copied. The value's size is
  // written back in every case (0 when `getmz` failed).
  virtual int32_t getms(int32_t id, int32_t flag, int32_t reserved, void* out, int32_t* size);
  // getmv: copies the value into `out`, refusing (11) a value larger than
  // `cap` bytes as it stands when it is copied.
  virtual int32_t getmv(int32_t id, int32_t flag, int32_t reserved, void* out, int32_t cap);
  virtual int32_t setmv(int32_t id, int32_t flag, int32_t reserved, const void* data, int32_t size);
  virtual int32_t getmz(int32_t id, int32_t flag, int32_t reserved, int32_t* size, uint8_t* scratch);
  virtual float ifver() { return 10.0f; }
  // autom: host automation of a slot.
  virtual void autom(int32_t /*slot*/, float /*value*/) {}
  // gestr: gesture: a user's edit of a slot begins or ends (the host's
  // begin and end of an edit).
  virtual void gestr(int32_t /*slot*/, bool /*begin*/) {}
  // notfy: queues a 0.0 event to every notification link keyed `key`.
  virtual void notfy(int32_t key);
  // lnkpost: posts a value of host slot `slot`: `autom` first, then one event
  // carrying `context` and the value to every parameter link keyed `slot`.
  void lnkpost(uint64_t context, int32_t slot, float value);
  virtual double getsr() { return 0.0; }

  // regln: adds a registration (a notification link for kind 3, else a
  // parameter link).
  void regln(const CoreLreg& reg);
  // rmlsn: removes every registration of `listener` from both lists.
  void rmlsn(CoreLque* listener);
  // links: the registrations of a kind group (notification links when
  // `notes`), copied under the listener lock.
  std::vector<CoreLreg> links(bool notes);

 private:
  CoreSema lsnlock_;
  CoreSema iflock_{LockRank::effectInterface};
  std::vector<std::unique_ptr<CoreLreg>> params_;
  std::vector<std::unique_ptr<CoreLreg>> notes_;
};
