// The section writers of the modulation modules and user parameters: LFO,
// FUN, EVF, ENV, DNM and PRM. Each section replaces the first section of its
// name and becomes its parent's last child.
#include <memory>

#include "engine/program/CorePrm_.h"
#include "engine/program/CoreProg.h"
#include "engine/program/ProgWrite.h"
#include "engine/runtime/TextUtil.h"

namespace {

const CoreStrg kProgram("PROGRAM");

// Section: one section written in order, key by key and group by group. The
// section it replaces is written over in place (ProgWrite::keyat, nodeat):
// its nodes are reused where they already read as the written ones, the rest
// is made anew and whatever follows the last written child is deleted, so
// the tree is the one a section built whole would give. Without a section to
// replace, the section is built whole.
class Section {
 public:
  // Section: the first section named `name` under the node at `parents`.
  Section(ProgWrite& w, ProgWrite::Path parents, const CoreStrg& name) : parent_(&w.at(parents)) {
    CoreXmln* old = parent_->path(&name, 1, false, false);
    if (old != nullptr && name.txtmode() && old->name.txtmode() && old->name.tagged()) {
      old->name = name;
      node_ = old;
    } else {
      made_.reset(new CoreXmln(name));
      node_ = made_.get();
    }
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  ~Section() {
    if (group_) ProgWrite::cut(*node_, at_);
  }

  Section& text(const char* key, const CoreStrg& v) {
    ProgWrite::keyat(*node_, at_++, key, v);
    return *this;
  }
  Section& integer(const char* key, int32_t v) {
    ProgWrite::Digits d;
    return text(key, ProgWrite::integer(v, d));
  }
  Section& decimal(const char* key, double v) {
    ProgWrite::Digits d;
    return text(key, ProgWrite::decimal(v, d));
  }
  Section& time(const char* key, int64_t samples, int32_t rate) {
    ProgWrite::Digits d;
    return text(key, ProgWrite::time(samples, rate, d));
  }
  Section& text(const char* key, const char* v) {
    ProgWrite::keyat(*node_, at_++, key, v);
    return *this;
  }
  // group: the next child, a group of keys written through the Section
  // given; it ends when that Section goes.
  Section group(const char* name) { return Section(ProgWrite::nodeat(*node_, at_++, CoreStrg(name))); }
  // put: ends the section and makes it its parent's last child, in place of
  // the first section of its name.
  void put() {
    ProgWrite::cut(*node_, at_);
    // The first section of the name comes out: the one written over (found
    // by its address), or the one a section built whole replaces (deleted).
    std::unique_ptr<CoreXmln> out;
    if (made_) {
      parent_->path(&node_->name, 1, true, false);
      out = std::move(made_);
    } else {
      parent_->remch(node_, true);
      out.reset(node_);
    }
    parent_->addch(out.get());
    out.release();
  }

 private:
  explicit Section(CoreXmln& group) : node_(&group), group_(true) {}

  CoreXmln* parent_ = nullptr;
  CoreXmln* node_ = nullptr;
  std::unique_ptr<CoreXmln> made_;
  bool group_ = false;
  int32_t at_ = 0;
};

}  // namespace

void CoreProg::wrlfo(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  for (int32_t i = 0; i < kLfos; ++i) {
    const CoreLfo_& l = *lfos[i];
    const CoreStrg shape = nulltxt(l.shapename);
    if (shape == CoreStrg("NULL")) continue;
    Section s(w, {kProgram}, ProgWrite::numbered("LFO", i + 1));
    // An empty rate source binds the "OFF" slot and is written empty: its
    // "NULL" form would read back as the constant 0, the middle of the range.
    const CoreStrg ratesrc = l.ratesrc.size() > 0 ? nulltxt(l.ratesrc) : l.ratesrc;
    s.decimal("MINRATE", l.rate->min).decimal("MAXRATE", l.rate->max).text("SOURCE", ratesrc);
    s.text("SHAPE", shape).decimal("PHASEFACTOR", l.phasefactor);
    const CoreStrg phase = nulltxt(l.phasesrc);
    if (!(phase == CoreStrg("NULL"))) s.text("PHASESOURCE", phase);
    s.decimal("RATEQUANTIZE", l.quanton != 0 ? l.quantize : 0.0);
    s.put();
  }
}

void CoreProg::wrfun(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  for (int32_t i = 0; i < kFuns; ++i) {
    const CoreFun_& f = *funs[i];
    Section s(w, {kProgram}, ProgWrite::numbered("FUN", i + 1));
    s.text("A", f.ina->text_()).text("B", f.inb->text_()).text("FUN", f.fname);
    s.integer("DISABLEBOUNDS", f.disabled);
    if (f.slopeon != 0) {
      s.text("SLOPE", f.slopetext);
      if (f.selectable != 0)
        s.text("SLOPEDOCUMENT", f.slopedocs).integer("SLOPETYPE", f.slopetype).text("SLOPEKEY", f.slopekey);
    }
    s.put();
  }
}

void CoreProg::wrevf(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  for (int32_t i = 0; i < kEvfs && static_cast<uint32_t>(i) < evfs.count(); ++i) {
    const CoreHndl<CoreEvfm>& m = evfs.at(static_cast<uint32_t>(i));
    if (!m.valid()) continue;
    const CoreEvfm::Args a = m->settings();
    Section s(w, {kProgram}, ProgWrite::numbered("EVF", i + 1));
    s.integer("EXP", a.kind).integer("SUM", a.summode).decimal("OUTPUTBALANCE", a.outbal);
    // Exact comparisons: a NaN counts as different and is written.
    if (!(a.stereobal == 0.5)) s.decimal("STEREOBALANCE", a.stereobal);
    if (a.bus) s.text("BUSBALANCESOURCE", a.bussrc);
    if (a.filtsrc) {
      s.text("FILTERSOURCE", a.filttext).decimal("FILTERFREQUENCY", a.filtfreq);
      s.integer("FILTERORDER", a.filtorder).integer("FILTERTYPE", a.filttype);
    }
    if (a.bysource) s.text("SOURCE", a.insrc);
    if (a.direct) s.text("DATTACKSOURCE", a.datksrc).text("DRELEASESOURCE", a.drelsrc);
    s.integer("ENABLEEATERT", a.eatert ? 1 : 0).integer("ENABLEEATERTKS", a.eaterks ? 1 : 0);
    if (!(a.smooth == 0.0)) s.decimal("SMOOTH", a.smooth);
    if (!(a.adjust == 0.0)) s.decimal("ADJUST", a.adjust);
    if (!(a.inadjust == 0.0)) s.decimal("INPUTADJUST", a.inadjust);
    if (!(a.condadjust == 0.0)) s.decimal("CONDITIONALINPUTADJUST", a.condadjust);
    if (!(a.overshoot == 0.0)) s.decimal("OVERSHOOT", a.overshoot);
    // An absent ORDER reads as 1: a zero order is written as a real zero.
    s.integer("ORDER", a.order);
    // The reader's side-chain default is set for EVF5 and up (unless the
    // program disables the side chain): a clear switch there is written as a
    // real zero, or it would come back set.
    if (a.sidechain) s.integer("SIDECHAIN", 1);
    else if (i >= 4 && disablesidechain == 0) s.decimal("SIDECHAIN", 0.0);
    if (a.outsrc) s.text("OATTACKSOURCE", a.oatksrc).text("ORELEASESOURCE", a.orelsrc);
    s.time("MINATTACK", a.minatk, samplerate);
    s.time("MAXATTACK", a.maxatk, samplerate);
    s.text("ATTACKSOURCE", a.atksrc);
    if (a.minchatk > 0) s.time("MINCHARGEATTACK", a.minchatk, samplerate);
    if (a.minchrel > 0) s.time("MINCHARGERELEASE", a.minchrel, samplerate);
    if (a.direct_route) s.integer("ROUTINGDIRECT", 1);
    if (a.direct_route && a.direct_rev) s.integer("ROUTINGDIRECTREVERSED", 1);
    if (a.manual) s.integer("MANUALPROCESSING", 1);
    if (a.scopedim > 0) s.decimal("SSCOPERATE", a.scoperate).integer("SSCOPEDIM", a.scopedim);
    s.time("MINRELEASE", a.minrel, samplerate);
    s.time("MAXRELEASE", a.maxrel, samplerate);
    s.text("RELEASESOURCE", a.relsrc);
    s.put();
  }
}

void CoreProg::wrenv(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  const char* const kSeg[4] = {"ATTACK", "DECAY", "SLOPE", "RELEASE"};
  const char* const kLev[4] = {"START", "ATTACK", "BREAK", "SUSTAIN"};
  for (int32_t i = 0; i < kEnvs; ++i) {
    const CoreEnv_::Setup e = envs[i]->settings();
    Section s(w, {kProgram}, ProgWrite::numbered("ENV", i + 1));
    s.group("CONTROL").text("ACTIVSOURCE", e.activ).text("DEACTIVSOURCE", e.deactiv);
    {
      Section level = s.group("LEVEL");
      for (int k = 0; k < 4; ++k) level.decimal(kLev[k], e.levels[k]);
      level.group("COMMON").decimal("MODFACTOR", e.lfactor).text("MODSOURCE", e.lsource);
    }
    {
      Section times = s.group("TIME");
      for (int k = 0; k < 4; ++k) times.time(kSeg[k], e.times[k], samplerate);
      times.group("COMMON").decimal("MODFACTOR", e.tfactor).text("MODSOURCE", e.tsource);
    }
    {
      Section curve = s.group("CURVE");
      for (int k = 0; k < 4; ++k) curve.integer(kSeg[k], e.curves[k]);
    }
    s.put();
  }
}

void CoreProg::wrdnm(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  for (int32_t i = 0; i < kDnms; ++i) {
    const CoreDnm_& d = *dnms[i];
    Section s(w, {kProgram}, ProgWrite::numbered("DNM", i + 1));
    s.text(d.compress != 0 ? "RATIOCOMSOURCE" : "RATIOEXPSOURCE", d.text_(2));
    s.text("THRESHOLDSOURCE", d.text_(0)).text("INPUTSOURCE", d.text_(1));
    s.integer("RATIOCURVE", d.curve != 0 ? d.exponent : -1);
    s.decimal("RANGELIMIT", d.rangelimit).decimal("GAINPADFACTOR", d.offset);
    s.put();
  }
}

void CoreProg::wrprm(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  const CoreStrg kDisplay("DISPLAY");
  for (int32_t i = 0; i < kPrms; ++i) {
    CorePrm_& p = *prms[i];
    Section s(w, {kProgram, kDisplay}, ProgWrite::numbered(p.coreii != 0 ? "COREIIPRM" : "PRM", i + 1));
    if (!(p.isset != 0 && p.labelled != 0 && p.visible != 0)) s.integer("VISIBLE", 0);
    s.text("PRELABEL", p.prelabel).text("LABEL", p.label);
    s.text("PREUNIT", p.getpu()).text("POSTUNIT", p.getpo()).text("UNIT", p.getun());
    s.decimal("MINVALUE", p.minvalue).decimal("MAXVALUE", p.maxvalue);
    s.decimal("BARMINVALUE", p.barminvalue).decimal("BARMAXVALUE", p.barmaxvalue);
    // The operator is written by the name a load looks it up by: a few
    // operators show a long name that differs from it, which would select
    // the first operator at the next load.
    const CoreStrg fun = p.op.valid() ? p.op->name : p.funname;
    s.text("A", p.avar->text_()).text("B", p.bvar->text_()).text("FUN", fun).text("SLOPE", p.slope);
    s.integer("SWITCHMODE", p.switchmode);
    s.put();
  }
}
