#pragma once
// CoreFun_: a function module: once per control step computes a function of
// row 1 of the shape library from two modulated inputs A and B and publishes
// the result into its own source slot ("FUN1" .. "FUN24"). The result can be
// passed through a slope table, a piecewise-linear curve with evenly spaced
// breakpoints, which input B may select among several slope documents.
// No lock of its own: load runs while no control step runs.
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreNent.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// applyfn: apply function: the entry's function of a and b; with bounds the
// inputs are wrapped into -1..+1 and the result clamped to -1..+1. The result
// is flushed.
double applyfn(const CoreNent& entry, double a, double b, ShapeState* state, bool disabled) noexcept;

class CoreFun_ {
 public:
  // Marker of the last inputs after a load: far outside -1..+1, so the first
  // evaluation always publishes.
  static constexpr double kFresh = 10000000.0;

  // CoreFun_: stores the name and handles, makes the inputs "<name>_A" and
  // "<name>_B" (bound to "OFF"); no function until load.
  CoreFun_(CoreStrg name, CoreHndl<CoreShlb> library, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> output);
  CoreFun_(const CoreFun_&) = delete;
  CoreFun_& operator=(const CoreFun_&) = delete;

  // load: configures the module from the program's values: binds both inputs
  // (range -1..+1), picks the function, marks the last inputs fresh, and when
  // the slope text is not blank reads the slope documents (names joined to
  // the path prefix; a name that would leave the manager's folder is refused
  // and counts as not found) and parses the slope text.
  void load(CoreStrg atext, CoreStrg btext, CoreStrg fname, bool disabled, CoreStrg slopetext, CoreStrg slopedocs,
            int32_t slopetype, CoreStrg slopekey, CoreHndl<CoreFsys> fsys, CoreStrg prefix);
  // evalu: evaluate: one control step; publishes only when an input changed.
  // Allocates nothing: the slope documents' curves are parsed by load.
  void evalu();
  // slope: replaces the slope table by the curve of the text
  // ("v0;v1;...(lo;...;hi)"), normalised into 0..1 by its own extremes or by
  // those of the range part.
  void slope(const CoreStrg& text);
  // setfn: set function: the row 1 entry the text finds; the function name
  // becomes its key.
  void setfn(const CoreStrg& text);

  CoreStrg name, aname, bname, fname, slopetext, slopedocs, slopekey;
  CoreHndl<CoreMsrc> registry;
  CoreHndl<CoreMslt> output;
  CoreHndl<CoreMvar> ina, inb;
  CoreHndl<CoreShlb> library;
  CoreHndl<CoreNent> function;
  double lasta = kFresh, lastb = kFresh;
  uint8_t disabled = 0;    // bounds disabled
  uint8_t slopeon = 0;     // a slope text is set
  uint8_t selectable = 0;  // slope documents select the curve by B
  int32_t slopetype = 0;   // kept for the program writer
  CoreVect<double> slopetab;  // the curve in use: its first slopen values
  uint32_t slopen = 0;
  CoreVect<CoreStrg> slopetexts;
  CoreVect<double> selection;

 private:
  // Curve: a slope text parsed: its numbers (none used when the curve part is
  // "0": the table in use is kept) and how they are normalised (by their own
  // extremes, or by lo and hi of the range part).
  struct Curve {
    uint8_t keep = 0;
    uint8_t ref = 0;
    double lo = 0.0, hi = 0.0;
    CoreVect<double> raw;
  };
  // parse: the curve of a slope text.
  static void parse(const CoreStrg& text, Curve& c);
  // apply: makes the curve the table in use; allocates only when the table
  // has less room than the curve needs.
  void apply(const Curve& c);

  // readdoc: slope text i from the document `doc`; unchanged when the name is
  // refused or the document cannot be found, read or parsed.
  void readdoc(uint32_t i, const CoreStrg& doc, CoreFsys& fsys, const CoreStrg& prefix);

  CoreVect<Curve> curves_;  // the parsed slope texts, one per slope document
};
