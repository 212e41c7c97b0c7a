/*
 * Computes one function of two modulated inputs per control step and publishes it, optionally bent
 * by a table curve. load comes first: it binds the inputs, picks the function and parses the slope
 * texts into curves_. evalu then skips steps with unchanged inputs; otherwise it runs applyfn, has
 * apply copy the curve chosen by B into slopetab when B moved, and looks the result up there.
 * lasta and lastb carry the inputs from one step to the next.
 */
#include "engine/modulation/CoreFun_.h"

#include <cmath>
#include <string>

#include "engine/documents/CoreXset.h"
#include "engine/dsp/Denormal.h"
#include "engine/modulation/Bipolar.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// Maps 0..1 onto -1..+1, so 0.75 becomes 0.5.
inline double bip(double u) { return flushd(2.0 * flushd(u) - 1.0); }

// hasdigit: the text holds at least one decimal digit.
bool hasdigit(const CoreStrg& t) {
  for (const char* p = t.text(); *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9') return true;
  return false;
}

// extremes: the smallest and largest of n values.
void extremes(const double* v, uint32_t n, double& lo, double& hi) {
  lo = n > 0 ? v[0] : 0.0;
  hi = lo;
  for (uint32_t i = 1; i < n; ++i) {
    if (v[i] < lo) lo = v[i];
    if (v[i] > hi) hi = v[i];
  }
}

// normalise: every value v becomes (v - lo) / (hi - lo); negative and NaN
// results become 0, and a zero range gives all 0.
void normalise(double* v, uint32_t n, double lo, double hi) {
  const double span = hi - lo;
  const double inv = span != 0.0 ? 1.0 / span : 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double x = span != 0.0 ? (v[i] - lo) * inv : 0.0;
    // Just the low side is limited: with lo 0 and hi 4, a value of 1 becomes 0.25 and a value of 6
    // becomes 1.5.
    v[i] = x >= 0.0 ? x : 0.0;
  }
}

}  // namespace

double applyfn(const CoreNent& entry, double a, double b, ShapeState* state, bool disabled) noexcept {
  ShapeFn* fn = shapefn(entry);
  if (disabled) return flushd(fn(a, b, state));
  double v = fn(bipwrap(a), bipwrap(b), state);
  // A NaN fails both comparisons and passes through; evalu stores finite values only.
  if (v < -1.0) v = -1.0;
  if (v > 1.0) v = 1.0;
  return flushd(v);
}

CoreFun_::CoreFun_(CoreStrg nm, CoreHndl<CoreShlb> lib, CoreHndl<CoreMsrc> reg, CoreHndl<CoreMslt> out)
    : name(nm),
      aname(nm + CoreStrg("_A")),
      bname(nm + CoreStrg("_B")),
      fname(""),
      slopetext(""),
      slopedocs(""),
      slopekey(""),
      registry(reg),
      output(out),
      ina(new CoreMvar(aname, aname, CoreStrg("-"), -1.0, 1.0, reg, nm)),
      inb(new CoreMvar(bname, bname, CoreStrg("-"), -1.0, 1.0, reg, nm)),
      library(lib) {}

void CoreFun_::setfn(const CoreStrg& text) {
  function = library->find_(1, text);
  fname = function->name;
}

void CoreFun_::load(CoreStrg atext, CoreStrg btext, CoreStrg fn, bool dis, CoreStrg stext, CoreStrg sdocs,
                    int32_t stype, CoreStrg skey, CoreHndl<CoreFsys> fsys, CoreStrg prefix) {
  ina->setsr(atext, -1.0, 1.0);
  inb->setsr(btext, -1.0, 1.0);
  setfn(fn);
  // kFresh also differs from B, so the first evalu selects B's curve as well.
  lasta = kFresh;
  lastb = kFresh;
  disabled = dis ? 1 : 0;
  slopetext = stext;
  slopeon = stext.trim().size() > 0 ? 1 : 0;
  slopedocs = sdocs;
  slopetype = stype;
  slopekey = skey;
  selectable = 0;
  if (slopeon == 0) return;
  selectable = sdocs.trim().size() > 0 ? 1 : 0;
  if (selectable != 0) {
    CoreVect<CoreStrg> docs;
    txtlist(sdocs, docs);
    const uint32_t n = docs.count();
    slopetexts.resize(n);
    selection.resize(n);
    // selection becomes 0, 1, 2 and so on, so that interpolating in it turns a position of B into
    // a document number.
    for (uint32_t i = 0; i < n; ++i) {
      // An unreadable document still selects its own (empty) text.
      *selection.at(i) = static_cast<double>(i);
      if (fsys.valid()) readdoc(i, *docs.at(i), *fsys, prefix);
    }
    // Parse every document's curve now, and give the table room for the
    // longest, so that selecting one in a control step allocates nothing.
    curves_.resize(n);
    uint32_t longest = 0;
    for (uint32_t i = 0; i < n; ++i) {
      parse(*slopetexts.at(i), *curves_.at(i));
      if (curves_.at(i)->raw.count() > longest) longest = curves_.at(i)->raw.count();
    }
    slopetab.grow(longest);
  }
  // Runs after the documents are parsed, so the table starts from the module's own slope text; a
  // document whose curve part is "0" later keeps whatever is in use.
  slope(slopetext);
}

