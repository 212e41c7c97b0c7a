#pragma once
// CorePrm_: a user parameter of a program (PRM1 .. PRM16). It combines two
// modulated inputs A and B through a two-argument operator of the shape
// library and publishes the result, limited to -1..+1, into its own slot of
// the program's source registry. It also carries the texts and ranges with
// which the parameter is shown: label and pre-label, three unit texts, a
// value range, a bar range and an optional table of display values (SLOPE).
//
// A load configures the parameter (setup, reset) while request threads of the
// engine evaluate it and read its display values, so every operation below
// takes the parameter's own lock; the fields stay public for the program
// writer, which runs while no load replaces them.
#include <cstdint>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreNent.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CorePrm_ {
 public:
  // CorePrm_: the parameter `name` with its inputs "<name>_A" and "<name>_B"
  // (range -1..+1, owner `name`); not set up, no operator.
  CorePrm_(CoreStrg name, CoreHndl<CoreShlb> shapes, CoreHndl<CoreMsrc> sources, CoreHndl<CoreMslt> slot);
  CorePrm_(const CorePrm_&) = delete;
  CorePrm_& operator=(const CorePrm_&) = delete;

  // setup: configures the parameter from its section's values: binds A and B
  // (-1..+1), picks the row-1 operator named `fun` (the first one when none
  // is), takes the texts and ranges, parses a non-blank SLOPE text into the
  // display table and marks the parameter set up.
  void setup(bool visible, const CoreStrg& atext, const CoreStrg& btext, const CoreStrg& fun, const CoreStrg& label,
             const CoreStrg& prelabel, const CoreStrg& unit, const CoreStrg& preunit, const CoreStrg& postunit,
             double minv, double maxv, double barmin, double barmax, bool coreii, const CoreStrg& slopetext,
             bool switchmode);
  // reset: the unused state (inputs unbound, first operator, empty texts,
  // zero ranges); with `show` it is left set up and labelled.
  void reset(bool show);
  // evalu: evaluate: publishes op(wrapped A, wrapped B) limited to -1..+1
  // into the slot; nothing while the parameter is not set up.
  void evalu();
  // barvl: bar value: the value shown for the parameter: the display table
  // at the slot's position when `table` is set and there is one, else the
  // value range at that position; 0 while not set up or not labelled.
  double barvl(bool table);
  // getlb, getun, getpu, getpo: copies of `label`, `unit`, `preunit` and
  // `postunit`, taken under the parameter's lock (a load or a state restore
  // may rewrite them meanwhile on another thread).
  CoreStrg getlb();
  CoreStrg getun();
  CoreStrg getpu();
  CoreStrg getpo();
  // show_: switches the display on (setting up a parameter that is not, and
  // naming an unnamed one "NULL") or off (a set-up parameter keeps
  // evaluating).
  void show_(bool on);

  CoreStrg name, aname, bname, funname;
  CoreStrg label, prelabel, unit, preunit, postunit, slope;
  double minvalue = 0.0, maxvalue = 0.0;
  double barminvalue = 0.0, barmaxvalue = 0.0;
  double barlow = 0.0;    // the smaller end of the bar range
  double barscale = 0.0;  // 1 / (barmaxvalue - barminvalue); 1 for an empty range
  uint8_t isset = 0;
  uint8_t labelled = 0;
  uint8_t visible = 0;
  uint8_t barreversed = 0;
  uint8_t coreii = 0;      // read from a COREIIPRM section
  uint8_t switchmode = 0;  // the display table is read by nearest entry
  uint8_t hasslope = 0;
  CoreVect<double> slopetable;
  CoreHndl<CoreMsrc> sources;
  CoreHndl<CoreMslt> slot;
  CoreHndl<CoreMvar> avar, bvar;
  CoreHndl<CoreShlb> shapes;
  CoreHndl<CoreNent> op;

 private:
  // barupd: bar bounds from the bar range; the caller holds the lock.
  void barupd() noexcept;
  // bind: inputs over -1..+1 and the row-1 operator named `fun`; the caller
  // holds the lock.
  void bind(const CoreStrg& atext, const CoreStrg& btext, const CoreStrg& fun);
  // clear: the unused state; the caller holds the lock.
  void clear(bool show);

  CoreSema lock_;
};

class CoreXmln;

// rdprm: reads a user-parameter section (PRM<n> or COREIIPRM<n>) and sets the
// parameter up with its keys: A, B and FUN as texts; LABEL, PRELABEL, UNIT,
// PREUNIT, POSTUNIT and SLOPE as texts when present; MINVALUE and MAXVALUE as
// numbers (0 when absent), BARMINVALUE and BARMAXVALUE defaulting to them;
// VISIBLE and SWITCHMODE true unless present and 0.
void rdprm(const CoreXmln& section, CoreHndl<CorePrm_> prm, bool coreii);
