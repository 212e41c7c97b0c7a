// The 32-bit and 16-bit switch pairs of an engine instance.
#include <algorithm>

#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"

namespace pf = prcsframe;
namespace lc = prcscode::i32;
namespace hc = prcscode::i16;

namespace {

// The 16-bit get codes that answer one configuration value.
struct CfgWord {
  int32_t code;
  // A member pointer names the field, not an instance, so one constant table serves every engine
  // instance. A field listed here has to be an int16_t.
  int16_t PrcsConfig::*word;
};
// getbh scans these rows before its switch, so a code listed here never reaches a case there.
constexpr CfgWord kCfgWords[] = {
    {hc::kMenuWidth, &PrcsConfig::FORCOLUMN},
    {hc::kSetups, &PrcsConfig::SETUPS},
    {hc::kKnobControl, &PrcsConfig::KNOBCONTROL},
    {hc::kExpansions, &PrcsConfig::EXPANSIONS},
    {hc::kAuxCount, &PrcsConfig::EXPANDEDAUXS},
    {hc::kRoutingChannels, &PrcsConfig::ROUTINGCHANNELS},
    {hc::kInputChannels, &PrcsConfig::INPUTCHANNELS},
    {hc::kCarbonChannels, &PrcsConfig::CARBONCHANNELS},
    {hc::kExpandedMixes, &PrcsConfig::EXPANDEDMIXES},
    {hc::kParallelVarsBatch, &PrcsConfig::DISABLEPARALLELVARSBATCH},
};

// evfword: the EVF module's 32-bit value of code 114, 115, 117 or 118.
int32_t* evfword(CorePrcs::EvfCodes& e, int32_t code) noexcept {
  // Returning the address lets getbl read and setbl write through one mapping. The default stands
  // for the fourth word, so a caller must have narrowed the code to these four first.
  switch (code) {
    case lc::kEvfWordA: return &e.worda;
    case lc::kEvfWordB: return &e.wordb;
    case lc::kEvfWordC: return &e.wordc;
    default: return &e.wordd;
  }
}

}  // namespace

// replan: the optimisation adjustment for slot `t` (it takes the
// optimisation lock around its ring change), then the kernel-player sharing
// plan; the caller holds both locks.
void CorePrcs::replan(int32_t t) noexcept {
  // A failed adjustment is only logged. The sharing plan below still runs, and the caller learns
  // of neither failure.
  if (!optad(static_cast<int16_t>(t))) logerr(CoreStrg("optimization adjustment incomplete"), 2);
  if (!plshr()) logerr(CoreStrg("kernel player sharing plan incomplete"), 2);
}

