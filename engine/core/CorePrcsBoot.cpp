// The staged boot of an engine instance: twelve stages (0 to 11) run one per
// call or all at once, each in standby, each leaving a result line. Stages 2
// (master configuration), 3 (program library) and 8 (program 0) can fail;
// a failure stops the boot for the instance's life.
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/core/CorePrcs.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

namespace {

namespace fs = std::filesystem;

constexpr int16_t kStages = 12;
// The stages with a task of their own (the last two only start the engine).
namespace boot {
constexpr int16_t kLoader = 0;          // the loader's version line
constexpr int16_t kDebugLevel = 1;      // the debug level line
constexpr int16_t kMaster = 2;          // the master configuration (can fail)
constexpr int16_t kLibrary = 3;         // the program library (can fail)
constexpr int16_t kProgramManager = 4;  // the program rate
constexpr int16_t kCpuFeatures = 5;     // the SSE2 line
constexpr int16_t kConvolver = 6;       // the kernel players
constexpr int16_t kGraphics = 7;        // the meters
constexpr int16_t kProgram0 = 8;        // program 0 (can fail)
constexpr int16_t kSettings = 9;        // the configuration brought up to date
}  // namespace boot
constexpr int32_t kKernelSlots = 27;
constexpr int32_t kFallbackSlot = 20;

// fwd: the text with every "\" turned into "/".
CoreStrg fwd(const CoreStrg& t) {
  std::string s(t.text());
  for (char& ch : s)
    if (ch == '\\') ch = '/';
  return CoreStrg(s.c_str());
}

CoreStrg num(int32_t v) { return CoreStrg(static_cast<int>(v)); }

// dspfrom: the DSP buffer a host block size asks for: the smallest power of
// two at least the block and above 1, within 512..8192; 512 for none.
int32_t dspfrom(int32_t block) {
  if (block <= 0) return 512;
  int32_t n = 2;
  while (n < block && n < 8192) n *= 2;
  return n < 512 ? 512 : n;
}

}  // namespace

