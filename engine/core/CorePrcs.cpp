#include "engine/core/CorePrcs.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/PrcsLog.h"
#include "engine/core/SkinPick.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/platform/Files.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/LockRank.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/PathUtil.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

namespace {

// Smallest fade length for which fade tables and buffers exist.
constexpr int32_t kFadeMin = 512;

template <class T>
CoreHndl<T> made(T* object) {
  return CoreHndl<T>(object);
}

}  // namespace

CorePrcs::CorePrcs(PrcsInit args, PrcsMake make) {
  try {
    build(args, make);
  } catch (...) {
    failed_ = 1;
    try {
      logerr(CoreStrg("CorePrcs construction failed"), 1);
    } catch (...) {
      // Out of memory for the line too: the flag says it.
    }
  }
}

void CorePrcs::build(PrcsInit& a, PrcsMake& make) {
  // Arguments.
  created = nowdays();
  pool = a.pool;
  ctxfsys = a.ctxfsys;
  storeopt = a.storeopt;
  mountopt = a.mountopt;
  respool = a.respool;
  instance = a.instance;
  callrate = a.rate;

  // The MIDI learn table, the patch store and the stopwatches (the
  // configuration members hold their defaults already).
  midi = made(new CoreMidi());
  patches = made(new CorePtcl());
  watch1 = made(new CoreStpw());
  watch2 = made(new CoreStpw());

  // The master configuration, with the routing table's channel functions,
  // the patch store and the MIDI learn slots.
  PrcsArgs ra;
  ra.folder = a.cfgdir;
  ra.name = a.cfgname;
  ra.text = a.cfgtext;
  ra.instance = instance;
  ra.rate = a.rate;
  ra.fsys = ctxfsys;
  ra.mount = mountopt;
  routing.setup = instance;
  cfg.rdcfg(ra, *patches, *midi, routing);

  // Block sizes and latency, vendor, start-up log.
  szblk(cfg, sizes);
  threaded_ = sizes.worker;
  cfg.vendr();
  lgwarn(cfg);
  lgbeg(cfg, a.logelsewhere);
  lgcfg(cfg, sizes, a.rate);
  // Values outside their key's range, refused or clamped while reading.
  for (const CoreStrg& line : cfg.bounded) logerr(CoreStrg("Master configuration ") + line, 1);

  // Skin choice.
  chooseskin();

  // Effective defaults.
  cfg.dflts();

  // Debug folder, work texts, cells, shared handles, key index.
  debugdir = cfg.DATAPATH + CoreStrg("DEBUG/");
  worktexts.assign(10, CoreStrg(""));
  worktexts.emplace_back("0");
  worktexts.emplace_back("NULL");
  bootcell = made(new CoreMbox(1));
  standbycell = made(new CoreMbox(1));
  clipcell = made(new CoreMbox(0));
  bypasscell = made(new CoreMbox(1));
  groupcell = made(new CoreMbox(0));
  elemcell = made(new CoreMbox(0));
  patchcell = made(new CoreMbox(0));
  clock = a.clock;
  bus = a.bus;
  modbind = a.modbind;
  if (make.kidx) kidx = make.kidx();

  // Skin paths, add-on, vector container and framework folders.
  skinpaths();
  if (cfg.ADDONSUBPATH.size() > 0) addondir = slashes(cfg.folder + cfg.ADDONSUBPATH);
  vecdir = cfg.TCONTAINERSUBPATH.size() > 0 ? slashes(cfg.folder + cfg.TCONTAINERSUBPATH)
                                            : slashes(cfg.DATAPATH + cfg.VECTORSUBPATH);
  if (cfg.FRAMEWORKSUBPATH.size() > 0) cfg.FRAMEWORKSUBPATH = cfg.folder + cfg.FRAMEWORKSUBPATH;

  // Sample rate and delay compensation.
  szlat(cfg, sizes, callrate);
  samplerate = sizes.rate;
  initrate = sizes.initRate;
  initforced = sizes.rateForced;
  extmark1 = sizes.extMark;
  extmark2 = sizes.extMark2;
  delaycomp = sizes.compensation;
  baseblock = sizes.dspbf;
  blocksize = sizes.dspbf;
  hostdim = cfg.HOSTBUFFER;
  synccell = made(new CoreMbox(0));
  logmsg(CoreStrg("DELAY COMPENSATION:") + CoreStrg(static_cast<int>(sizes.compensation)), 0, 3);

  // Thread count of the arithmetic kernel library.
  if (cfg.IPPTHREADS > 0) astnt(cfg.IPPTHREADS);
  int32_t threads = 0;
  agtnt(&threads);
  logmsg(CoreStrg("getNumThreads:") + CoreStrg(threads), 0, 3);

  tempo = cfg.BPMDEFAULT > 0.0 ? cfg.BPMDEFAULT : 120.0;
  bypoutgain = 1.0;

  // Fade lengths, protection level, refresh overflow; the GPU bridge
  // binding.
  szfad(cfg, sizes);
  gpu = made(new CoreCudb());

  // Kernel units; rate plan table.
  mkunits();
  if (cfg.DYNAMICRATECONVERSION) {
    rateplans = made(new CoreRptb(pool));
    rateplans->rlist();
  }

  // Program library.
  if (make.plib) {
    plib = make.plib(libargs(static_cast<uint8_t>(a.nocache != 0 ? 0 : (cfg.CACHESUBPATH.size() > 0 ? 1 : 0))));
  }

  // Locks, rings, scratch, followers, mode record, message store,
  // fade tables.
  // Each with its place in the lock order (engine/LOCKS.md).
  proclock = made(new CoreSema(LockRank::instanceProc));
  bootlock = made(new CoreSema(LockRank::instanceBoot));
  optlock = made(new CoreSema(LockRank::instanceGated));
  donelock = made(new CoreSema(LockRank::instanceGated));
  dsplock = made(new CoreSema(LockRank::instanceDsp));
  ringlock = made(new CoreSema(LockRank::instanceRing));
  entrylock = made(new CoreSema(LockRank::instanceGated));
  chunklock = made(new CoreSema(LockRank::instanceChunk));
  sbturn.setRank(LockRank::instanceSwitch);
  getcklock.setRank(LockRank::instanceGetck);
  ckcopylock.setRank(LockRank::instanceCopy);
  prmlock.setRank(LockRank::instancePrm);
  patchlock.setRank(LockRank::instancePatch);
  measlock.setRank(LockRank::instanceMeasure);
  ratelock.setRank(LockRank::instanceRate);
  mkbuffers();
  mkfades();

  // Trims, program document, the two data-path managers, dictionary
  // and module catalogue.
  for (double& t : trims) t = cfg.GAINPADINTRIMSYNC ? 0.0 : 1.0;
  progdoc = made<CoreXmlb>(new CoreXml_());
  progfsys = made(new CoreFsys(pool, cfg.DATAPATH, storeopt != 0));
  progfsys->ldlock->setRank(LockRank::instanceLoad);
  datafsys = made(new CoreFsys(pool, cfg.DATAPATH, storeopt != 0));
  progfsys->setsd(vecdir);
  datafsys->setsd(vecdir);
  // Programs and kernels are read only from inside the data folders, links
  // resolved: a link in the data folder pointing elsewhere is not followed.
  progfsys->setrr(rootdirs());
  datafsys->setrr(rootdirs());
  // Module images run from memory only out of containers read from disk in
  // the data folder or the configuration's folder.
  progfsys->settr(trustdirs());
  datafsys->settr(trustdirs());
  if (make.dict) dict = make.dict(cfg.DATAPATH + cfg.DICTIONARYSUBPATH + cfg.DICTIONARYROMNAME);
  if (make.mcat) mcat = make.mcat(cfg.DATAPATH, cfg.MODULESUBPATH);

  // Routing file.
  if (cfg.ROUTINGROMNAME != CoreStrg("NULL")) rtlod(cfg.ROUTINGSUBPATH + cfg.ROUTINGROMNAME);

  // Dictionary and catalogue to the program library.
  if (plib.valid()) {
    plib->setdc(dict);
    if (mcat.valid() && mcat->count() > 0) plib->setmc(mcat, cfg.MODULEPROGRAMSUBPATH);
  }

  // Preset library (instance 1).
  if (instance == 1) mkpresets(make);

  // Events, ghost mode, text log.
  jobevent = made(new CoreEvnt());
  if (cfg.GHOST && !cfg.DISABLEGHOSTOPTIMIZATIONS) cfg.DISABLEEVF = 1;
  tlog = made(new CoreTlog(1, 256));

  // Program object and the parts the instance takes from it.
  ProgArgs pa = progargs();
  prog = make.prog ? make.prog(std::move(pa)) : made(new CoreProg(std::move(pa)));
  if (prog.valid()) {
    prog->setlog(tlog);
    clipout = prog->getclp(0);
    clipin = prog->getclp(1);
    for (int16_t i = 0; i < kBlenders; ++i) {
      blenders.push_back(prog->getblnd(i, false));
      inblenders.push_back(prog->getblnd(i, true));
    }
    for (int16_t i = 0; i < kExternals; ++i) externals.push_back(prog->getmins(i));
    delayer = prog->getdly();
  }

  // Block delays.
  fbdelay = made(new CoreDlyb(pool));
  drydelay = made(new CoreDlyb(pool));
  if (cfg.EXTDELAYCOMPENSATION > 0) extdelay = made(new CoreDlyb(pool));
  extmark1 = -1;
  extmark2 = 0;

  // Each kernel method table to the element of the same index.
  if (prog.valid())
    for (std::size_t u = 0; u < units.size(); ++u) prog->setunit(static_cast<int16_t>(u), units[u].table.get());

  // Work texts, program rate values, the per-instance set-up name.
  for (int i = 0; i < 6; ++i) worktexts[static_cast<std::size_t>(i)] = CoreStrg("");
  if (prog.valid()) {
    if (samplerate >= 1) prog->samplerate = samplerate;
    prog->rateconversion = cfg.RATECONVERSION;
  }
  setupname = cfg.SETUPROMNAME;
  if (instance != 1) {
    CoreStrg drive(""), folder(""), name(""), ext("");
    pathsplit(cfg.SETUPROMNAME, drive, folder, name, ext);
    setupname = drive + folder + name + CoreStrg(static_cast<int>(instance)) + ext;
  }

  // Heuristic optimisation.
  if (cfg.HEURISTICOPTIMIZATIONTYPE == 1 || cfg.HEURISTICOPTIMIZATIONTYPE == 2) cfg.DISABLEMASTEREVF = 1;

  // The worker, last. A thread that cannot be made leaves the instance
  // unthreaded: every job then runs on its poster's thread.
  if (threaded_) {
    worker_.start();
    if (!worker_.alive()) {
      threaded_ = 0;
      logerr(CoreStrg("CorePrcs worker thread could not be created; processing unthreaded"), 1);
    }
  }
}

