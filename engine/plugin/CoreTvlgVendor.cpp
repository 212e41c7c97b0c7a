// The effect's vendor-specific requests: the private protocol the wrapper
// plug-ins speak through dispatcher opcode 50. Every request answers 0;
// results travel through ptr.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/plugin/CoreTvlg.h"
#include "engine/core/PrcsCodes.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

constexpr int16_t kVendorAll = -1;  // instance selector: all instances

// puttext: copies `t` with its NUL into `out` when it fits `cap` bytes,
// else writes the empty text and logs the refusal.
void puttext(char* out, const CoreStrg& t, std::size_t cap, const char* what) {
  if (out == nullptr) return;
  const std::size_t n = std::strlen(t.text());
  if (n + 1 <= cap) {
    std::memcpy(out, t.text(), n + 1);
    return;
  }
  out[0] = '\0';
  logmsg(CoreStrg((std::string("CoreTvlg vendor request: ") + what + " text too long, "
                   + std::to_string(n) + " characters").c_str()),
         0, 3);
}

}  // namespace

VstIntPtr CoreTvlg::vendorSpecific(int32_t index, VstIntPtr value, void* ptr, float opt) {
  if (static_cast<uint32_t>(index) > static_cast<uint32_t>(vst::vsQueued)) return 0;
  try {
    switch (index) {
      case vst::vsAttach:
      case vst::vsAttachFlagged: {
        // Re-opening races with rate changes and resume unless it holds the
        // open/close lock, as they do.
        CoreLock guard(oclock_);
        bndhd(static_cast<CoreCapi*>(ptr), index == vst::vsAttachFlagged ? 1 : 0);
        return 0;
      }
      case vst::vsReloadProgram: {
        CoreStrg t;
        {
          CoreLock guard(oclock_);
          if (disabled()) return 0;
          CoreCidx ix{0, -1};
          t = engine_->getbs(prcscode::txt::kPresetChunk, &ix, kVendorAll);
        }
        std::string bytes(t.text());
        setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        return 0;
      }
      case vst::vsParamDefault: {
        float* out = static_cast<float*>(ptr);
        if (out != nullptr) *out = -2.0f;
        if (out == nullptr || value >= 128) return 0;
        CoreLock guard(oclock_);
        if (disabled()) return 0;
        const CorePmen* e = own(static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value));
        if (e != nullptr && e->ownname) *out = static_cast<float>(e->value);
        return 0;
      }
      case vst::vsLatency: {
        int32_t* out = static_cast<int32_t*>(ptr);
        CoreLock guard(oclock_);
        if (disabled()) {
          if (out != nullptr) *out = 0;
          return 0;
        }
        int32_t l = engine_->getbl(prcscode::i32::kHostLatencyStoredAligned, nullptr, kVendorAll);
        if (l < 1) l = 0;
        setInitialDelay(l);
        latency_.store(l, std::memory_order_release);
        if (out != nullptr) *out = l;
        return 0;
      }
      case vst::vsSetOptValue:
        // A NaN counts as a tempo given.
        setTempo(opt != 0.0f, static_cast<double>(opt));
        return 0;
      case vst::vsPresetFolder:
      case vst::vsVersionText: {
        char* out = static_cast<char*>(ptr);
        if (out == nullptr) return 0;
        out[0] = '\0';
        CoreLock guard(oclock_);
        if (disabled()) return 0;
        if (index == vst::vsPresetFolder)
          puttext(out, engine_->getbs(prcscode::txt::kPresetFolder, nullptr, kVendorAll), 256, "preset folder");
        else
          puttext(out, engine_->getbs(prcscode::txt::kEngineVersion, nullptr, kVendorAll), 32, "version");
        return 0;
      }
      case vst::vsStateBypassGet: {
        int32_t* out = static_cast<int32_t*>(ptr);
        if (out == nullptr) return 0;
        *out = 0;
        CoreLock guard(oclock_);
        if (disabled()) return 0;
        CoreCidx all{-1, -1};
        const int32_t i = engine_->getbi(prcscode::int_::kRate, &all, kVendorAll);
        CoreCidx ix{i, -1};
        *out = engine_->getbi(prcscode::int_::kMonitorHold, &ix, kVendorAll);
        return 0;
      }
      case vst::vsStateBypassSet: {
        CoreLock guard(oclock_);
        if (disabled()) return 0;
        CoreCidx all{-1, -1};
        engine_->setbi(prcscode::int_::kStateBypass, static_cast<int32_t>(value), &all, kVendorAll);
        return 0;
      }
      case vst::vsQueued: {
        // Whether host requests are still queued or loading (1) or all
        // have taken over (0): a state read no longer tells, as it never
        // waits for them.
        int32_t* out = static_cast<int32_t*>(ptr);
        if (out != nullptr) *out = !disabled() && hq_ && hq_->busy() ? 1 : 0;
        return 0;
      }
      default:
        return 0;
    }
  } catch (...) {
    fault("vendorSpecific");
  }
  return 0;
}
