/*
 * Fills the table of kernel slots when it is constructed. Each slot is first described as a local
 * Row through one of three helpers, which supply the settings its family has in common. The
 * constructor then copies the rows into slots_ by index and gives every slot the same element
 * functions. No kernel is run or tested here; only function pointers and settings are stored.
 */
#include "engine/dsp/CoreKmtb.h"

#include "engine/dsp/KernelElems.h"
#include "engine/dsp/KmtbSlots.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

namespace {

// Availability tests on the capability triple.
bool tstcpu(const uint8_t* caps) { return caps[0] != 0; }
bool tstnvr(const uint8_t* caps) { return caps[1] != 0; }
bool tstgpu(const uint8_t* caps) { return caps[2] != 0; }
// Keeps a slot in the table, with its number, while its test refuses every capability set.
bool tstfls(const uint8_t*) { return false; }

// Settings of one slot as the table lists them.
struct Row {
  // The helpers fill these fields by position, so a change of order here has to be made in all
  // three of them.
  CoreKprc process;
  CoreKtst test;
  // Fixed block size of a direct row; -1 in the block rows, which set blockKind to 1 instead.
  int32_t block;
  uint8_t blockKind;
  uint8_t gpu;
  uint8_t untimed;
  int32_t hint;
  int32_t gran;
  CoreKini init;
  // Release partner of init, as relSetup is of setup; null where the row names none.
  CoreKrel relInit;
  CoreKclr clear;
  CoreKset setup;
  CoreKrel relSetup;
};

// Direct (sample by sample), CPU block and GPU block rows.
Row direct(CoreKprc f, CoreKtst t, int32_t b) {
  // b serves as both block and granularity: kcnvm2 with b = 2 gets block 2 and gran 2. Direct rows
  // have no init, clear or setup functions.
  return Row{f, t, b, 0, 0, 1, 2, b, nullptr, nullptr, nullptr, nullptr, nullptr};
}
Row cpublk(CoreKprc f, CoreKtst t, int32_t gran, CoreKini i, CoreKrel ri, CoreKclr c,
           CoreKset s, CoreKrel rs) {
  // The hint stays 128 whatever the granularity, so slots 20 to 26 combine gran 1 with hint 128.
  return Row{f, t, -1, 1, 0, 1, 128, gran, i, ri, c, s, rs};
}
Row gpublk(CoreKprc f, CoreKtst t, CoreKini i, CoreKrel ri, CoreKclr c, CoreKset s,
           CoreKrel rs) {
  // Differs from the CPU block rows in gpu 1, untimed 0 and a fixed 1024 for both hint and
  // granularity.
  return Row{f, t, -1, 1, 1, 0, 1024, 1024, i, ri, c, s, rs};
}

}  // namespace

CoreKmtb::CoreKmtb() {
  // The position in this list is the slot number, so inserting or removing a row renumbers all
  // later ones. A null test means the row names no capability it depends on. Slots 6 to 8 test
  // caps[1] yet are CPU block rows with gpu 0. Slots 18 to 26 run the same process function and
  // differ in their init function and, from 20 on, in granularity.
  const Row rows[kSlots] = {
      direct(kcnvdir, nullptr, 1),                                          // 0
      direct(asmbridge_cnvs1, nullptr, 1),                                  // 1
      direct(kcnvm2, tstcpu, 2),                                            // 2
      direct(kcnvm4, nullptr, 1),                                           // 3
      direct(asmbridge_cnvs5, nullptr, 1),                                  // 4
      direct(kcnvm6, tstcpu, 2),                                            // 5
      cpublk(knoprc, tstnvr, 128, kphinia, nullptr, kphclr, nullptr, nullptr),      // 6
      cpublk(knoprc, tstnvr, 128, kphinia, nullptr, kphclr, nullptr, nullptr),      // 7
      cpublk(knoprc, tstnvr, 128, kphinic, kphrelc, kphclr, kexset, kexrel),        // 8
      cpublk(kfftblk, nullptr, 128, kfftbki, kfftbkr, kfftbkc, nullptr, nullptr),   // 9
      cpublk(kfftprt, nullptr, 128, kfftpti, kfftptr, kfftptc, nullptr, nullptr),   // 10
      cpublk(kfftbus, nullptr, 128, kfftbsi, kfftbsr, kfftptc, kexset, kexrel),     // 11
      gpublk(kmaacf, tstgpu, kmaacfi, kmaacfr, kmaacfc, nullptr, nullptr),          // 12
      gpublk(kdispat, tstgpu, kop32pi, kop32d, kop32c, nullptr, nullptr),           // 13
      gpublk(kdispch, tstgpu, kop32ci, kop32d, kop32c, kopchp, kopchd),             // 14
      gpublk(kdispaf, tstgpu, kaf32pi, kaf32d, kaf32c, kafchp, kafchd),             // 15
      gpublk(kgain1, tstfls, kaf32pi, kaf32d, kaf32c, kafchp, kafchd),              // 16
      direct(kgain1, nullptr, 1),                                           // 17
      cpublk(kcore7p, nullptr, 128, kc7ini18, kc7rel, kc7clr, kc7set, kc7rls),      // 18
      cpublk(kcore7p, nullptr, 128, kc7ini19, kc7rel, kc7clr, kc7set, kc7rls),      // 19
      cpublk(kcore7p, nullptr, 1, kc7ini20, kc7rel, kc7clr, kc7set, kc7rls),        // 20
      cpublk(kcore7p, nullptr, 1, kc7ini21, kc7rel, kc7clr, kc7set, kc7rls),        // 21
      cpublk(kcore7p, nullptr, 1, kc7ini22, kc7rel, kc7clr, kc7set, kc7rls),        // 22
      cpublk(kcore7p, nullptr, 1, kc7ini23, kc7rel, kc7clr, kc7set, kc7rls),        // 23
      cpublk(kcore7p, nullptr, 1, kc7ini24, kc7rel, kc7clr, kc7set, kc7rls),        // 24
      cpublk(kcore7p, nullptr, 1, kc7ini25, kc7rel, kc7clr, kc7set, kc7rls),        // 25
      cpublk(kcore7p, nullptr, 1, kc7ini26, kc7rel, kc7clr, kc7set, kc7rls),        // 26
  };
  for (int32_t i = 0; i < kSlots; ++i) {
    const Row& r = rows[i];
    CoreKslt& s = slots_[i];
    s.process = r.process;
    s.test = r.test;
    s.block = r.block;
    s.blockKind = r.blockKind;
    s.gpu = r.gpu;
    s.untimed = r.untimed;
    s.hint = r.hint;
    s.gran = r.gran;
    s.init = r.init;
    s.relInit = r.relInit;
    s.clear = r.clear;
    s.setup = r.setup;
    s.relSetup = r.relSetup;
    // Every slot carries the double element family; the float family of the
    // never-usable slot 16 is left out.
    s.esize = kelsize;
    // The same set goes into every slot, direct, CPU or GPU, next to the one element size set
    // above.
    s.alloc = kmemallc;
    s.free = kmemfree;
    s.copy = kveccopy;
    s.scale = kvecscal;
    s.prep = kvecprep;
    s.mixer = kvecmixr;
  }
}
