// CoreProg: the element tree readers. One recursive descent serves both
// forms: the full form builds kernel nodes (CoreNode) with every COMMON and
// CONTROL key, the plain form of the raw sets builds RAW element nodes
// (CoreNraw) with fewer keys and rate dividers. The descent (ELEMENT kinds,
// file names, control files, node arrays, failure clean-up) is written once
// below; a form supplies the VECTOR and CONTROL parts.
#include <stdexcept>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/documents/Levels.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CoreProg.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/PathKey.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

constexpr int16_t kLogLevel = 3;

// fail: the file error of a tree read: logged, then thrown.
[[noreturn]] void fail(const CoreStrg& name) {
  logefile(name, 1);
  throw CoreAnsx(name);
}

// num: a number text ("%G").
CoreStrg num(double v) { return CoreStrg(v); }
CoreStrg num(int32_t v) { return CoreStrg(static_cast<int>(v)); }
const CoreStrg& sep() {
  static const CoreStrg colon(":");
  return colon;
}

// DepthStep: one level of the log depth counter for the life of a reader.
class DepthStep {
 public:
  explicit DepthStep(int32_t& counter) : c_(counter), d_(++counter) {}
  ~DepthStep() { --c_; }
  DepthStep(const DepthStep&) = delete;
  DepthStep& operator=(const DepthStep&) = delete;
  int32_t depth() const noexcept { return d_; }

 private:
  int32_t& c_;
  int32_t d_;
};

// Mark: the lengths of a tree's two node arrays; undo cuts both back to them
// (everything appended since belongs to a subtree that failed).
struct Mark {
  CoreArry<void>* leafs;
  CoreArry<void>* others;
  int32_t a;
  int32_t b;
  Mark(CoreArry<void>* l, CoreArry<void>* o) : leafs(l), others(o), a(l->count()), b(o->count()) {}
  void undo() const noexcept {
    if (leafs->count() > a) leafs->resize(a);
    if (others->count() > b) others->resize(b);
  }
};

// Slots: the per-child temporaries of one VECTOR.
struct Slots {
  std::vector<CoreStrg> names;
  std::vector<double> positions;
  std::vector<double> pubvals;
  std::vector<int32_t> syncdisp;
  std::vector<CoreNode*> nodes;
  uint8_t leaf = 1;
  explicit Slots(size_t n) : names(n, CoreStrg("")), positions(n), pubvals(n), syncdisp(n), nodes(n) {}
  // drop: deletes the child nodes no parent owns yet.
  void drop() noexcept {
    for (CoreNode*& c : nodes) {
      delete c;
      c = nullptr;
    }
  }
};

bool isElement(const CoreXmln* k) { return k != nullptr && normeq(k->name, kwELEMENT, false); }

// Position: the vector-position part of an ELEMENT's CONTROL, which both
// forms read: the position mode (SOURCE present), the range (CONTROL's when
// SOURCE and MINVALUE are both present, else the node's own), the vector
// source and the publication (BUSSOURCE).
struct Position {
  uint8_t mode = 0;
  double mn = 0.0;
  double mx = 0.0;
  CoreStrg source;
  uint8_t publish = 0;
  CoreStrg pubname;

  Position(const CoreXmln& ctl, const CoreNode& node)
      : mode(ctl.haskv(kwSOURCE) ? 1 : 0),
        source(ctl.getst(kwSOURCE)),
        publish(ctl.haskv(kwBUSSOURCE) ? 1 : 0),
        pubname(ctl.getst(kwBUSSOURCE)) {
    const bool own = mode != 0 && ctl.haskv(kwMINVALUE);
    mn = own ? ctl.getdd(kwMINVALUE, 0.0) : node.vmin;
    mx = own ? ctl.getdd(kwMAXVALUE, 0.0) : node.vmax;
  }
  // text: the start of the CONTROL log line, up to the publication slot name
  // and its ":".
  CoreStrg text() const {
    const CoreStrg& c = sep();
    return kwCONTROL + c + CoreStrg(mode != 0 ? "S:" : "-:") + num(mn) + c + num(mx) + c + source + c +
           CoreStrg(publish != 0 ? "B:" : "-:") + pubname + c;
  }
};