void CorePrcs::chooseskin() {
  skin = cfg.SKINNAME;
  if (skin.size() > 0) return;
  CoreVect<CoreStrg> names;
  int32_t n = 0;
  dirlist(cfg.DATAPATH + cfg.SKINSUBPATH, CoreStrg("*.T2S"), names, n, CoreStrg("*"));
  if (n < 1) return;
  SkinPick pick(static_cast<uint32_t>(static_cast<int64_t>(nowdays() * 10000000.0)));
  skin = *names.at(static_cast<uint32_t>(pick.index(n)));
}

void CorePrcs::skinpaths() {
  const CoreStrg& data = cfg.DATAPATH;
  if (fileext(data) == CoreStrg(".T2S")) {
    skincontainer = cfg.ALTERNATESKINNAME.size() > 0 ? pathdir(data) + cfg.ALTERNATESKINNAME
                                                     : pathjoin(data, CoreStrg("_SKIN"));
    mergeskin = pathrpl(pathjoin(data, CoreStrg("_MERGESKIN")), CoreStrg(""));
  } else {
    skincontainer = cfg.ALTERNATESKINNAME;
    mergeskin = data + cfg.SKINSUBPATH + cfg.MERGESKINROOTNAME + CoreStrg("_MERGESKIN");
  }
  if (cfg.MERGESKINSUBPATH.size() <= 0) return;
  const CoreStrg folder = slashes(pathdir(mergeskin) + cfg.MERGESKINSUBPATH);
  CoreVect<CoreStrg> names;
  int32_t n = 0;
  const CoreStrg pattern = filename(mergeskin, false) + CoreStrg("*");
  dirlist(folder, pattern, names, n, pattern);
  for (int32_t i = 0; i < n; ++i) mergeskinfiles.push_back(folder + *names.at(static_cast<uint32_t>(i)));
}