void CoreFun_::readdoc(uint32_t i, const CoreStrg& doc, CoreFsys& fsys, const CoreStrg& prefix) {
  if (!CoreFsys::confined(doc)) return;
  const CoreStrg path = slashes(prefix + doc);
  uint8_t existed = 0;
  const int32_t id = fsys.regit(existed, path, false, true, true, false, true);
  if (id < 0) return;
  fsys.loadi(id, true, CoreStrg("0"));
  uint8_t* bytes = nullptr;
  const int32_t size = fsys.inmem(id) ? fsys.datap(id, bytes) : 0;
  if (bytes == nullptr) return;
  // The data comes with a size, so this copy supplies the ending zero that c_str relies on.
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  try {
    const CoreXset view(CoreStrg(text.c_str()), CoreStrg("CONTENT"));
    *slopetexts.at(i) = view.gets(slopekey);
  } catch (const CoreAnsx&) {
    // a document the reader refuses leaves its slope text empty
  }
}

void CoreFun_::parse(const CoreStrg& text, Curve& c) {
  CoreStrg curve, range;
  // "0;5;10(0;20)" loses its ")" and splits into "0;5;10" and "0;20"; with lo 0 and hi 20 apply
  // turns the curve into 0, 0.25, 0.5.
  split2(replall(text, CoreStrg(")"), CoreStrg("")), CoreStrg("("), curve, range);
  c.keep = curve == CoreStrg("0") ? 1 : 0;
  if (c.keep == 0) numlist(curve, c.raw);
  // A range part without numbers normalises by the curve's own extremes.
  c.ref = range != CoreStrg("0") && hasdigit(range) ? 1 : 0;
  if (c.ref != 0) {
    CoreVect<double> r;
    numlist(range, r);
    // The range may hold more than two numbers in any order: "8;0;4" gives lo 0 and hi 8.
    extremes(r.at(0), r.count(), c.lo, c.hi);
  }
}

void CoreFun_::apply(const Curve& c) {
  if (c.keep == 0) {
    const uint32_t n = c.raw.count();
    slopetab.grow(n);
    // Copied because normalise works in place, while raw must stay intact for the next time this
    // curve is selected.
    for (uint32_t i = 0; i < n; ++i) *slopetab.at(i) = *c.raw.at(i);
    slopen = n;
  }
  if (slopen == 0) return;
  double* v = slopetab.at(0);
  double lo = c.lo, hi = c.hi;
  if (c.ref == 0) extremes(v, slopen, lo, hi);
  normalise(v, slopen, lo, hi);
}

void CoreFun_::slope(const CoreStrg& text) {
  Curve c;
  parse(text, c);
  apply(c);
}

void CoreFun_::evalu() {
  if (!function.valid()) return;  // not loaded yet
  const double a = ina->value();
  const double b = inb->value();
  if (a == lasta && b == lastb) return;
  double f = applyfn(*function, a, b, nullptr, disabled != 0);
  if (slopeon != 0) {
    if (selectable != 0 && b != lastb && curves_.count() > 0) {
      // With three documents selection is 0, 1, 2: B at 0 gives 1, and B at 0.5 gives 1.5, which
      // truncates to document 1. A NaN or out-of-range pick falls back to document 0.
      const double pick = tablerp(selection.at(0), static_cast<int>(selection.count()), bip2uni(b));
      const uint32_t i = pick >= 0.0 && pick < static_cast<double>(curves_.count()) ? static_cast<uint32_t>(pick) : 0;
      apply(*curves_.at(i));
    }
    // The table is read over 0..1 and its value mapped back: for a table of 0, 0.25, 1 a result of
    // 0 reads 0.25 and becomes -0.5.
    f = bip(tablerp(slopen > 0 ? slopetab.at(0) : nullptr, static_cast<int>(slopen), bip2uni(f)));
  }
  f = flushd(f);
  // A result that is not finite (a division by zero) publishes 0.
  output->value.store(std::isfinite(f) ? f : 0.0, std::memory_order_relaxed);
  // Stored last, since the curve selection above still compares B with the previous step's value.
  lasta = a;
  lastb = b;
}
