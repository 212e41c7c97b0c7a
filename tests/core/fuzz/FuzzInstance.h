#pragma once
// FuzzInstance: one booted engine instance for the instance-side fuzz
// targets, made once per process over a small generated library (slot 0 the
// ROM program, slot 1 a second program, both with their vector containers)
// in a temporary folder, with program 1 selected. The log stays off.
// Only the fuzz target's thread calls it.
#include <memory>

#include "tests/core/LoadRig.h"

struct FuzzInstance {
  LoadRig rig;
  std::unique_ptr<CorePrcs> p;

  FuzzInstance() {
    loginit(-1);
    // Small rings, blocks and unit count keep each program load short.
    p = rig.load("<SETUPROMNAME>Rom.Xml</SETUPROMNAME><FADEINBYPASS>1000</FADEINBYPASS><HDIMMAX>2</HDIMMAX>"
                 "<DSPBUFFER>256</DSPBUFFER><HOSTBUFFER>256</HOSTBUFFER><WORKBUFFER>4096</WORKBUFFER>");
    rig.lib->slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom"));
    rig.lib->slots[1] = mkslot("Two", "two.xml", "0", progtext("Two"));
    rig.write("Programs/rom.xml", progtext("Rom"));
    rig.write("Programs/two.xml", progtext("Two"));
    rig.container("Vectors/rom.T2V", "rom.wav", "RIFF0000");
    rig.container("Vectors/two.T2V", "two.wav", "RIFF0000");
    p->selpr(1, true, false, false, false, true);
    p->setsr(48000, false);
  }

  // get: the process's instance, with the libraries' call records emptied
  // (they would grow with every input).
  static CorePrcs& get() {
    static FuzzInstance one;
    one.rig.lib->calls.clear();
    one.rig.libs->calls.clear();
    return *one.p;
  }
};