// Descent: the shape both forms share. `Form` gives:
//   Node                              node type built for a VECTOR
//   Mark mark()                        the tree's arrays
//   Node* vect(const CoreXmln*)        reads a VECTOR (the program's reader)
//   void control(Node&, ctl, depth)    applies and logs an ELEMENT's CONTROL
//   bool syncdisp                      SYNCDISPLACEMENT is read
template <class Form>
class Descent {
 public:
  using Node = typename Form::Node;
  Descent(CoreProg& p, Form& f) : p_(p), f_(f) {}

  // element: one ELEMENT into `out`; its node.
  Node* element(const CoreXmln* el, CoreProg::TreeChild& out) {
    if (el == nullptr) return nullptr;
    DepthStep step(p_.elemseen);
    const int32_t d = step.depth();
    logmsg(kwELEMENT, d, kLogLevel);
    const Mark m = f_.mark();
    Node* node = nullptr;
    out.isfile = 0;
    try {
      if (el->haskv(kwVECTOR)) {
        node = f_.vect(el->findc(kwVECTOR));
      } else if (el->haskv(kwFILENAME)) {
        node = file(el, d, out);
      }
      out.node = node;
      out.weight = el->getdd(kwWEIGHT, 0.0);
      out.busweight = el->getdd(kwBUSWEIGHT, 0.0);
      logmsg(kwWEIGHT + sep() + num(out.weight), d + 1, kLogLevel);
      logmsg(kwBUSWEIGHT + sep() + num(out.busweight), d + 1, kLogLevel);
      if (Form::syncdisp && el->haskv(kwSYNCDISPLACEMENT)) {
        out.syncdisp = el->getin(kwSYNCDISPLACEMENT);
        logmsg(kwSYNCDISPLACEMENT + sep() + num(out.syncdisp), d + 1, kLogLevel);
      }
      // CONTROL without a node to apply it to is ignored.
      if (node != nullptr && el->haskv(kwCONTROL)) f_.control(*node, *el->findc(kwCONTROL), d + 1);
    } catch (...) {
      delete node;
      out.node = nullptr;
      m.undo();
      throw;
    }
    return node;
  }

  // vector: one VECTOR: its children through the form's ELEMENT reader,
  // then the node, appended to the leaf or the other array.
  template <class Build>
  Node* vector(const CoreXmln* vec, Build build) {
    DepthStep step(p_.elemseen);
    const int32_t d = step.depth();
    logmsg(kwVECTOR, d, kLogLevel);
    LevelStep level(p_);
    const Mark m = f_.mark();
    int32_t n = 0;
    for (int32_t k = 0; k < vec->nkids(); ++k) n += isElement(vec->kid(k)) ? 1 : 0;
    Slots s(static_cast<size_t>(n));
    Node* node = nullptr;
    try {
      for (int32_t k = 0, j = 0; k < vec->nkids(); ++k) {
        if (!isElement(vec->kid(k))) continue;
        CoreProg::TreeChild c;
        s.nodes[j] = f_.elem(vec->kid(k), c);
        s.names[j] = c.filename;
        s.positions[j] = c.weight;
        s.pubvals[j] = c.busweight;
        s.syncdisp[j] = c.syncdisp;
        s.leaf = s.leaf != 0 && c.isfile != 0 ? 1 : 0;
        ++j;
      }
      node = build(s, n, d + 1);
      // The node owns the children now.
      for (CoreNode*& c : s.nodes) c = nullptr;
      if (s.leaf != 0)
        m.leafs->append(node);
      else
        m.others->append(node);
    } catch (...) {
      delete node;
      s.drop();
      m.undo();
      throw;
    }
    return node;
  }

 private:
  // LevelStep: one VECTOR level of the descent; a level beyond kTreeLevels
  // fails naming the innermost control file.
  class LevelStep {
   public:
    explicit LevelStep(CoreProg& p) : p_(p) {
      if (++p_.treelevels > CoreProg::kTreeLevels) {
        --p_.treelevels;
        fail(p_.treefiles != nullptr ? p_.treefiles->name : kwVECTOR);
      }
    }
    ~LevelStep() { --p_.treelevels; }
    LevelStep(const LevelStep&) = delete;
    LevelStep& operator=(const LevelStep&) = delete;

   private:
    CoreProg& p_;
  };