void CorePrcs::mkunits() {
  const int32_t count = (cfg.HDIMMAX < 0 ? 0 : cfg.HDIMMAX) + 1;
  units.resize(static_cast<std::size_t>(count));
  unitrecs.assign(static_cast<std::size_t>(count) * 2, 0);
  for (int32_t u = 0; u < count; ++u) {
    KernelUnit& k = units[static_cast<std::size_t>(u)];
    k.slot = made(new CoreSlot(pool));
    k.slot->setnm(cfg.CONVXDEBUGPATH, cfg.CONVXDEBUGCHANNEL);
    k.slot->setpr(cfg.CONVXFADE, cfg.CONVXFADESMOOTH);
    k.name = CoreStrg("H") + CoreStrg(static_cast<int>(u + 1));
    k.table = made(new CoreKmtb());
    k.players.resize(2);
  }
}

void CorePrcs::mkbuffers() {
  const CoreStrg name("PRCS");
  for (int r = 0; r < kRings; ++r) {
    workrings[r] = std::vector<CorePbuf>(kChannels);
    dsprings[r] = std::vector<CorePbuf>(kChannels);
  }
  scratch.allcz(pool, 6, name);
  followers.clear();
  for (int i = 0; i < kFollowers; ++i)
    followers.push_back(made(new CoreEvfm(pool, CoreStrg(""), false, CoreHndl<CoreMsrc>(), CoreHndl<CoreMslt>(),
                                          CoreHndl<CoreMslt>(), CoreHndl<CoreMslt>(), CoreHndl<CoreMslt>())));
  // A work ring carries a mirrored tail of one DSP buffer after its last
  // slot, so that a sub-block crossing the ring end is contiguous.
  for (int c = 0; c < kChannels; ++c)
    for (int r = 0; r < kRings; ++r) {
      workrings[r][static_cast<std::size_t>(c)].allcz(pool, sizes.work + sizes.dspbf, name);
      dsprings[r][static_cast<std::size_t>(c)].allcz(pool, sizes.dspbf, name);
    }
  bypring = std::vector<CorePbuf>(kChannels);
  for (auto& b : bypring) b.allcz(pool, sizes.work, name);
  moderec.modes.assign(8, 3);
  moderec.pointers.assign(4, nullptr);
  moderec.value = 0;
  messages = made(new CoreMxml());
}

