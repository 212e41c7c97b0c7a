#pragma once
// LoadStep: plays the engine's load step towards a program: takes the
// program-holder, processing and worker done locks, hands over the
// file-system manager and the minimum block length, parses the program text,
// logs it and calls CoreProg::load_ in one of the engine's two call forms.
// After a true result it logs "buffers allocation starts", checks the engine
// version against the program's VF..VT range (byte-wise text comparison) when
// the check is on, and copies the sibling-element values it keeps.
#include <string>

#include "engine/documents/CoreXml_.h"
#include "engine/program/CoreProg.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/Logger.h"

struct LoadStep {
  static constexpr const char* kVersion = "1.4.908";

  // The call forms: the native form loads without rate conversion and with
  // sharing; the full form passes the flags and values below.
  enum class Form { native, full };

  CoreSema holder, processing, done;
  CoreXml_ doc;
  bool versioncheck = true;
  bool keepvalues = false, applyrate = false, share = false;
  int32_t value0 = 0, value1 = 0;
  // What the instance copied after an accepted load.
  int32_t vorsekelement = -2;
  CoreStrg vorsekelementname{""};
  // The last call's load_ result (before the version check).
  bool loaded = false;

  // run: the whole step; true when the program is accepted. An exception
  // that leaves load_ is swallowed and fails the step.
  bool run(CoreProg& p, const CoreHndl<CoreFsys>& fs, int32_t minblockdim, const std::string& text,
           Form form = Form::full) {
    holder.acqre();
    processing.acqre();
    done.acqre();
    p.setfsys(fs);
    const CoreXmln* root = doc.parse(CoreStrg(text.c_str()));
    p.minblockdim = minblockdim;
    logmsg(doc.totxt(false, false), 0, 7);
    loaded = false;
    try {
      loaded = form == Form::native ? p.load_(root, true, false, keepvalues, true, 0, 0)
                                    : p.load_(root, false, applyrate, keepvalues, share, value0, value1);
    } catch (...) {
      loaded = false;
    }
    bool ok = loaded;
    if (ok) {
      logmsg(CoreStrg("buffers allocation starts"), 1, 2);
      if (versioncheck && !(p.vf <= CoreStrg(kVersion) && CoreStrg(kVersion) <= p.vt)) ok = false;
      if (ok) {
        vorsekelement = p.vorsekelement;
        vorsekelementname = p.vorsekelementname;
      }
    }
    done.relse();
    processing.relse();
    holder.relse();
    return ok;
  }
};
