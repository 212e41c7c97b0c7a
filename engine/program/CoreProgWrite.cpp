// The program-wide writers: the mix values and gains, the program keys, the
// element kernel lengths and the sibling-element keys.
#include "engine/documents/CoreXml_.h"
#include "engine/program/CoreProg.h"
#include "engine/program/ProgWrite.h"
#include "engine/runtime/CoreLock.h"

namespace {

const CoreStrg kWriteProgram("PROGRAM");

// Normalised value of a Control, read under its lock: the fixed value of a
// locked Control, else the current slot's position in the range.
double normal(CoreCntl& c) {
  CoreLock g(c.lock.get());
  if (c.locked != 0) return c.lockedval;
  return (c.value[c.cur] - c.min) * c.invrange;
}

// source: the text of a factor's source key. A factor read without its
// source key binds the empty text as the constant 1 (range [1, 1]); that
// state is written "0", the absent key, because an empty key counts as
// present and would bind the "OFF" slot over [0, 1] at the next load.
CoreStrg source(const CoreStrg& text, const CoreMvar& var) {
  if (text.size() == 0 && var.min == 1.0 && var.max == 1.0) return CoreStrg("0");
  return text;
}

}  // namespace

void CoreProg::wrmix(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  for (int32_t n = 1; n <= expandedmixes + 10 && n <= kControls; ++n) {
    if ((n == 9 && mix9 == 0) || (n == 10 && mix10 == 0)) continue;
    CoreCntl& c = *controls[n - 1];
    bool stored = false;
    double v = 0.0;
    {
      CoreLock g(c.lock.get());
      stored = c.enabled.count() > 0 && *c.enabled.at(0) != 0;
      v = c.value[0];
    }
    const CoreStrg key = ProgWrite::numbered("MIX", n);
    if (stored)
      w.key({kWriteProgram}, key, ProgWrite::decimal(v));
    else
      w.drop({kWriteProgram, key});
  }
  w.key({kWriteProgram}, CoreStrg("GAININ"), ProgWrite::gain(2.0 * normal(*controls[8])));
  w.key({kWriteProgram}, CoreStrg("GAINOUT"), ProgWrite::gain(2.0 * normal(*controls[9])));
}

void CoreProg::wrprg(CoreHndl<CoreXmlb> doc) {
  ProgWrite w(doc);
  auto text = [&](const char* key, const CoreStrg& v) { w.key({kWriteProgram}, CoreStrg(key), v); };
  auto integer = [&](const char* key, int32_t v) { w.key({kWriteProgram}, CoreStrg(key), ProgWrite::integer(v)); };
  auto gain = [&](const char* key, double v) { w.key({kWriteProgram}, CoreStrg(key), ProgWrite::gain(v)); };
  text("NAME", name);
  text("CATEGORY", category[0]);
  text("SUBCATEGORY1", category[1]);
  text("SUBCATEGORY2", category[2]);
  text("DESCRIPTION", description);
  if (!(vectorfilename == CoreStrg("0"))) text("VECTORFILENAME", vectorfilename);
  gain("GAINPADIN", gainpadin);
  gain("GAINPADOUT", gainpadout);
  integer("LOOKAHEAD", lookahead);
  w.key({kWriteProgram}, CoreStrg("FEEDBACKFACTOR"), ProgWrite::decimal(feedbackfactor * 100.0));
  text("FEEDBACKSOURCE", source(feedbacksource, *feedbackvar));
  text("LOOKAHEADSOURCE", lookaheadsource);
  gain("GAINDRYFACTOR", gaindryfactor);
  text("GAINDRYSOURCE", source(gaindrysource, *gaindryvar));
  integer("SMOOTH", smooth);
  integer("FORCEOT2", forceot2);
  integer("INVISIBLETHREAD", invisiblethread);
  integer("FORCEHYBRID", forcehybrid);
  integer("FORCEMONO", forcemono);
  integer("HDIM", hdim);
  integer("SOFTWAREBYPASS", softwarebypass);
  integer("FORCERATE", samplerate);
  integer("FORCEQUADRORUNNING", quadrorunning0);
  integer("GROUP", group);

  // The element length sections.
  const CoreStrg kForce("FORCEOT2"), kElement("ELEMENT"), kVector("VECTOR"), kCommon("COMMON");
  const CoreStrg kLength("LENGTH"), kFadeout("FADEOUT");
  for (int32_t r = 0; r < elemcount && static_cast<uint32_t>(r) < elems.count(); ++r) {
    const CoreElem& e = *elems.at(static_cast<uint32_t>(r));
    if (e.flag == 0 || e.dimschanged == 0) continue;
    const CoreStrg h = ProgWrite::numbered("H", r + 1);
    w.drop({kWriteProgram, h, kForce});
    if (e.forceot2 != 0) {
      const CoreStrg path[] = {kWriteProgram, h, kForce};
      if (auto* x = dynamic_cast<CoreXml_*>(doc.get()))
        x->setvl(path, 3, new CoreXmln(CoreStrg("1")), true);
      else
        w.key({kWriteProgram, h}, kForce, CoreStrg("1"));
    }
    // A tree read from a control file has no inline VECTOR: walking into
    // one would add an empty VECTOR that replaces the tree at the next load.
    if (w.find({kWriteProgram, h, kElement, kVector}) == nullptr) continue;
    w.drop({kWriteProgram, h, kElement, kVector, kCommon, kFadeout});
    w.drop({kWriteProgram, h, kElement, kVector, kCommon, kLength});
    const CoreElem* fast = &e;
    if (forcehybrid != 0 && r == 0 && static_cast<uint32_t>(elemcount) < elems.count() &&
        elems.at(static_cast<uint32_t>(elemcount))->flag != 0)
      fast = elems.at(static_cast<uint32_t>(elemcount));
    const struct {
      const char* name;
      int32_t length, fadeout;
    } ots[] = {{"OT1", e.iVirn2dim, e.iVtfadeout}, {"OT2", fast->iVirn3dim, fast->iVtfadeoutext}};
    for (const auto& o : ots) {
      auto* node = new CoreXmln(CoreStrg(o.name));
      try {
        ProgWrite::add(*node, kLength, ProgWrite::time(o.length, samplerate));
        ProgWrite::add(*node, kFadeout, ProgWrite::time(o.fadeout, samplerate));
      } catch (...) {
        delete node;
        throw;
      }
      w.put({kWriteProgram, h, kElement, kVector, kCommon}, node);
    }
  }
}

void CoreProg::wrmod(CoreHndl<CoreXmlb> doc, int32_t index, CoreStrg element, CoreStrg group) {
  if (index <= -2) return;
  ProgWrite w(doc);
  if (index >= 0) w.key({kWriteProgram}, CoreStrg("VORSEKELEMENT"), ProgWrite::integer(index));
  if (element.size() > 0) w.key({kWriteProgram}, CoreStrg("VORSEKELEMENTNAME"), element);
  if (group.size() > 0) w.key({kWriteProgram}, CoreStrg("VORSEKGROUP"), group);
}
