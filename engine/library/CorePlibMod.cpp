// Module programs: a program file that is nowhere to be found is made from
// the template of the module its bank entry names, looked up in the module
// catalogue.

#include "engine/documents/CoreXml_.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// The catalogue key of a module name: the name without slashes and
// backslashes.
CoreStrg modkey(const CoreStrg& name) {
  return replall(replall(name, CoreStrg("/"), CoreStrg("")), CoreStrg("\\"), CoreStrg(""));
}

// Text put into a template as it is: the document subset has no escapes, so
// a "<" or ">" would add elements to the program.
bool plain(const CoreStrg& s) { return s.find(CoreStrg("<")) == 0 && s.find(CoreStrg(">")) == 0; }

}  // namespace

bool CorePlib::rdmod(CorePent& p, const CoreStrg& file, const CoreStrg& vecsub) {
  CoreStrg mfile;
  CoreStrg mcat;
  CoreStrg msub;
  CoreStrg key;
  bool hit = false;
  if (vecsub != CoreStrg("0")) {
    hit = mcat_->path(vecsub, mfile, mcat, msub);
    key = modkey(vecsub);
  }
  if (!hit && p.modname.size() > 0 && p.modname != CoreStrg("0")) {
    hit = mcat_->path(p.modname, mfile, mcat, msub);
    key = modkey(p.modname);
  }
  if (!hit) return false;
  // A module program read again (its file name is then the template's) keeps
  // the name it was made with.
  const CoreStrg prog = p.module != 0 && p.name.size() > 0 ? p.name : filename(file, true);
  if (!plain(prog) || !plain(key)) {
    logmsg(CoreStrg("Module template refused for ") + file, 0, 2);
    return false;
  }
  if (!CoreFsys::confined(msub)) {
    logmsg(CoreStrg("Module data sub-path refused: ") + msub, 0, 2);
    return false;
  }
  p.module = 1;
  p.modname = key;
  p.doc = CoreHndl<CoreXmlb>(new CoreXml_());
  try {
    const CoreStrg base = modsub_ + CoreStrg("/") + msub;
    CoreStrg rel = base + CoreStrg(".XML");
    CoreStrg folder;
    CoreStrg text;
    bool crypt = false;
    bool fromcntr = false;
    bool got = rdxml(rel, folder, text);
    if (!got) {
      rel = base + CoreStrg(".T2P");
      crypt = true;
      // Only a template of its own: not the container the slot may name.
      if ((sharedfs_ != 0 && fsys_->exist(rel)) || locate(rel, folder))
        got = rdt2p(p, rel, CoreStrg("0"), folder, text, fromcntr);
    }
    if (!got) return false;
    p.file = rel;
    if (!hdrtx(p, text, folder, rel, rel, crypt, false, false) || !p.doc.valid()) return false;
    // Second pass: the template's variables take the program's name and the
    // module's name.
    CoreStrg t = p.doc->totxt(false, false);
    t = replall(t, CoreStrg("$NAME"), prog);
    t = replall(t, CoreStrg("$RESOURCENAME"), prog);
    t = replall(t, CoreStrg("$RESOURCEPATH"), key);
    CoreHndl<CoreXmlb> d(new CoreXml_());
    d->parse(t);
    p.doc = d;
    p.name = prog;
    p.cat[0] = mcat;
    return true;
  } catch (...) {
    p.doc = CoreHndl<CoreXmlb>();
    return false;
  }
}
