#pragma once
// ProgRig: plays the engine instance towards a program object: the shared
// resources and the construction values an instance hands over.
#include "engine/program/CoreProg.h"

struct ProgRig {
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreBusx> bus{new CoreBusx(8, pool)};
  CoreHndl<BlinkWave> blink{new BlinkWave()};
  CoreHndl<CoreModh> host{new CoreModh()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};

  // args: the instance's defaults over its shared resources; no resource
  // pool (the program makes its own).
  ProgArgs args() const {
    ProgArgs a;
    a.pool = pool;
    a.fsys = fsys;
    a.vecdir = CoreStrg("/data/vectors/");
    a.datadir = CoreStrg("/data/");
    a.cfgdir = CoreStrg("/cfg/");
    a.extoffset = 480;
    a.fulloffset = 960;
    a.ctlshare = blink;
    a.busslots = bus;
    a.modbind = host;
    a.frameworkdir = CoreStrg("/data/framework/");
    return a;
  }
};
