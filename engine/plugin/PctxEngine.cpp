#include <memory>

#include "engine/plugin/PctxMake.h"
#include "engine/remote/CorePrct.h"

CoreHndl<CoreEngn> pctxeng(const PctxEngine& args) {
  EngInit init;
  init.pool = args.pool;
  init.make = [args](int32_t number) {
    PrcsInit p;
    p.pool = args.pool;
    p.cfgdir = args.folder;
    p.rate = args.rate;
    p.cfgname = args.name;
    p.ctxfsys = args.fsys;
    p.respool = args.shared;
    p.instance = number;
    return std::shared_ptr<InstanceApi>(std::make_shared<CorePrct>(std::move(p)));
  };
  // The instances of a plug-in host's definition: its folder and file, the
  // host's rate and the file-system manager the engine made for them.
  init.makedef = [args](const EngInit::EngDef& d) {
    PrcsInit p;
    p.pool = args.pool;
    p.cfgdir = d.dir;
    p.rate = d.rate;
    p.cfgname = d.file;
    p.ctxfsys = d.fsys;
    p.respool = args.shared;
    p.instance = d.number;
    p.bus = d.bus;
    return std::shared_ptr<InstanceApi>(std::make_shared<CorePrct>(std::move(p)));
  };
  return CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
}
