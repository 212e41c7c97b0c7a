// The plug-in entry of the talvoncore library: a VST 2.4 host calls it with
// its callback and gets the effect's record, or null when the host does not
// answer its version. The effect gets the front panel's display and
// controller.
#include "engine/editor/EditLater.h"
#include "engine/panel/CoreCtrl.h"
#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CoreTvlg.h"
#include "engine/plugin/VstCodes.h"

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  if (host == nullptr || host(nullptr, vst::hostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  try {
    PctxMake make;
    make.display = &CoreDsif::make;
    make.control = CoreCtrl::maker(&EditLater::make);
    return (new CoreTvlg(host, nullptr, std::move(make)))->getAeffect();
  } catch (...) {
    return nullptr;
  }
}

// The same entry under the name older hosts look for.
__attribute__((visibility("default"))) AEffect* vstmain(audioMasterCallback host) __asm__("main");
AEffect* vstmain(audioMasterCallback host) { return VSTPluginMain(host); }

}  // extern "C"