bool CorePrcs::boots(bool all, int32_t& stage, CoreStrg& text, uint8_t& first, uint8_t& last) {
  if (failed_) return false;
  CoreLock hold(bootlock.get());
  text = CoreStrg("");
  last = 1;
  while (bootnext < kStages && bootfail == 0) {
    smpby(true, 0, true);
    const int16_t s = bootnext;
    stage = s;
    first = s == 0 ? 1 : 0;
    last = s >= 11 ? 1 : 0;
    logmsg(CoreStrg("CorePrcs (") + num(instance) + CoreStrg(") boots:") + num(s), 7, 3);
    text = CoreStrg("");
    switch (s) {
      case boot::kLoader: text = CoreStrg("BRENNOR LOADER ver 1.4.908"); break;
      case boot::kDebugLevel: text = CoreStrg("DEBUG level: ") + num(cfg.DL4); break;
      case boot::kMaster:
        if (cfg.cfgRead != 0) {
          text = CoreStrg("MASTER Ok (") + cfg.file.lower() + CoreStrg(")");
        } else {
          bootfail = 1;
          text = CoreStrg("MASTER Ko: master descriptor not found (") + fwd(cfg.path) + CoreStrg(")");
        }
        break;
      case boot::kLibrary: {
        const CoreStrg data = cfg.DATAPATH;
        const CoreStrg cache = cfg.CACHESUBPATH;
        // The installer's overlay invalidates the header caches: regular
        // files directly in a confined, non-empty cache folder go.
        if (cfg.overlayMerged != 0 && cache.size() > 0 && CoreFsys::confined(cache)) {
          std::error_code ec;
          for (const auto& e : fs::directory_iterator(fs::path((data + cache).text()), ec)) {
            std::error_code e2;
            if (e.is_regular_file(e2) && !e.is_symlink(e2)) fs::remove(e.path(), e2);
          }
        }
        try {
          if (plib.valid()) plib->prep2();
        } catch (...) {
          logerr(CoreStrg("boots: second-level list failed"), 2);
        }
        bool ok = false;
        try {
          ok = plib.valid() && plib->ldbnk(cfg.SETUPROMNAME, 0, 1, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ,
                                           cfg.LAZYLOADING, 1, CoreStrg("0"));
        } catch (...) {
          ok = false;
        }
        if (!ok) {
          bootfail = 1;
          text = CoreStrg("ROM MEMORY Ko: rom descriptor not found (") + fwd(data + CoreStrg("/") + cfg.SETUPROMNAME) +
                 CoreStrg(")");
        } else {
          text = CoreStrg("ROM MEMORY Ok (") + cfg.SETUPROMNAME.lower() + CoreStrg(")");
        }
        if (ok && cfg.SCANBOOT != 0) {
          try {
            const bool frozen = cfg.FROZENBOOT != 0;
            plib->scan(frozen ? 0 : 1);
            plib->ldbnk(CoreStrg(frozen ? "~scanboot.xml" : "0"), 2, 1, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, 0, 1,
                        CoreStrg("0"));
          } catch (...) {
            logerr(CoreStrg("boots: library scan failed"), 2);
          }
        }
        // The copy a reload after a rate change takes its slots from.
        if (cfg.DYNAMICRATECONVERSION != 0 && plib.valid()) ratelib = plib->rccpy();
        break;
      }
      case boot::kProgramManager:
        setrl(cfg.PROGRAMRATE);
        text = CoreStrg("PROGRAM MANAGER Ok ");
        break;
      case boot::kCpuFeatures:
        text = CoreStrg(asmbridge_issm2() != 0 ? "SSE2 supported " : "SSE2 not supported ");
        break;
      case boot::kConvolver: {
        CoreKply* p0 = units.empty() ? nullptr : units[0].player();
        const int32_t want = cfg.OFREQD;
        if (want < 0 || want >= kKernelSlots || (p0 != nullptr && !p0->usabl(want, false))) cfg.OFREQD = kFallbackSlot;
        if (p0 != nullptr) engdesc = p0->description();
        {
          CoreLock a(proclock.get()), b(donelock.get());
          for (auto& u : units)
            if (CoreKply* pl = u.player()) {
              pl->setalt(static_cast<int16_t>(cfg.OFREQD));
              pl->setal(cfg.OFREQD, -1, 0, 0, 0, 0, 0, 0, 0, false, false, 0, 0, 0, 0);
            }
        }
        if (cfg.otimedAbsent != 0) diagn();
        text = CoreStrg("CONVOLVER ENGINE Ok ");
        break;
      }
      case boot::kGraphics:
        mtrst(static_cast<int16_t>(cfg.METERTYPE), true);
        meteron = cfg.METERTYPE >= 0 ? 1 : 0;
        text = CoreStrg("GRAPHICS Ok ");
        break;
      case boot::kProgram0: {
        const CoreStrg t = plib.valid() ? plib->gettx(0, false) : CoreStrg("0");
        const bool loaded = t.size() > 0 && t != CoreStrg("0") && loadp(0, false, false, false, false);
        if (!loaded) {
          bootfail = 1;
          outmute.store(1);
          break;
        }
        curslot = 0;
        const int32_t sp = plib->start();
        if (sp >= 0) {
          // The rate fields are read and written under the rate lock: the
          // GUI update and light chunks reach them from other threads.
          // A rate the host gave rules over the one recorded at creation or
          // answered to a rate query since: a display booting by itself
          // must not take the engine back to an older rate.
          bool moved = false;
          int32_t rate = 0;
          {
            CoreLock r(ratelock);
            const int32_t host = hostrate.load();
            rate = host > 0 ? host : initrate;
            moved = samplerate != rate;
            if (moved) samplerate = rate;
          }
          if (moved) {
            if (prog.valid()) prog->srate(rate);
            setrl(audio_.effrate() > 0 ? audio_.effrate() : cfg.PROGRAMRATE);
            logmsg(CoreStrg("boots *rate:") + num(rate), 0, 3);
          }
          selpr(sp, false, false, false, false, true);
        }
        text = CoreStrg("PROGRAM #0 Ok (") + plib->name(curslot).lower() + CoreStrg(")");
        break;
      }
      case boot::kSettings: {
        const bool nofast = cfg.fastbootAbsent != 0, notimed = cfg.otimedAbsent != 0;
        const bool overlay = cfg.overlayMerged != 0, nodsp = cfg.dspbufferAbsent != 0;
        if (nofast) cfg.FASTBOOT = 1;
        if (nodsp) {
          cfg.DSPBUFFER = dspfrom(hostblock);
          sizes.rawDsp = cfg.DSPBUFFER;
        }
        if (overlay && cfg.overlay.size() > 0 && !plat::removeFile(cfg.overlay.text()))
          logmsg(CoreStrg("boots: overlay not deleted: ") + cfg.overlay, 0, 2);
        if ((nofast || notimed || overlay || nodsp) && !svcfg())
          logmsg(CoreStrg("boots: configuration not written: ") + cfg.path, 0, 2);
        text = CoreStrg("SETTINGS Ok ");
        break;
      }
      default:
        startrate = samplerate;
        bootcell->store(0);
        smpby(false, 0, true);
        text = CoreStrg("STARTING...");
        break;
    }
    ++bootnext;
    if (!all || bootfail != 0) break;
  }
  return bootfail == 0;
}

bool CorePrcs::rboot() {
  if (failed_ || !bootcell.valid() || bootcell->value() == 0) return false;
  int32_t stage = 0;
  CoreStrg text("");
  uint8_t first = 0, last = 0;
  boots(true, stage, text, first, last);
  return bootcell->value() != 0;
}
