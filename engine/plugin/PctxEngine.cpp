#include <memory>
#include <utility>

#include "engine/plugin/ModLink.h"
#include "engine/plugin/PctxMake.h"
#include "engine/remote/CorePrct.h"

namespace {

// instance: an engine instance read from configuration `name` in folder
// `dir` at `rate`, numbered `number`, on the context's pools.
std::shared_ptr<InstanceApi> instance(const PctxEngine& args, CoreStrg dir, int32_t rate, CoreStrg name,
                                      CoreHndl<CoreFsys> fsys, int32_t number, CoreHndl<CoreBusx> bus,
                                      CoreHndl<CoreModh> modh) {
  PrcsInit p;
  p.modbind = std::move(modh);
  p.pool = args.pool;
  p.cfgdir = std::move(dir);
  p.rate = rate;
  p.cfgname = std::move(name);
  p.ctxfsys = std::move(fsys);
  p.respool = args.shared;
  p.instance = number;
  p.bus = std::move(bus);
  return std::make_shared<CorePrct>(std::move(p));
}

}  // namespace

CoreHndl<CoreEngn> pctxeng(const PctxEngine& args) {
  EngInit init;
  init.pool = args.pool;
  // One module host for the engine, its instances and its analysis.
  init.modh = CoreHndl<CoreModh>(new CoreModh(args.pool));
  const CoreHndl<CoreModh> modh = init.modh;
  init.make = [args, modh](int32_t number) {
    return instance(args, args.folder, args.rate, args.name, args.fsys, number, CoreHndl<CoreBusx>(), modh);
  };
  // The instances of a plug-in host's definition: its folder and file, the
  // host's rate and the file-system manager the engine made for them.
  init.makedef = [args, modh](const EngInit::EngDef& d) {
    return instance(args, d.dir, d.rate, d.file, d.fsys, d.number, d.bus, modh);
  };
  CoreHndl<CoreEngn> eng(new CoreEngn(std::move(init)));
  // A module host connected to a module server reaches it through an
  // engine object of its own, without configuration, on the same pool.
  modh->setmk([pool = args.pool, rate = args.rate, stamp = args.stamp]() -> ModClient* {
    PctxEngine a;
    a.pool = pool;
    a.folder = CoreStrg("");
    a.name = CoreStrg("");
    a.rate = rate;
    a.stamp = stamp;
    return new ModLink(pctxeng(a));
  });
  return eng;
}
