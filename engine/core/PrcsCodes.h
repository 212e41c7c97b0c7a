#pragma once
// PrcsCodes: the numbered setting codes of an engine instance, one namespace
// per typed switch. A code means nothing without its switch: double code 14
// and bool code 14 are unrelated settings.
#include <cstdint>

namespace prcscode {

// ---- Double settings (getbd / setbd)
namespace dbl {
}  // namespace dbl

// ---- Bool settings (getbb / setbb)
namespace bln {
}  // namespace bln

// ---- 32-bit settings (getbl / setbl)
namespace i32 {
}  // namespace i32

// ---- 16-bit settings (getbh / setbh)
namespace i16 {
}  // namespace i16

// ---- Int settings (getbi / setbi)
namespace int_ {
constexpr int32_t kRate = 44;            // sample rate
constexpr int32_t kGuiUpdate = 66;       // set: GUI update request
constexpr int32_t kSlot = 67;            // current (or requested) program slot
constexpr int32_t kWorkBuffer = 69;      // WORKBUFFER
constexpr int32_t kHostBlock = 84;       // host block size
constexpr int32_t kPoolAlloc = 85;       // bytes allocated from the instance's pool
constexpr int32_t kPoolPeak = 86;        // peak bytes allocated
constexpr int32_t kBootStep = 145;       // boot step counter
constexpr int32_t kMeasure = 166;        // scaled measurement 0 or 1 (index)
constexpr int32_t kStep = 178;           // set: control step := 1 / value (index)
constexpr int32_t kMidiStatus = 182;     // selected MIDI learn slot: status,
constexpr int32_t kMidiCtrl = 183;       // controller number,
constexpr int32_t kMidiChan = 184;       // channel,
constexpr int32_t kMidiValue = 185;      // value
constexpr int32_t kMidiEvent = 186;      // set: MIDI event in (index offset, sub channel)
constexpr int32_t kValue239 = 239;
constexpr int32_t kShrpAlloc = 257;      // bytes allocated from the shared resource pool
constexpr int32_t kKeyItem = 287;        // set: memory-preset key index item (index weight, sub level)
constexpr int32_t kHostBuffer = 294;     // HOSTBUFFER
constexpr int32_t kBaseBlock = 295;      // base block size
constexpr int32_t kValue297 = 297;
constexpr int32_t kGuiRefresh = 299;     // slot when the program forces a GUI refresh
constexpr int32_t kValue313 = 313;
constexpr int32_t kPresets = 316;        // memory preset count
constexpr int32_t kDefaultMod = 331;
constexpr int32_t kZoomMod = 332;
constexpr int32_t kBootState = 383;      // -2 while boot is pending
constexpr int32_t kRacks = 384;
constexpr int32_t kPid = 391;
constexpr int32_t kFirstChannel = 400;
constexpr int32_t kLastChannel = 401;
constexpr int32_t kAqPeriod = 424;
constexpr int32_t kAqTime = 425;
constexpr int32_t kDlThreshold = 428;
constexpr int32_t kDlWindow = 429;
constexpr int32_t kValue480 = 480;
constexpr int32_t kChunkType = 478;
constexpr int32_t kDiscPeriod = 485;
constexpr int32_t kDiscReplication = 486;
constexpr int32_t kPresetsMenu = 506;
constexpr int32_t kRateConvType = 529;
constexpr int32_t kBpmFactor = 576;
constexpr int32_t kTrueBypassWw = 581;
constexpr int32_t kSliderMode = 586;
constexpr int32_t kValue589 = 589;
constexpr int32_t kRefreshNumeric = 596;
constexpr int32_t kEvfCounter = 606;     // EVF sample counter (index)
constexpr int32_t kEvfFeed = 607;        // set: EVF fed up to a sample count (index)
constexpr int32_t kSync = 608;           // set: sync cell
constexpr int32_t kEvfCounter2 = 609;    // EVF second counter (index)
constexpr int32_t kEvfCounter3 = 610;    // EVF third counter (index)
constexpr int32_t kEvfPad = 611;         // set: EVF fed exactly a sample count (index)
}  // namespace int_

}  // namespace prcscode