// Codes are answered in two stages. Those in the first switch need a booted instance; during boot
// they fall to the second switch, which has no case for them, and read 0. Codes in the second
// switch are also reached during boot, so each case there has to cope with a program that is not
// loaded yet.
int32_t CorePrcs::getbl(int32_t code, CoreCidx* ix) noexcept {
  if (failed()) return 0;
  return pf::guard("getbl", code, 0, [&]() -> int32_t {
    CoreProg* p = prog.get();
    if (!booting()) {
      switch (code) {
        case lc::kProgLookahead: return p != nullptr ? p->lookahead : 0;
        // A negative prograteval means no override is set. With PROGRAMRATE 4, a prograteval of -1
        // answers 4 and one of 8 answers 8; 0 counts as an override.
        case lc::kEffectiveRate: return prograteval >= 0 ? prograteval : cfg.PROGRAMRATE;
        case lc::kRateConversion: return cfg.RATECONVERSION;
        case lc::kVectorTotal: return p != nullptr ? p->veccount : 0;
        case lc::kVectorFileRate: return p != nullptr ? p->filerate : 0;
        case lc::kVectorRate: return p != nullptr ? p->vecrate : 0;
        default: break;
      }
    }
    switch (code) {
      case lc::kLongestLimit: {
        // Boot and standby answer 0 before the processing lock is touched, so such a query does
        // not wait for it.
        if (booting() || standbycell->value() != 0) return 0;
        CoreLock g(proclock.get());
        return elmax();
      }
      case lc::kElementLimit: {
        if (ix == nullptr) return 0;
        pf::Both both(*this);
        return ellng(ix->index, false);
      }
      case lc::kDelayCompensation:
        if (cfg.TRUEDUMMY != 0) return 0;
        // The sum of five parts, two configured and three held by the instance: 64 + 32 + 0 + 10 +
        // 0 answers 106. A true dummy reports 0 whatever they hold.
        return cfg.ADDDELAYCOMPENSATION + cfg.EXTDELAYCOMPENSATION + extlatency + delaycomp + syncexcess;
      case lc::kProgramRate: return cfg.PROGRAMRATE;
      case lc::kGuiRate: return cfg.GUIRATE;
      case lc::kForceOffset: return cfg.FORCEOFFSET;
      case lc::kDspBuffer: return cfg.DSPBUFFER;
      case lc::kTimeFreq: {
        const int32_t i = pf::pick(ix, 2);
        // Index 0 selects LTIMED and 1 selects LFREQD. Anything else reads 0, which a caller
        // cannot tell from a stored 0.
        return i == 0 ? cfg.LTIMED : i == 1 ? cfg.LFREQD : 0;
      }
      case lc::kDspBufferChoice: return dspbufchoice >= 0 ? dspbufchoice : cfg.DSPBUFFER;
      case lc::kGuiFeedbackRate: return cfg.GUIFEEDBACKRATE;
      case lc::kGuiFeedbackQuantized: return cfg.GUIFEEDBACKQUANTIZEDRATE;
      case lc::kTrueBypassFade:
        // Microseconds to samples, rounded down: 20000 at a rate of 48000 gives 960. The product
        // is taken in 64 bits because 50000 * 48000 already exceeds the 32-bit range.
        return cfg.TRUEBYPASSFADE >= 1
                   ? static_cast<int32_t>(static_cast<int64_t>(cfg.TRUEBYPASSFADE) * samplerate / 1000000)
                   : 0;
      case lc::kTrueBypassGrace: return cfg.TRUEBYPASSWWGRACE / 1000;
      case lc::kClockRate: return cfg.CLOCKRATE;
      case lc::kEvfWordA:
      case lc::kEvfWordB:
      case lc::kEvfWordC:
      case lc::kEvfWordD: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        return i < 0 ? 0 : *evfword(evfcodes[i], code);
      }
      case lc::kEnvTime: {
        // The stage starts at -1 so that a lookup which leaves it unset reads as 0 instead of
        // indexing the table.
        int32_t stage = -1;
        CoreHndl<CoreEnv_> e = pf::env(*this, ix, &stage);
        // This reads the settings in force, while setbl writes the edit copy, so a value just set
        // is not read back until the edit is applied.
        return e.valid() && stage >= 0 ? e->settings().times[stage] : 0;
      }
      case lc::kExtDelay:
        if (cfg.DYNAMICEXTDELAYCOMPENSATION == 0 || cfg.GHOST != 0) return -1;
        // The configured delay above its minimum, capped by extmark1: with 512, 128 and a mark of
        // 300 the result is min(384, 300) = 300. The -1 above marks the feature as off or the
        // instance as a ghost.
        return std::min(cfg.EXTDELAYCOMPENSATION - cfg.MINEXTDELAYCOMPENSATION, extmark1);
      default: return 0;
    }
  });
}