void CorePrcs::mkfades() {
  const CoreStrg name("PRCS");
  if (sizes.fadeOut >= kFadeMin) {
    fadeout.allcz(pool, sizes.fadeOut, name);
    fadecrv(sizes.fadeOut, fadeout.dbl(), 1);
    // A crossfade runs both paths into these buffers one piece at a time
    // (see prcss): one DSP buffer each, never more than the fade.
    const int32_t piece = std::min(sizes.fadeOut, std::max(sizes.dspbf, 1));
    for (auto& b : fadebufs) b = made(new CoreAbuf(pool, piece, kChannels));
  }
  if (sizes.fadeIn >= kFadeMin) {
    fadein.allcz(pool, sizes.fadeIn, name);
    fadecrv(sizes.fadeIn, fadein.dbl(), 1);
    fadeinv(sizes.fadeIn, fadein.dbl());
  }
}

PlibArgs CorePrcs::libargs(uint8_t cacheon) const {
  PlibArgs la;
  la.pool = pool;
  la.datadir = cfg.DATAPATH;
  la.altdirs = cfg.altPaths;
  la.setupsub = cfg.SETUPSUBPATH;
  la.progsub = cfg.PROGRAMSUBPATH;
  la.vecsub = cfg.VECTORSUBPATH;
  la.cachesub = cfg.CACHESUBPATH;
  la.fsys = ctxfsys;
  la.famsub = cfg.KAVROSUBPATH;
  la.famplugsub = cfg.KAVROPLUGINSUBPATH;
  la.cacheon = cacheon;
  la.notruncate = cfg.NOCATEGORYTRUNCATION;
  la.cache2nd = cfg.CACHE2NDLEVEL;
  la.cachecsv = cfg.CACHECSV;
  la.compaction = cfg.CACHE2NDLEVELCOMPACTIONTHRESHOLD;
  la.famplugpath = cfg.KAVROPLUGINPATH;
  return la;
}