  // file: an ELEMENT with FILENAME: a vector file (no node) or a control file.
  Node* file(const CoreXmln* el, int32_t d, CoreProg::TreeChild& out) {
    const CoreStrg fname = el->getst(kwFILENAME);
    if (el->haskv(kwFILEPATH)) p_.filepath = el->getst(kwFILEPATH);
    const CoreStrg local = p_.filepath + fname;
    const CoreStrg full = p_.vecdir + local;
    logmsg(kwFILENAME + sep() + full, d + 1, kLogLevel);
    if (!CoreFsys::confined(local)) fail(full);
    out.filename = full;
    if (!el->haskv(kwCONTROL)) {
      out.isfile = 1;
      return nullptr;
    }
    const CoreStrg key = pathkey(full);
    for (const CoreProg::TreeFile* t = p_.treefiles; t != nullptr; t = t->outer)
      if (pathkey(t->name) == key) fail(full);
    const CoreStrg text = CoreProg::fsytxt(p_.fsys, full);
    if (text == CoreStrg("0")) fail(full);
    CoreHndl<CoreXml_> doc(new CoreXml_(false));
    const CoreXmln* top = nullptr;
    try {
      const CoreXmln* root = doc->parse(text);
      top = root != nullptr ? root->findc(kwVECTOR) : nullptr;
    } catch (const CoreAnsx&) {
      top = nullptr;
    }
    if (top == nullptr) fail(full);
    OpenFile open(p_, full);
    return f_.vect(top);
  }

  // OpenFile: a control file on the descent's stack while it is read.
  class OpenFile {
   public:
    OpenFile(CoreProg& p, const CoreStrg& name) : p_(p), rec_{name, p.treefiles} { p_.treefiles = &rec_; }
    ~OpenFile() { p_.treefiles = rec_.outer; }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

   private:
    CoreProg& p_;
    CoreProg::TreeFile rec_;
  };

  CoreProg& p_;
  Form& f_;
};

// arrays: the two node arrays of a tree; throws when they are gone.
Mark arrays(const CoreHndl<CoreArry<void>>& a, const CoreHndl<CoreArry<void>>& b) {
  if (!a.valid() || !b.valid()) throw std::logic_error("tree node arrays missing");
  return Mark(a.get(), b.get());
}

// FullForm: kernel nodes of element e.
struct FullForm {
  using Node = CoreNode;
  static constexpr bool syncdisp = true;
  CoreProg& p;
  int16_t e;
  CoreElem& rec() const {
    if (e < 0 || static_cast<uint32_t>(e) >= p.elems.count()) throw std::out_of_range("element index");
    return *p.elems.at(static_cast<uint32_t>(e));
  }
  Mark mark() const { return arrays(rec().arr1, rec().arr2); }
  CoreNode* vect(const CoreXmln* v) { return p.elvect(v, e); }
  CoreNode* elem(const CoreXmln* el, CoreProg::TreeChild& c) { return p.elnode(el, e, c); }

  static void control(CoreNode& node, const CoreXmln& ctl, int32_t depth) {
    const Position at(ctl, node);
    const double panwid = ctl.getdd(kwPANFACTOR, 0.0) / 90.0;
    const CoreStrg pansrc = ctl.haskv(kwPANFACTOR) ? xmlgetsd(&ctl, kwPANSOURCE, kwOFF) : CoreStrg(kwOFF);
    const double gpdepth = dbtolin(ctl.getdd(kwGAINPADFACTOR, 0.0));
    const CoreStrg gpsrc = xmlgetsd(&ctl, kwGAINPADSOURCE, kwON);
    const uint8_t gainon = ctl.haskv(kwGAINSOURCE) ? 1 : 0;
    const CoreStrg gainsrc = xmlgetsd(&ctl, kwGAINSOURCE, kwOFF);
    const uint8_t normalise = ctl.haskv(kwGAINLIMITER) ? 1 : 0;
    const double nrmpos = ctl.getdd(kwGAINHANDLE, node.vmin);
    const double nrmmix = ctl.getdd(kwGAINLIMITER, 1.0);
    node.setct(at.mode, at.mn, at.mx, at.source, at.publish, at.pubname, panwid, pansrc, gpdepth, gpsrc, gainon,
               gainsrc, normalise, nrmpos, nrmmix);
    const CoreStrg& c = sep();
    logmsg(at.text() + num(gpdepth) + c + gpsrc + c + num(nrmpos) + c +
               (gainon != 0 ? gainsrc + c : CoreStrg("-:")) + num(nrmmix) + c + num(panwid) + c + pansrc,
           depth, kLogLevel);
  }
};

