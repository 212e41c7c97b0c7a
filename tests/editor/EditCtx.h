#pragma once
// editctx: the plug-in context the skinned-editor tests make their editors
// over: named "Duo" at 48 kHz, its engine the test's (a typed-call fake),
// its skin read from `folder`, no remote link.
#include <string>
#include <utility>

#include "engine/plugin/CorePctx.h"
#include "engine/plugin/PctxMake.h"

inline CoreHndl<CorePctx> editctx(const CoreHndl<CoreEngn>& engine, const std::string& folder) {
  PctxMake m;
  m.engine = [engine](const PctxEngine&) { return engine; };
  m.skin = [folder](SkinArgs a) {
    a.path = CoreStrg(folder.c_str());
    return CoreHndl<CoreSkin>(new CoreSkin(std::move(a)));
  };
  m.remote = [](CoreEngn&, const PctxRemote&) { return false; };
  return CoreHndl<CorePctx>(
      new CorePctx(CoreStrg("/cfg/"), 48000, CoreStrg("Duo"), nullptr, nullptr, nullptr, 0, std::move(m)));
}
