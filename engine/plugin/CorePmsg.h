#pragma once
// CorePmsg: the numbered messages the editor and the effect exchange
// through the effect's message interface (CorePpwr), and the records they
// carry. Every record is little-endian with the layout asserted below; the
// editor builds them on its stack and hands them over by value.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/CorePpwr.h"

static_assert(std::endian::native == std::endian::little, "message records are little-endian in memory");

class CorePmsg {
 public:
  // Message numbers.
  static constexpr int32_t kParam = 100000;      // parameter record of n (0..127): 100000 + n
  static constexpr int32_t kParams = 128;
  static constexpr int32_t kEvent = 100100;      // 48-byte panel event (set)
  static constexpr int32_t kMouse = 100101;      // 12-byte mouse record (set)
  static constexpr int32_t kState = 100102;      // 2640-byte refresh block (notify, get)
  static constexpr int32_t kBusy = 100103;       // 1 byte: editor open (1) or closed (0)
  static constexpr int32_t kMeters = 100104;     // one double per display cell (get)
  static constexpr int32_t kFlag = 100105;       // 1 byte: keyboard hook on or off
  static constexpr int32_t kNote = 100106;       // the effect asks the editor to close
  static constexpr int32_t kPair = 100107;       // 8-byte slider announcement (set)
  static constexpr int32_t kLoaded = 100108;     // lamp bitmaps changed (notify)
  static constexpr int32_t kMenuHead = 100200;   // 20-byte head of popup menu n: 100200 + n
  static constexpr int32_t kMenuItems = 100300;  // item records of menu n: 100300 + n
  static constexpr int32_t kMenuText = 100400;   // the chosen item of menu n: 100400 + n
  static constexpr int32_t kMenus = 100;

  // Record sizes.
  static constexpr int32_t kParamSize = 32;
  static constexpr int32_t kEventSize = 48;
  static constexpr int32_t kMouseSize = 12;
  static constexpr int32_t kStateSize = 2640;
  static constexpr int32_t kPairSize = 8;
  static constexpr int32_t kHeadSize = 20;
  static constexpr int32_t kItemSize = 132;

  // Result of a send without an interface.
  static constexpr int32_t kNoInterface = 13;

  // send: setms(id, 0, 0, record, size) on the interface; 13 without one.
  static int32_t send(CorePpwr* to, int32_t id, const void* rec, int32_t size) {
    return to == nullptr ? kNoInterface : to->setms(id, 0, 0, rec, size);
  }
  // get: getms with the buffer's capacity, so a value that does not fit is
  // refused and the buffer left as it was; `size` (may be null) receives
  // the value's size. 13 without an interface.
  static int32_t get(CorePpwr* from, int32_t id, void* buf, int32_t cap, int32_t* size = nullptr) {
    if (from == nullptr) return kNoInterface;
    int32_t n = cap;
    const int32_t r = from->getms(id, 0, 0, buf, &n);
    if (size != nullptr) *size = n;
    return r;
  }
  // steps: a wheel distance truncated toward zero; 0 when it is not finite
  // or out of the 32-bit range.
  static int32_t steps(double distance) {
    if (!std::isfinite(distance) || std::fabs(distance) >= 2147483648.0) return 0;
    return static_cast<int32_t>(distance);
  }
};

// CorePprc: parameter record: the 32 bytes of message 100000 + n.
struct CorePprc {
  uint8_t automated = 0;   // the host automates the parameter (read only)
  uint8_t touch = 0;       // request: record n as the touched control
  uint8_t setvalue = 0;    // request: set the value at 8
  uint8_t unused1[5] = {};
  double value = 0.0;
  uint8_t setnorm = 0;     // request: set the normalised value at 24
  uint8_t unused2[7] = {};
  double norm = 0.0;
};
static_assert(sizeof(CorePprc) == CorePmsg::kParamSize && offsetof(CorePprc, value) == 8 &&
                  offsetof(CorePprc, setnorm) == 16 && offsetof(CorePprc, norm) == 24,
              "parameter record layout");

// CorePmrc: mouse record of message 100101: pointer in frame coordinates,
// truncated toward zero, and whether the left button alone is held.
struct CorePmrc {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t left = 0;
  uint8_t unused[3] = {};
};
static_assert(sizeof(CorePmrc) == CorePmsg::kMouseSize && offsetof(CorePmrc, left) == 8, "mouse record layout");

// CorePsan: slider announcement of message 100107: the slider's number and
// its reported travel.
struct CorePsan {
  int16_t slider = 0;
  uint8_t unused[2] = {};
  int32_t travel = 0;
};
static_assert(sizeof(CorePsan) == CorePmsg::kPairSize && offsetof(CorePsan, travel) == 4,
              "slider announcement layout");