// Uses the same two stages as getbl: a code of the first switch that arrives during boot is
// dropped without effect, not kept for later. Unknown codes change nothing.
void CorePrcs::setbl(int32_t code, int32_t value, CoreCidx* ix) noexcept {
  if (failed()) return;
  pf::guard("setbl", code, 0, [&]() -> int {
    CoreProg* p = prog.get();
    if (!booting()) {
      switch (code) {
        case lc::kProgLookahead:
          if (p != nullptr) p->lookahead = value;
          return 0;
        case lc::kEffectiveRate: {
          pf::Both both(*this);
          setrt(value);
          // Only the override is stored here; cfg.PROGRAMRATE is not assigned, so the configured
          // rate stays apart from the one in effect.
          prograteval = value;
          return 0;
        }
        case lc::kRateConversion:
          // A negative value re-applies the stored conversion.
          if (value >= 0) cfg.RATECONVERSION = value;
          // Copied from the configuration, not from the argument, so -1 with a stored 2 hands 2 to
          // the current program.
          if (p != nullptr) p->rateconversion = cfg.RATECONVERSION;
          return 0;
        case lc::kTouchedControl: touchedctl = value; return 0;
        default: break;
      }
    }
    switch (code) {
      case lc::kProgramRate: {
        if (value == cfg.PROGRAMRATE) return 0;
        prograteflag.store(1);
        cfg.PROGRAMRATE = value;
        pf::Both both(*this);
        setrt(value);
        // The override follows the new configured rate; otherwise getbl would go on answering an
        // older one for the effective rate.
        prograteval = value;
        return 0;
      }
      case lc::kGuiRate: cfg.GUIRATE = value; return 0;
      case lc::kForceOffset: cfg.FORCEOFFSET = value; return 0;
      case lc::kTimeFreq: {
        const int32_t i = pf::pick(ix, 2);
        if (i == 0) cfg.LTIMED = value;
        if (i == 1) cfg.LFREQD = value;
        return 0;
      }
      case lc::kDspBufferChoice: dspbufchoice = value; return 0;
      case lc::kEvfWordA:
      case lc::kEvfWordB:
      case lc::kEvfWordC:
      case lc::kEvfWordD: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        if (i >= 0) *evfword(evfcodes[i], code) = value;
        return 0;
      }
      case lc::kEnvTime: {
        // Pending value of the edit copy, applied by the module's edit command.
        int32_t stage = -1;
        CoreHndl<CoreEnv_> e = pf::env(*this, ix, &stage);
        if (e.valid() && stage >= 0) e->edit.times[stage] = value;
        return 0;
      }
      case lc::kExtDelay:
        extmark2 = value;
        // The delay line gets the distance between the two marks: extmark1 300 and a value of 100
        // set 200. The mark itself is stored even for a ghost or without a delay line.
        if (cfg.GHOST == 0 && extdelay.valid()) extdelay->setdl(extmark1 - value);
        return 0;
      case lc::kClockAdvance: {
        // Moves the control clock without audio: one control step per
        // program period passed.
        if (standbycell->value() != 0 || p == nullptr || audio_.slowper() < 1) return 0;
        pf::Both both(*this);
        countdown -= value;
        // Repeats until the countdown is back at 1 or more, and the remainder carries into the
        // next call. With a period of 256, a countdown of 100 and a value of 600 it goes -500,
        // -244, 12, which makes two control steps.
        while (countdown < 1.0) {
          countdown += audio_.slowper();
          // A tempo of 0 means none is known, and the configured default stands in.
          p->ctlstp(0, audio_.slowper(), 1.0, tempo != 0.0 ? tempo : cfg.BPMDEFAULT, 0, 0);
        }
        return 0;
      }
      case lc::kInAlign: inalign = value; return 0;
      case lc::kOutAlign: outalign = value; return 0;
      default: return 0;
    }
  });
}