void CorePrcs::mkpresets(PrcsMake& make) {
  const CoreStrg& data = cfg.DATAPATH;
  const bool container = fileext(data) == CoreStrg(".T2S");
  // A container data path with a preset container beside it.
  if (container) {
    const CoreStrg beside = pathjoin(data, CoreStrg("_PRESETS"));
    if (FILE* f = plat::openFile(beside.text(), "rb")) {
      std::fclose(f);
      cfg.PRESETSUBPATH = filename(beside, true);
    }
  }
  // A container preset library over the preset store manager.
  auto storelib = [&]() {
    presetfsys = made(new CoreFsys(pool));
    PlibArgs la;
    la.pool = pool;
    la.fsys = presetfsys;
    la.cache2nd = 1;
    if (make.plib) presets = make.plib(la);
    if (presets.valid()) presets->setdc(dict);
  };
  if (cfg.PRESETSUBPATHROOTNAME.size() > 0) {
    const CoreStrg root = pathdir(data) + cfg.PRESETSUBPATHROOTNAME;
    CoreVect<CoreStrg> names;
    int32_t n = 0;
    dirlist(pathdir(root), filename(root, false) + CoreStrg("*"), names, n, CoreStrg("0"));
    if (n > 0) {
      storelib();
      for (int32_t i = 0; i < n; ++i) {
        presetfsys->ldfil(pathdir(root) + *names.at(static_cast<uint32_t>(i)));
        if (presets.valid())
          presets->ldbnk(cfg.SETUPROMNAME, 0, 0, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, 0, 1, CoreStrg("0"));
      }
      if (presets.valid()) presetcount = presets->filled();
      cfg.PRESETSUBPATH = CoreStrg("");
    }
  }
  if (cfg.PRESETSUBPATH.size() <= 0) return;
  const CoreStrg where = pathdir(data) + cfg.PRESETSUBPATH;
  if (fileext(cfg.PRESETSUBPATH) == CoreStrg(".T2S")) {
    storelib();
    presetfsys->ldfil(where);
  } else {
    CoreStrg folder = slashes(where);
    if (folder.size() > 0 && folder.text()[folder.size() - 1] != '/') folder += CoreStrg("/");
    // The preset folder is made inside an existing data folder only: a data
    // folder that is missing (a moved installation) is never created.
    if (direxist(pathdir(data).text())) mkdirs(folder);
    const CoreStrg cache = cfg.CACHESUBPATH.size() > 0 ? cfg.CACHESUBPATH : CoreStrg("TEMP/");
    PlibArgs la;
    la.pool = pool;
    la.datadir = folder;
    la.setupsub = cfg.SETUPSUBPATH;
    la.progsub = cfg.PROGRAMSUBPATH;
    la.vecsub = cfg.VECTORSUBPATH;
    la.cachesub = cache;
    la.cacheon = 1;
    if (make.plib) presets = make.plib(la);
    if (presets.valid()) presets->setdc(dict);
  }
  if (!presets.valid()) return;
  presets->ldbnk(cfg.SETUPROMNAME, 0, 1, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, 0, 1, CoreStrg("0"));
  presets->scan(0);
  presets->ldbnk(CoreStrg("0"), 2, 0, cfg.DEFAULTRATEKHZ, cfg.FORCEDRATEKHZ, 0, 1, CoreStrg("0"));
  presetcount = presets->inrow();
}