// CoreEvrc: the panel event of message 100100, which is the display event
// queue's 48-byte record. Each maker fills one kind; the sub-key is always
// -1 and every byte a kind does not name is zero.
class CoreEvrc {
 public:
  // Kinds.
  static constexpr int16_t kClick = 0;   // click on a display cell
  static constexpr int16_t kKey = 1;     // key of the keyboard hook
  static constexpr int16_t kHot = 2;     // hot area (0) or lamp B button (1)
  static constexpr int16_t kWheel = 3;   // wheel steps
  static constexpr int16_t kItem = 4;    // set-up item or slider value
  static constexpr int16_t kExtra = 5;   // one of the two extra buttons
  static constexpr int16_t kSlope = 6;   // set-up item with a slope mix
  static constexpr int16_t kText = 7;    // text entry ended

  // Values of byte 8 of kind 2.
  static constexpr uint8_t kFromHotArea = 0;
  static constexpr uint8_t kFromLampB = 1;

  // click: display cell column and row, pointer x and y.
  static EvtqRec click(int32_t col, int32_t row, int32_t x, int32_t y) {
    EvtqRec r = head(kClick);
    i32(r, 8, col);
    i32(r, 12, row);
    i32(r, 16, x);
    i32(r, 20, y);
    return r;
  }
  // key: a character or navigation key code.
  static EvtqRec key(uint8_t code) {
    EvtqRec r = head(kKey);
    u8(r, 8, code);
    return r;
  }
  // hot: the hot area's click (kFromHotArea) or the lamp B button (kFromLampB).
  static EvtqRec hot(uint8_t from) {
    EvtqRec r = head(kHot);
    u8(r, 8, from);
    return r;
  }
  // wheel: wheel steps.
  static EvtqRec wheel(int32_t steps) {
    EvtqRec r = head(kWheel);
    i32(r, 8, steps);
    return r;
  }
  // lampitem: kind 4 from a set-up item read from the set-up LEDs.
  static EvtqRec lampitem(int32_t sequence, uint8_t flagA, uint8_t flagB) {
    EvtqRec r = head(kItem);
    i32(r, 8, -1);
    i32(r, 12, -1);
    i32(r, 16, sequence);
    i32(r, 28, -1);
    flags(r, flagA, 1, flagB, 0);
    return r;
  }
  // setupitem: kind 4 from a set-up item without a slope mix.
  static EvtqRec setupitem(int32_t sequence, int32_t pageIndex, int16_t userPreset, int16_t presetAction,
                           int32_t enableRouting, int32_t enableMix, uint8_t flagA, uint8_t flagB) {
    EvtqRec r = head(kItem);
    i32(r, 8, sequence);
    i32(r, 12, pageIndex);
    i16(r, 20, userPreset);
    i16(r, 22, presetAction);
    i32(r, 24, enableRouting);
    i32(r, 28, enableMix);
    flags(r, flagA, 1, flagB, 0);
    return r;
  }
  // slidervalue: kind 4 from a slider's value.
  static EvtqRec slidervalue(int32_t valueIndex, int32_t pageIndex, uint8_t flagA, uint8_t flagB) {
    EvtqRec r = head(kItem);
    i32(r, 8, valueIndex);
    i32(r, 12, pageIndex);
    i32(r, 28, -1);
    flags(r, flagA, 0, flagB, 1);
    return r;
  }
  // extra: which of the two extra buttons (0 or 1).
  static EvtqRec extra(int32_t which) {
    EvtqRec r = head(kExtra);
    i32(r, 8, which);
    i32(r, 12, -1);
    return r;
  }
  // slope: a set-up item with a slope mix.
  static EvtqRec slope(int32_t item, int16_t mix, double value) {
    EvtqRec r = head(kSlope);
    i32(r, 16, item);
    i16(r, 22, mix);
    i32(r, 28, -1);
    put(r, 40, &value, sizeof value);
    return r;
  }
  // text: a text entry's typed value; `ratio` when it was written with "/".
  static EvtqRec text(int32_t index, bool ratio, double value) {
    EvtqRec r = head(kText);
    i32(r, 8, index);
    i32(r, 12, ratio ? 1 : 0);
    put(r, 16, &value, sizeof value);
    return r;
  }

 private:
  static EvtqRec head(int16_t kind) {
    EvtqRec r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.kind = kind;
    r.sub = -1;
    return r;
  }
  static void put(EvtqRec& r, std::size_t at, const void* v, std::size_t n) {
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + at, v, n);
  }
  static void i32(EvtqRec& r, std::size_t at, int32_t v) { put(r, at, &v, sizeof v); }
  static void i16(EvtqRec& r, std::size_t at, int16_t v) { put(r, at, &v, sizeof v); }
  static void u8(EvtqRec& r, std::size_t at, uint8_t v) { put(r, at, &v, 1); }
  static void flags(EvtqRec& r, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t f[4] = {a, b, c, d};
    put(r, 32, f, sizeof f);
  }
};
static_assert(sizeof(EvtqRec) == CorePmsg::kEventSize && offsetof(EvtqRec, sub) == 4 &&
                  offsetof(EvtqRec, value) == 8,
              "panel event layout");