// RawForm: RAW element nodes of raw set g.index.
struct RawForm {
  using Node = CoreNraw;
  static constexpr bool syncdisp = false;
  CoreProg& p;
  const CoreProg::RawGroup& g;
  int32_t period;  // parent period of the VECTOR being read
  CoreStge& rec() const {
    if (g.index < 0 || g.index >= CoreProg::kRaws) throw std::out_of_range("raw set index");
    return p.raws[g.index];
  }
  Mark mark() const { return arrays(rec().arr1, rec().arr2); }
  CoreNraw* vect(const CoreXmln* v) { return p.rwvect(v, g, period); }
  CoreNraw* elem(const CoreXmln* el, CoreProg::TreeChild& c) { return p.rwnode(el, g, period, c); }

  static void control(CoreNraw& node, const CoreXmln& ctl, int32_t depth) {
    const Position at(ctl, node);
    node.setct(at.mode, at.mn, at.mx, at.source, at.publish, at.pubname);
    logmsg(at.text(), depth, kLogLevel);
  }
};

// common: the VECTOR's COMMON child; an empty stand-in (every key absent)
// when it has none.
const CoreXmln& common(const CoreXmln* vec, const CoreXmln& none) {
  const CoreXmln* c = vec->findc(kwCOMMON);
  return c != nullptr ? *c : none;
}

// rate: a rate key in samples: absent -1; a positive time scaled to the
// sample rate; zero or negative passed on.
int32_t rate(const CoreXmln& c, const CoreStrg& key, int32_t samplerate) {
  if (!c.haskv(key)) return -1;
  return ppmscale(samplerate, c.getid(key, -1));
}

// over: a rate relative to a period (a period of 0 or less divides by 1).
int32_t over(int32_t v, int32_t period) { return v / (period > 0 ? period : 1); }

}  // namespace

CoreStrg CoreProg::fsytxt(const CoreHndl<CoreFsys>& fs, CoreStrg name) {
  if (!fs.valid()) return CoreStrg("0");
  bool opened = false;
  return fs->getas(name, opened, false);
}

CoreNode* CoreProg::eltree(const CoreXmln* element, int16_t e) {
  treefiles = nullptr;
  treelevels = 0;
  TreeChild c;
  return elnode(element, e, c);
}

CoreNode* CoreProg::elnode(const CoreXmln* element, int16_t e, TreeChild& out) {
  FullForm f{*this, e};
  return Descent<FullForm>(*this, f).element(element, out);
}

CoreNode* CoreProg::elvect(const CoreXmln* vector, int16_t e) {
  FullForm f{*this, e};
  // The element record keeps its unit's method table, which has no selected
  // slot and no device context; the nodes take the kernel player, so they
  // get none and use the double family.
  CoreKply* const unit = nullptr;
  return Descent<FullForm>(*this, f).vector(vector, [&](Slots& s, int32_t n, int32_t depth) {
    const CoreXmln none("");
    const CoreXmln& c = common(vector, none);
    const double vmin = c.getdd(kwMINVALUE, 0.0);
    const double vmax = c.getdd(kwMAXVALUE, 0.0);
    const double pubmin = c.getdd(kwBUSMINVALUE, 0.0);
    const double pubmax = c.getdd(kwBUSMAXVALUE, 0.0);
    const CoreStrg label = c.getst(kwUNITVALUE);
    const double liquid = c.getdd(kwLIQUIDFACTOR, 0.0) / 100.0;
    int32_t offset = c.getid(kwOFFSET, 0);
    if (forceoffset >= 0 && forceoffset < offset) offset = forceoffset;
    int32_t fadein = c.getid(kwFADEIN, 0);
    if (fadein > offset) fadein = offset;
    int32_t fadeout[2] = {0, 0};
    int32_t lenrt[2] = {0, 0};
    const CoreStrg ot[2] = {kwOT + CoreStrg("1"), kwOT + CoreStrg("2")};
    if (c.haskv(ot[0]) || c.haskv(ot[1])) {
      for (int r = 0; r < 2; ++r) {
        if (!c.haskv(ot[r])) continue;
        const CoreXmln& o = *c.findc(ot[r]);
        fadeout[r] = o.getid(kwFADEOUT, 0);
        lenrt[r] = o.getid(kwLENGTH, 0);
      }
    } else {
      lenrt[0] = lenrt[1] = -1;
      if (c.haskv(kwFADEOUT)) fadeout[0] = c.getid(kwFADEOUT, 0);
      if (c.haskv(kwLENGTH)) lenrt[0] = c.getid(kwLENGTH, -1);
    }
    const CoreStrg liqsrc = xmlgetsd(&c, kwLIQUIDSOURCE, kwON);
    const int32_t imode = c.getin(kwSWITCHMODE);
    int16_t busidx = -1, busch = -1;
    uint8_t busflag = 0;
    if (c.haskv(kwSYNC)) {
      busidx = static_cast<int16_t>(c.getin(kwSYNC));
      if (c.haskv(kwSYNCCHAN)) busch = static_cast<int16_t>(c.getin(kwSYNCCHAN));
      busflag = c.getin(kwSYNCFORCEPOSITIVE) != 0 ? 1 : 0;
    }
    auto* node = new CoreNode(pool, respool, unit, s.leaf, n, s.names.data(), s.positions.data(), s.nodes.data(),
                              vmin, vmax, s.pubvals.data(), pubmin, pubmax, label, sources, liquid, liqsrc, offset,
                              fadein, fadeout, lenrt, imode, -1, -1, busslots, busidx, busch, s.syncdisp.data(),
                              busflag, tmsxfade, convxfadesmooth, tmstrimend);
    const CoreStrg& k = sep();
    logmsg(kwCOMMON + k + num(n) + k + CoreStrg(s.leaf != 0 ? "L:" : "T:") + num(vmin) + k + num(vmax) + k +
               num(pubmin) + k + num(pubmax) + k + label + k + num(liquid) + k + liqsrc + k + num(offset) + k +
               num(fadein) + k + num(fadeout[0]) + k + num(lenrt[0]) + k + num(imode),
           depth, kLogLevel);
    return node;
  });
}