ProgArgs CorePrcs::progargs() const {
  ProgArgs p;
  p.pool = pool;
  p.fsys = progfsys;
  p.hdimmax = cfg.HDIMMAX;
  p.vecdir = cfg.VECTORSUBPATH;
  p.datadir = cfg.DATAPATH;
  p.cfgdir = cfg.folder;
  p.ltimed = cfg.LTIMED;
  p.lfreqd = cfg.LFREQD;
  p.forceoffset = cfg.FORCEOFFSET;
  p.extoffset = sizes.ahead;
  p.totaloffset = sizes.compensation;
  p.workbuffer = sizes.work;
  p.maxblockdim = sizes.dspbf;
  p.fulloffset = sizes.ahead + sizes.offset;
  p.ctlshare = clock;
  p.respool = respool;
  p.busslots = bus;
  p.freezeresources = cfg.FREEZERESOURCES;
  p.mix9 = cfg.MIX9;
  p.mix10 = cfg.MIX10;
  p.conditionalinputadjust = cfg.CONDITIONALINPUTADJUST;
  p.disablesidechain = cfg.DISABLESIDECHAIN;
  p.disableevf = cfg.DISABLEEVF;
  p.forcedirac = cfg.FORCEDIRAC;
  p.convxfade = cfg.CONVXFADE;
  p.convxfadesmooth = cfg.CONVXFADESMOOTH;
  p.tmsxfade = cfg.TMSXFADE;
  p.tmstrimend = cfg.TMSTRIMEND;
  p.forcemasteroffset = cfg.FORCEMASTEROFFSET;
  p.rateconversiontype = cfg.RATECONVERSIONTYPE;
  p.rateconversiondim = cfg.RATECONVERSIONDIM;
  p.rateconversionsteep = cfg.RATECONVERSIONSTEEP;
  p.rateconversionbw = cfg.RATECONVERSIONBW;
  p.forcedoffset = sizes.offset;
  p.modbind = modbind;
  p.forcearia = cfg.FORCEARIA;
  p.heuristicoptimizationtype = cfg.HEURISTICOPTIMIZATIONTYPE;
  p.instancearg = instance;
  p.freeze = static_cast<uint8_t>(cfg.defaultsApplied || cfg.FREEZERESOURCES ? 1 : 0);
  p.aheadtype = cfg.AHEADTYPE;
  p.zerolatency = cfg.ZEROLATENCY;
  p.extgetrate = cfg.EXTGETRATE;
  p.truebypassfade = cfg.TRUEBYPASSFADE;
  p.expandedmixes = cfg.EXPANDEDMIXES;
  p.zerolatencyopt = cfg.ZEROLATENCYOPTIMIZATIONTYPE;
  p.slowdownexternal = cfg.SLOWDOWNEXTERNALUPDATE;
  p.frameworkdir = cfg.FRAMEWORKSUBPATH;
  return p;
}

// ---- Routing table

void CorePrcs::rtclr() { routing.rtclr(); }

void CorePrcs::rtrdc(const CoreXmln& cell) { routing.rtrdc(cell); }

int16_t CorePrcs::rtlod(const CoreStrg& name) { return routing.rtlod(name, ctxfsys, pool, cfg.DATAPATH); }

CoreStrg CorePrcs::cfgvl(int32_t n, const CoreStrg& key) { return routing.cfgvl(n, key); }

void CorePrcs::rtcfg() { routing.rtcfg(); }

// ---- Worker

