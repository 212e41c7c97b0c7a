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

inline double bip(double u) { return flushd(2.0 * flushd(u) - 1.0); }

// hasdigit: the text holds at least one decimal digit.
bool hasdigit(const CoreStrg& t) {
  for (const char* p = t.text(); *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9') return true;
  return false;
}

// normalise: every value v of the table becomes (v - lo) / (hi - lo), with
// lo and hi the extremes of `ref`; negative and NaN results become 0, and a
// zero range gives all 0.
void normalise(CoreVect<double>& table, const CoreVect<double>& ref) {
  const uint32_t n = table.count();
  if (ref.count() == 0) return;
  double lo = *ref.at(0), hi = lo;
  for (uint32_t i = 1; i < ref.count(); ++i) {
    const double v = *ref.at(i);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const double span = hi - lo;
  const double inv = span != 0.0 ? 1.0 / span : 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double v = span != 0.0 ? (*table.at(i) - lo) * inv : 0.0;
    *table.at(i) = v >= 0.0 ? v : 0.0;
  }
}

}  // namespace

double applyfn(const CoreNent& entry, double a, double b, ShapeState* state, bool disabled) noexcept {
  ShapeFn* fn = shapefn(entry);
  if (disabled) return flushd(fn(a, b, state));
  double v = fn(bipwrap(a), bipwrap(b), state);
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
  lasta = kFresh;
  lastb = kFresh;
  disabled = dis ? 1 : 0;
  slopetext = stext;
  slopeon = stext.trim().size() > 0 ? 1 : 0;
  slopedocs = sdocs;
  slopetype = stype;
  slopekey = skey;
  if (slopeon == 0) return;
  selectable = sdocs.trim().size() > 0 ? 1 : 0;
  if (selectable != 0) {
    CoreVect<CoreStrg> docs;
    txtlist(sdocs, docs);
    const uint32_t n = docs.count();
    slopetexts.resize(n);
    selection.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      // An unreadable document still selects its own (empty) text.
      *selection.at(i) = static_cast<double>(i);
      if (fsys.valid()) readdoc(i, *docs.at(i), *fsys, prefix);
    }
  }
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
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  try {
    const CoreXset view(CoreStrg(text.c_str()), CoreStrg("CONTENT"));
    *slopetexts.at(i) = view.gets(slopekey);
  } catch (const CoreAnsx&) {
    // a document the reader refuses leaves its slope text empty
  }
}

void CoreFun_::slope(const CoreStrg& text) {
  CoreStrg curve, range;
  split2(replall(text, CoreStrg(")"), CoreStrg("")), CoreStrg("("), curve, range);
  numlist(curve, slopetab);
  if (range == CoreStrg("0") || !hasdigit(range)) {
    normalise(slopetab, slopetab);
    return;
  }
  CoreVect<double> ref;
  numlist(range, ref);
  normalise(slopetab, ref);
}

void CoreFun_::evalu() {
  const double a = ina->value();
  const double b = inb->value();
  if (a == lasta && b == lastb) return;
  double f = applyfn(*function, a, b, nullptr, disabled != 0);
  if (slopeon != 0) {
    if (selectable != 0 && b != lastb && slopetexts.count() > 0) {
      const double pick = tablerp(selection.at(0), static_cast<int>(selection.count()), bip2uni(b));
      uint32_t i = pick >= 0.0 && pick < static_cast<double>(slopetexts.count()) ? static_cast<uint32_t>(pick) : 0;
      slope(*slopetexts.at(i));
    }
    f = bip(tablerp(slopetab.count() > 0 ? slopetab.at(0) : nullptr, static_cast<int>(slopetab.count()), bip2uni(f)));
  }
  f = flushd(f);
  // A result that is not finite (a division by zero) publishes 0.
  output->value.store(std::isfinite(f) ? f : 0.0, std::memory_order_relaxed);
  lasta = a;
  lastb = b;
}