CoreNraw* CoreProg::rwtree(const CoreXmln* element, const RawGroup& g) {
  treefiles = nullptr;
  treelevels = 0;
  TreeChild c;
  return rwnode(element, g, g.period, c);
}

CoreNraw* CoreProg::rwnode(const CoreXmln* element, const RawGroup& g, int32_t period, TreeChild& out) {
  RawForm f{*this, g, period};
  return Descent<RawForm>(*this, f).element(element, out);
}

CoreNraw* CoreProg::rwvect(const CoreXmln* vector, const RawGroup& g, int32_t period) {
  const CoreXmln none("");
  const CoreXmln& c = common(vector, none);
  // The dividers come first: the children are read with this VECTOR's
  // period as their parent period.
  int32_t nddiv = rate(c, kwPROGRAMRATE, samplerate);
  int32_t chdiv = rate(c, kwSPOTOFFPROGRAMRATE, samplerate);
  const int32_t v = rate(c, kwVECTORPROGRAMRATE, samplerate);
  const int32_t w = rate(c, kwVECTORSPOTOFFPROGRAMRATE, samplerate);
  int32_t p = period;
  if (v > 0) {
    nddiv = over(v, p);
    p = v;
  }
  if (w > 0) chdiv = over(w, p);
  // A divider of 0 (shorter than a sample or than the parent period) would
  // stop the node: it counts every tick.
  if (nddiv == 0) nddiv = 1;
  if (chdiv == 0) chdiv = 1;
  RawForm f{*this, g, p};
  return Descent<RawForm>(*this, f).vector(vector, [&](Slots& s, int32_t n, int32_t depth) {
    const double vmin = c.getdd(kwMINVALUE, 0.0);
    const double vmax = c.getdd(kwMAXVALUE, 0.0);
    const double pubmin = c.getdd(kwBUSMINVALUE, 0.0);
    const double pubmax = c.getdd(kwBUSMAXVALUE, 0.0);
    const double liquid = c.getdd(kwLIQUIDFACTOR, 0.0) / 100.0;
    const CoreStrg liqsrc = xmlgetsd(&c, kwLIQUIDSOURCE, kwON);
    const int32_t imode = c.getin(kwSWITCHMODE);
    auto* node = new CoreNraw(pool, respool, s.leaf, n, s.names.data(), s.nodes.data(), s.positions.data(), vmin,
                              vmax, s.pubvals.data(), pubmin, pubmax, sources, envkinds, liquid, liqsrc, nddiv, imode,
                              chdiv, g.publish, g.slot, g.kind, g.unbounded);
    const CoreStrg& k = sep();
    logmsg(kwCOMMON + k + num(n) + k + CoreStrg(s.leaf != 0 ? "L:" : "T:") + num(vmin) + k + num(vmax) + k +
               num(pubmin) + k + num(pubmax) + k + num(liquid) + k + liqsrc + k + num(imode) + k + num(nddiv),
           depth, kLogLevel);
    return node;
  });
}