// Unlike getbl, nothing here is held back during boot, so cases that use the program check for
// null themselves.
int16_t CorePrcs::getbh(int32_t code, CoreCidx* ix) noexcept {
  if (failed()) return 0;
  return pf::guard("getbh", code, int16_t{0}, [&]() -> int16_t {
    CoreProg* p = prog.get();
    for (const CfgWord& w : kCfgWords)
      if (w.code == code) return cfg.*w.word;
    switch (code) {
      case hc::kFastBoot: return cfg.FASTBOOT != 0 ? 1 : 0;
      case hc::kRoutingNumber: return routing.result;
      // The routing cell's position: the configuration's ROW and COL, or
      // the cell a routing file matched (-1 when neither gives it).
      case hc::kGroupRow: return routing.ROW;
      case hc::kGroupColumn: return routing.COL;
      case hc::kProgramHdim: return p != nullptr ? p->hdim : int16_t{0};
      case hc::kFontColour: return cfg.FONTCOLOUR;
      case hc::kLoaderPriority: return cfg.LOADERPRIORITY;
      case hc::kHdimMax: return cfg.HDIMMAX;
      case hc::kExportQuality: return static_cast<int16_t>(cfg.EXPORTAUDIOQUALITY);
      case hc::kMeterType: return cfg.METERTYPE;
      case hc::kOtimed: return cfg.OTIMED;
      case hc::kOfreqd: return cfg.OFREQD;
      case hc::kHdim: return cfg.HDIM;
      case hc::kSelectedElement: return static_cast<int16_t>(selelem);
      // The smaller of the configured limit and the active elements: HDIM 8 with 5 active answers
      // 5.
      case hc::kElementsInUse: return static_cast<int16_t>(std::min<int32_t>(cfg.HDIM, activeelems));
      case hc::kDnmExpand:
      case hc::kDnmCurve: {
        const int32_t i = pf::pick(ix, CoreProg::kDnms);
        if (p == nullptr || i < 0) return 0;
        CoreHndl<CoreDnm_> d = p->getdnm(static_cast<int16_t>(i));
        if (!d.valid()) return 0;
        return code == hc::kDnmExpand ? d->expwd() : d->crvwd();
      }
      case hc::kCtlMode: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        return c.valid() ? c->getmd() : int16_t{0};
      }
      case hc::kLogLines: return tlog.valid() ? static_cast<int16_t>(tlog->capacity()) : int16_t{0};
      case hc::kInstanceNumber: return instancenumber;
      case hc::kOne: return 1;
      case hc::kTrueDummyType: return cfg.TRUEDUMMYTYPE;
      // Reading clears the value, in one atomic step, so one arming is reported to one reader.
      // Later reads give 0 until a trigger arms it again.
      case hc::kArmed: return armed.exchange(0);
      case hc::kTrigger: return trigger;
      // Shifted down by one, so a stored 0 reads as -1.
      case hc::kTrueBypass: return static_cast<int16_t>(cfg.TRUEBYPASS - 1);
      case hc::kEvfShort: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        return i < 0 ? int16_t{0} : evfcodes[i].shortvalue;
      }
      case hc::kEnvSlope: {
        int32_t stage = -1;
        CoreHndl<CoreEnv_> e = pf::env(*this, ix, &stage);
        return e.valid() && stage >= 0 ? e->settings().curves[stage] : int16_t{0};
      }
      case hc::kLed: {
        const int32_t i = pf::pick(ix, 8);
        return i < 0 ? int16_t{0} : leds[i];
      }
      case hc::kParamCell: return static_cast<int16_t>(paramcell.value());
      case hc::kHostInSlot: return hostinslot;
      case hc::kHostOutSlot: return hostoutslot;
      case hc::kSkinCount: return skcnt();
      case hc::kCtlTable3: {
        CoreHndl<CoreCntl> c = pf::ctl(*this, ix);
        if (!c.valid()) return 0;
        // The control's own lock keeps the two flags and the group consistent with each other.
        // Without both flags the answer is -1, not a stale group.
        CoreLock g(c->lock.get());
        return c->hasenable != 0 && c->hasgroup != 0 ? static_cast<int16_t>(c->group) : int16_t{-1};
      }
      default: return 0;
    }
  });
}

