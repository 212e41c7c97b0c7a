#pragma once
// ModRig: an engine object over one booted instance that loaded, from a
// generated library, a program with two DC-offset modules (8 and 16 frames,
// -6 dB added and -12 dB subtracted) and one envelope follower that the
// first module reads, for the direct processors and their benchmark.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorePrcs.h"
#include "engine/plugin/CoreEngn.h"
#include "tests/core/LoadRig.h"

struct ModRig {
  // The modules' offsets: -6 dB added, -12 dB subtracted.
  static inline const double kOffset1 = std::exp(0.1151292546497 * -6.0);
  static inline const double kOffset2 = -std::exp(0.1151292546497 * -12.0);

  LoadRig rig;
  std::shared_ptr<CorePrcs> inst;
  CoreHndl<CoreEngn> eng;
  bool loaded = false;

  static std::string body() {
    return "<EXTERNAL1><FUN>basicdcoffset</FUN><CONST1>8</CONST1><CONST2>-6</CONST2><CONST3>1</CONST3>"
           "<INPUTSOURCE1>EVF1</INPUTSOURCE1></EXTERNAL1>"
           "<EXTERNAL2><FUN>basicdcoffset</FUN><CONST1>16</CONST1><CONST2>-12</CONST2><CONST3>0</CONST3></EXTERNAL2>"
           "<EVF1><EXP>3</EXP></EVF1>";
  }

  ModRig() {
    inst = std::shared_ptr<CorePrcs>(rig.load("").release());
    if (inst->failed()) return;
    rig.lib->slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom"));
    rig.write("Programs/rom.xml", progtext("Rom"));
    rig.container("Vectors/rom.T2V", "rom.wav", "RIFF0000");
    rig.lib->slots[1] = mkslot("Mods", "mods.xml", "0", progtext("Mods", body()));
    rig.write("Programs/mods.xml", progtext("Mods", body()));
    rig.container("Vectors/mods.T2V", "mods.wav", "RIFF0001");
    loaded = reload();
    EngInit init;
    auto held = inst;
    init.make = [held](int32_t) { return std::shared_ptr<InstanceApi>(held); };
    eng = CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
    inst->smpby(false, 1000, true);  // out of standby, as a host resume does
  }

  bool ok() const { return loaded && eng.valid() && eng->count() > 0; }
  // reload: loads the program again (a new generation of its modules).
  // The instance itself leaves a newly loaded module unprepared; the rig
  // prepares the two for the instance's rate and block and lets the
  // instance take their latencies.
  bool reload() {
    if (!inst->loadp(1, false, false, false, false) || inst->fellbackflag() != 0) return false;
    for (int16_t i = 0; i < 2; ++i) {
      CoreHndl<CoreMins> m = inst->program()->getmins(i);
      if (!m.valid() || !m->loaded()) return false;
      m->prepr(inst->currentrate(), inst->blocklength(), inst->contextfiles(), 0);
      if (!m->prepared()) return false;
    }
    inst->extlt(true, 0, false);
    return true;
  }
  CoreMins& mod(int16_t slot) { return *inst->program()->getmins(slot); }
  // play: `frames` frames of a constant level through the instance, in
  // blocks of 64.
  void play(double level, int32_t frames) {
    std::vector<double> l(64, level), r(64, level), ol(64), orr(64);
    void* ip[2] = {l.data(), r.data()};
    void* op[2] = {ol.data(), orr.data()};
    for (int32_t done = 0; done < frames; done += 64)
      inst->prcss(BlockCtx{.in = ip, .out = op, .frames = 64, .format = SampleFormat::f64});
  }
};