void CorePrcs::run() {
  CoreEvnt* ev = jobevent.get();
  {
    ProcFpu fpu;
    while (!worker_.quitting()) {
      // Reset before the flag is taken: a post after the reset leaves the
      // event set (the next wait returns at once), one before it left the flag.
      if (ev->event().wait(1)) evreset(*ev);
      audio_.wtake();
    }
  }
  workerended.store(1);
  logmsg(CoreStrg("CorePrcs thread died"), 0, 7);
}

void CorePrcs::lckpd() noexcept {
  proclock->acqre();
  donelock->acqre();
}

void CorePrcs::ulkpd() noexcept {
  donelock->relse();
  proclock->relse();
}

void CorePrcs::plrel(int16_t unit) noexcept {
  if (unit < 0 || static_cast<std::size_t>(unit) >= units.size()) return;
  CoreKply* p = units[static_cast<std::size_t>(unit)].player();
  if (p == nullptr) return;
  if (threaded_) {
    audio_.post(kJobRelSetup, unit);
    audio_.post(kJobFinalise, unit);
  } else {
    audio_.runjob(kJobRelSetup, unit);
    audio_.runjob(kJobFinalise, unit);
  }
  p->clrfn();
  p->free_();
}

// ---- Destruction

void CorePrcs::holdall() noexcept {
  CoreSema* locks[2] = {proclock.get(), donelock.get()};
  for (CoreSema* l : locks)
    while (!l->acqwt(kShutdownWaitMs))
      logmsg(CoreStrg("CorePrcs waits for a running block or job to end"), 0, 2);
}

void CorePrcs::standby() noexcept {
  // Lock time-out 2000 ms, so that a stopped audio thread cannot block the
  // destructor; no crossfade.
  smpby(true, kShutdownWaitMs, false);
}

void CorePrcs::shutdown() noexcept {
  // An instance that left standby is first switched back by the standby
  // switch, so that the audio path leaves it. No block comes any more to take
  // the switch's request: it is applied under the locks at once (a block a
  // host still runs ends before the switch gets the processing lock).
  audio_.close();
  if (standbycell->value() == 0) standby();
  holdall();
  // Holding both locks: nothing reaches the program any more, whatever the
  // standby switch did; a fade the process entry still has to run is
  // withdrawn.
  standbycell->store(1);
  audio_.sbstop();
  for (std::size_t u = 0; u < units.size(); ++u) plrel(static_cast<int16_t>(u));
  if (threaded_) audio_.post(kJobUnloadGpu, 0);
  ulkpd();
  if (threaded_) {
    worker_.quit();
    worker_.stop();
  }
}

CorePrcs::~CorePrcs() {
  const bool live = !failed_;
  if (live) shutdown();
  // A thread the constructor started is joined before release() takes the
  // members it uses.
  worker_.quit();
  worker_.stop();
  try {
    release();
    if (live) logmsg(CoreStrg("CorePrcs main died"), 0, 7);
  } catch (...) {
    // Out of memory while releasing: the members still go with the object.
  }
}

void CorePrcs::release() {
  // The program and what was taken from it go first, the kernel units it
  // points into last.
  spares.clear();
  clipout.reset();
  clipin.reset();
  blenders.clear();
  inblenders.clear();
  externals.clear();
  delayer.reset();
  prog.reset();
  tlog.reset();
  jobevent.reset();
  presets.reset();
  presetfsys.reset();
  dict.reset();
  progdoc.reset();
  progfsys.reset();
  datafsys.reset();
  messages.reset();
  moderec.modes.clear();
  moderec.pointers.clear();
  if (blockalloc) {
    blockbufs[0].free_();
    blockbufs[1].free_();
    blockalloc = 0;
  }
  for (int r = 0; r < kRings; ++r) {
    workrings[r].clear();
    dsprings[r].clear();
  }
  bypring.clear();
  xfout.free_();
  xfin.free_();
  audio_.dlfree();
  scratch.free_();
  followers.clear();
  fadeout.free_();
  fadein.free_();
  for (auto& b : fadebufs) b.reset();
  plib.reset();
  units.clear();
  unitrecs.clear();
  gpu.reset();
}