void CorePrcs::setbh(int32_t code, int16_t value, CoreCidx* ix) noexcept {
  if (failed()) return;
  pf::guard("setbh", code, 0, [&]() -> int {
    CoreProg* p = prog.get();
    switch (code) {
      case hc::kFastBoot: cfg.FASTBOOT = value != 0 ? 1 : 0; return 0;
      case hc::kFontColour: cfg.FONTCOLOUR = value; return 0;
      case hc::kLoaderPriority: cfg.LOADERPRIORITY = value; return 0;
      case hc::kExportQuality: {
        if (value == cfg.EXPORTAUDIOQUALITY) return 0;
        pf::Both both(*this);
        cfg.EXPORTAUDIOQUALITY = value;
        // The rate set-up runs again with the rate in effect, so a quality change keeps an
        // override instead of falling back to the configured rate.
        setrt(prograteval >= 0 ? prograteval : cfg.PROGRAMRATE);
        return 0;
      }
      case hc::kMeterType:
        // The meter routine sets the followers up for the type and stores it.
        mtrst(value, true);
        // Has to follow the meter routine, since it tests the type that routine has just stored. A
        // negative type switches the meter off.
        meteron = cfg.METERTYPE >= 0 ? 1 : 0;
        return 0;
      case hc::kOtimed: {
        pf::Both both(*this);
        // A value of 0 or below plans again for the slot already configured.
        replan(value > 0 ? value : cfg.OTIMED);
        return 0;
      }
      case hc::kOfreqd: {
        pf::Both both(*this);
        // A slot the first unit's player cannot run changes nothing.
        if (!plusb(value)) return 0;
        // Reached only once the slot has passed the check. Units without a player are skipped, and
        // the plan is then rebuilt for the unchanged OTIMED slot.
        cfg.OFREQD = value;
        for (KernelUnit& u : units)
          if (CoreKply* k = u.player()) k->setalt(value);
        replan(cfg.OTIMED);
        return 0;
      }
      case hc::kHdim: {
        pf::Both both(*this);
        cfg.HDIM = value;
        hdmxf();
        unitu();
        if (!plshr()) logerr(CoreStrg("kernel player sharing plan incomplete"), 2);
        return 0;
      }
      case hc::kProgramHdim: {
        if (p == nullptr) return 0;
        pf::Both both(*this);
        p->hdim = value;
        // Values outside 1 to elemcount - 1 mean all elements: with 8 elements, 3 activates 3,
        // while 0 or 12 activates 8. p->hdim keeps the raw value, and that is what getbh returns.
        activeelems = value > 0 && value < p->elemcount ? value : p->elemcount;
        unitu();
        if (!plshr()) logerr(CoreStrg("kernel player sharing plan incomplete"), 2);
        return 0;
      }
      case hc::kDnmExpand:
      case hc::kDnmCurve: {
        // Pending values, applied by the module's edit command.
        const int32_t i = pf::pick(ix, CoreProg::kDnms);
        if (p == nullptr || i < 0) return 0;
        CoreHndl<CoreDnm_> d = p->getdnm(static_cast<int16_t>(i));
        if (!d.valid()) return 0;
        if (code == hc::kDnmExpand) d->setpxw(value); else d->setpcw(value);
        return 0;
      }
      case hc::kMidiAssign:
        if (ix == nullptr || value < 0 || value > 7) return 0;
        // The caller counts slots from 0 and the learn table from 1, so 0 to 7 become 1 to 8.
        midas(static_cast<int16_t>(value + 1), ix->index, ix->sub);
        return 0;
      case hc::kMidiSelect: {
        if (!midi.valid() || value < 0 || value > 7) return 0;
        const std::optional<midislot> s = midi->slot(value + 1);
        if (!s) return 0;
        midilearn = s->learn != 0 ? 1 : 0;
        // Copies the slot's state in a fixed order: status, controller, channel, value. An absent
        // slot returns earlier and leaves the previous selection in place.
        midisel[0] = s->status;
        midisel[1] = s->ctrl;
        midisel[2] = s->chan;
        midisel[3] = s->value;
        return 0;
      }
      case hc::kInstanceNumber:
        instancenumber = value;
        if (plib.valid()) plib->setfv(value);
        // The number is handed on to the library, if there is one, and to each existing unit, so
        // all of them agree with the instance.
        for (KernelUnit& u : units) u.player16 = value;
        return 0;
      case hc::kEvfShort: {
        const int32_t i = pf::pick(ix, CoreProg::kEvfs);
        if (i >= 0) evfcodes[i].shortvalue = value;
        return 0;
      }
      case hc::kEnvSlope: {
        int32_t stage = -1;
        CoreHndl<CoreEnv_> e = pf::env(*this, ix, &stage);
        if (e.valid() && stage >= 0) e->edit.curves[stage] = value;
        return 0;
      }
      // Only staged: getbh does not see it until a trigger publishes it.
      case hc::kArmed: stagedarmed = value; return 0;
      case hc::kTrigger:
        trigger = value;
        // Staging 5 and then triggering with 1 makes the next armed read give 5 and the one after
        // it 0. The staged value is kept, so a further trigger arms 5 again. A trigger below 1 is
        // stored but arms nothing.
        if (value >= 1) armed.store(stagedarmed);
        return 0;
      case hc::kMeterRequest:
        // The unsigned cast rejects negatives with the same comparison: -1 becomes 65535, above 3,
        // and the earlier request stays.
        if (static_cast<uint16_t>(value) <= 3) meterrequest = static_cast<uint8_t>(value);
        return 0;
      default: return 0;
    }
  });
}
