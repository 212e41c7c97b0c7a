#include "engine/panel/CoreDsif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "engine/core/PrcsCodes.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/panel/PanelPtr.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// Settings the display reads and writes.
namespace code {
constexpr int32_t kFastBoot = 22;       // bool: several boot stages per tick
constexpr int32_t kColour = 32;         // 16-bit: colour index
constexpr int32_t kPriority = 38;       // 16-bit: batch thread priority choice
constexpr int32_t kBootMode = 41;       // bool: a finished boot goes to the program page
constexpr int32_t kKernels = 43;        // 16-bit: kernel count limit
constexpr int32_t kRate = 44;           // int: instance sample rate
constexpr int32_t kProgram = 67;        // int: current program (indexed: the remapped one)
constexpr int32_t kBootStage = 144;     // bool set: runs one boot stage
constexpr int32_t kStage = 145;         // int and text: the stage just run
constexpr int32_t kFirstStage = 146;    // bool: it was stage 0
constexpr int32_t kBootDone = 147;      // bool: the boot passed its last stage
constexpr int32_t kStageOk = 148;       // bool: the stage succeeded
constexpr int32_t kStatusParam = 194;   // 16-bit: parameter of a status column
constexpr int32_t kParamName = 198;     // text: parameter name
constexpr int32_t kParamValue = 200;    // double: parameter value
constexpr int32_t kParamUnit = 203;     // text: parameter unit
constexpr int32_t kBatchStatus = 221;   // text: batch status
constexpr int32_t kBatchStart = 222;    // command: a batch starts
constexpr int32_t kNewAction = 225;     // command: prepare a new action
constexpr int32_t kBatchLine = 226;     // bool: batch finished; text: next batch line
constexpr int32_t kBypass = 258;        // bool: bypass
constexpr int32_t kSkinHidden = 304;    // bool: skin selector hidden
constexpr int32_t kLazyScanMenu = 346;  // bool: LAZYSCANMENU
constexpr int32_t kExclusion = 347;     // bool: popup menus excluded
constexpr int32_t kNoMaster = 350;      // bool: page menu 0 without the master page
constexpr int32_t kMap1 = 498;          // 16-bit: first map value of a program request
constexpr int32_t kPresetMode = 506;    // int
constexpr int32_t kLazyLoadControl = 515;  // bool: LAZYLOADCONTROL
constexpr int32_t kMap2 = 532;          // 16-bit: second map value
constexpr int32_t kValueEvent = 568;    // double: a value event
constexpr int32_t kTempoValue = 575;    // double: a tempo value
constexpr int32_t kTempo = 34;          // double: tempo
constexpr int32_t kTempoScale = 576;    // int: tempo conversion scale
constexpr int32_t kWaitLoad = 581;      // int: > 0 the batch keeps the wait-for-load value
constexpr int32_t kWaitGet = 582;       // int: wait-for-load value at {rate, -1}
constexpr int32_t kWaitPut = 583;       // int: wait-for-load value put back
constexpr int32_t kStateValue = 587;    // int: state value of a program request
constexpr int32_t kReqState = 589;      // int: state value of a program request
constexpr int32_t kImages = 310;        // text: image folder or container of a set-up
constexpr int32_t kFile = 359;          // text: the configuration file
constexpr int32_t kSetupFolder = 493;   // text: the set-up folder
constexpr int32_t kAutoload = 496;      // text at {store + 1}: a set-up read with LOAD
constexpr int32_t kPersistDir = 555;    // text: folder of the persistent-state files
constexpr int32_t kResizeName = 556;    // text: the resize original
constexpr int32_t kResize = 557;        // double: resize value; bool: resize mode
}  // namespace code

// Event kinds the display takes.
enum Kind : int16_t { kClick = 0, kBypassKey = 2, kWheelKind = 3, kRequest = 4, kHostKey = 5, kValue = 6, kTempoKind = 7 };

constexpr int32_t kBatchWaitMs = 100;  // quiet time before a batch step
constexpr int32_t kPollMs = 5;         // pause of a batch poll that brought no line
constexpr int32_t kPointerHeld = 8;    // offset of the held byte in the pointer record
constexpr int16_t kStatusRows = 3;
constexpr int16_t kStatusCols = 8;
constexpr int16_t kMenuSlot = 10;      // columns per page-menu slot
constexpr int16_t kMenuLast = 59;      // first column beyond the page-menu line
constexpr int16_t kHiddenWidth = 16;   // value sent with a hidden popup slot
constexpr int32_t kMenuLevels = 4;     // deepest level the menu-tree selections reach
constexpr int16_t kAllInstances = -1;  // instance selector of the engine: every instance

// Field readers of a 48-byte event record.
template <class T>
T field(const EvtqRec& r, std::size_t off) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + off, sizeof v);
  return v;
}
template <class T>
void setfield(EvtqRec& r, std::size_t off, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + off, &v, sizeof v);
}

// The transitions, in lookup order: specific ones first.
struct Tran {
  int16_t from;
  const char* event;
  int16_t to;
};
constexpr int16_t kAny = -1;
constexpr Tran kTable[] = {
    {21, "ERRR", 22}, {21, "BOOT", 0}, {21, "BOO2", 18}, {21, "BOO3", 20},
    {17, "MAST", 19}, {18, "MAST", 19}, {2, "MAS2", 19}, {24, "MAST", 19},
    {18, "LIST", 17}, {19, "LIST", 17}, {24, "LIST", 17},
    {17, "PROG", 18}, {19, "PROG", 18}, {24, "PROG", 18},
    {17, "BTCH", 24}, {18, "BTCH", 24}, {19, "BTCH", 24}, {0, "PRO3", 20},
    {kAny, "MIDI", 3}, {kAny, "LIST", 1}, {kAny, "KERN", 5}, {kAny, "PROG", 0}, {kAny, "EDIT", 6},
    {kAny, "MAST", 2}, {kAny, "DISK", 4}, {kAny, "LFOS", 7}, {kAny, "GLOB", 8}, {kAny, "FUNS", 9},
    {kAny, "EVFS", 10}, {kAny, "ENVS", 11}, {kAny, "DYNS", 12}, {kAny, "PRMS", 13}, {kAny, "MEMO", 6},
    {kAny, "BTCH", 23}, {kAny, "ABOUT", 15}, {kAny, "TEST", 16}, {kAny, "PARM", 14},
};

// The page menus: {page, name} entries per menu.
struct MenuEntry {
  int16_t menu;
  int16_t page;
  const char* name;
};
constexpr MenuEntry kMenuTable[] = {
    {0, 0, "PROG"}, {0, 5, "KERN"}, {0, 2, "MAST"}, {0, 3, "MIDI"}, {0, 4, "DISK"},
    {1, 6, "MEMO"}, {1, 13, "PRMS"}, {1, 8, "GLOB"}, {1, 7, "LFOS"}, {1, 9, "FUNS"}, {1, 10, "EVFS"},
    {1, 11, "ENVS"}, {1, 12, "DYNS"}, {2, 15, "ABOUT"}, {3, 16, "TEST"}, {4, 14, "PARM"},
    {5, 18, "PROG"}, {5, 19, "MAST"}, {6, 20, "PROG"},
};

// Geometry entries of the skin's display record.
constexpr int32_t kGeoStatusW = 8;
constexpr int32_t kGeoCols = 13;
constexpr int32_t kGeoRows = 14;
constexpr int32_t kGeoMenu = 29;

int16_t geometry(const CoreHndl<CoreSkin>& skin, int32_t i, int16_t dflt) {
  if (!skin.valid()) return dflt;
  const int32_t v = skin->global().geo(i);
  return v > 0 && v <= INT16_MAX ? static_cast<int16_t>(v) : dflt;
}

bool skinedit(const CoreHndl<CoreSkin>& skin) { return skin.valid() && skin->global().edit != 0; }

CoreHndl<CoreScrn> mkscreen(const DsifArgs& a) {
  const int16_t rows = geometry(a.skin, kGeoRows, 14);
  const int16_t cols = geometry(a.skin, kGeoCols, 58);
  const int16_t w = geometry(a.skin, kGeoStatusW, 49);
  CoreHndl<CoreBlnk> blink = a.blink.valid() ? a.blink : CoreHndl<CoreBlnk>(new CoreBlnk());
  return CoreHndl<CoreScrn>(new CoreScrn(blink, cols, rows, w, rows < 11 ? 0 : kStatusRows));
}

void note(const char* text, int32_t n) {
  // Every tick notes its end: the line is put together only when written.
  if (loglevel() < 3) return;
  std::string line = text;
  line += std::to_string(n);
  logmsg(CoreStrg(line.c_str()), 7, 3);
}

// The LOADER PR menu's choices (menuLoaderPriority), lowest to highest.
constexpr int16_t kPriorityLowest = 0;
constexpr int16_t kPriorityNormal = 2;
constexpr int16_t kPriorityHigher = 3;
constexpr int16_t kPriorityHighest = 4;

// batchprio: the priority level of the batch thread (setPriority's -2 to 2)
// for a LOADER PR choice; "1 lower" and anything else are -1.
int32_t batchprio(int16_t choice) {
  switch (choice) {
    case kPriorityLowest: return -2;
    case kPriorityNormal: return 0;
    case kPriorityHigher: return 1;
    case kPriorityHighest: return 2;
    default: return -1;
  }
}

}  // namespace

CoreHndl<DsifFace> CoreDsif::make(const DsifArgs& args) { return CoreHndl<DsifFace>(new CoreDsif(args)); }

CoreDsif::CoreDsif(const DsifArgs& a)
    : DsifBase(mklink(a.engine, skinedit(a.skin)), mkscreen(a), a.messages),
      engine_(a.engine),
      queue_(a.queue.valid() ? a.queue : CoreHndl<CoreEvtq>(new CoreEvtq())),
      skin_(a.skin),
      ctrl_(a.effect),
      callback_(a.callback),
      context_(a.context),
      active_(a.active ? 1 : 0),
      follow_(a.follow ? 1 : 0) {
  CoreEnln& e = *link_;
  edit_ = skinedit(skin_) ? 1 : 0;
  ready_ = CoreHndl<CoreMbox>(new CoreMbox(0));
  lazyload_ = e.getbb(code::kLazyLoadControl, nullptr) ? 1 : 0;
  waitload_ = e.getbi(code::kWaitLoad, nullptr) > 0 ? 1 : 0;
  fromdef_ = e.getbb(code::kSkinHidden, nullptr) ? 1 : 0;
  menumode_ = skin_.valid() && skin_->global().geo(kGeoMenu) >= 0 ? 1 : 0;
  exclusion_ = e.getbb(code::kExclusion, nullptr) ? 1 : 0;
  const bool nomaster = e.getbb(code::kNoMaster, nullptr);
  lazyscan_ = (e.getbb(code::kLazyScanMenu, nullptr) || exclusion_ != 0) ? 1 : 0;
  preset_ = e.getbi(code::kPresetMode, nullptr);

  // Name tables of the modulation sources, shapes and operators.
  {
    CoreShlb lib;
    CoreMsrc reg;
    CoreVect<CoreStrg> dn, nm;
    reg.names(dn, nm);
    for (int32_t i = 0; i < static_cast<int32_t>(dn.count()); ++i) srcdisplay_.push_back(*dn.at(i));
    for (int32_t i = 0; i < static_cast<int32_t>(nm.count()); ++i) srcnames_.push_back(*nm.at(i));
    // The library fills only as many entries as the arrays hold. The keys
    // are the names the engine stores and looks shapes and operators up by;
    // an operator's second name is the shorter one the panel shows.
    CoreVect<CoreStrg> l0(lib.count(0)), k0(lib.count(0)), l1(lib.count(1)), k1(lib.count(1));
    lib.names(0, l0, k0);
    lib.names(1, l1, k1);
    for (int32_t i = 0; i < static_cast<int32_t>(k0.count()); ++i) shpnames_.push_back(*k0.at(i));
    for (int32_t i = 0; i < static_cast<int32_t>(l0.count()); ++i) shpshort_.push_back(*l0.at(i));
    for (int32_t i = 0; i < static_cast<int32_t>(l1.count()); ++i) opshort_.push_back(*l1.at(i));
    for (int32_t i = 0; i < static_cast<int32_t>(k1.count()); ++i) opnames_.push_back(*k1.at(i));
    opcount_ = std::min<int32_t>(static_cast<int32_t>(lib.count(1)), 63);
  }
  colour_ = e.getbh(code::kColour, nullptr);

  cols_ = screen_->cols();
  rows_ = screen_->rows();
  statusw_ = screen_->lowerw();
  lower_ = screen_->lower();
  compact_ = rows_ < 11 ? 1 : 0;

  for (auto& m : menus_) m = CoreHndl<CorePgmn>(new CorePgmn());
  for (const MenuEntry& m : kMenuTable) {
    if (m.menu == 0 && m.page == dsMAST && nomaster) continue;
    menus_[static_cast<std::size_t>(m.menu)]->apend(m.page, CoreStrg(m.name));
  }
  curmenu_ = menus_[0].get();

  table_ = CoreHndl<CoreStte>(new CoreStte());
  for (const Tran& t : kTable) table_->add(t.from, CoreStrg(t.event), t.to);

  bars_[0] = CoreLbar{6, 6, 20, 36};
  bars_[1] = CoreLbar{4, 6, 20, 24};

  proglist_.assign(static_cast<std::size_t>(std::max<int16_t>(rows_ - 2, 0)), 0);
  cells_.assign(3, std::vector<int32_t>(static_cast<std::size_t>(std::max<int16_t>(rows_ - 3, 0)), -1));
  views_ = CoreHndl<CoreVlst>(new CoreVlst(screen_, link_, effect_));
  fields_ = CoreHndl<CoreFlst>(new CoreFlst(screen_, queue_, effect_));
  kernels_ = e.getbh(code::kKernels, nullptr);
  resizevalue_ = e.getbd(code::kResize, nullptr);
  resizeoriginal_ = e.getbs(code::kResizeName, nullptr);
  const int32_t addons = skin_.valid() ? static_cast<int32_t>(skin_->global().addons.count()) : 0;
  slots_ = CoreHndl<CorePmsl>(new CorePmsl(link_, effect_));
  slots_->build(static_cast<int16_t>(addons + 1));
  setups();
  progpages();
  diskpages();
  listpages();
  mastpages();
  memopages();
  prmspages();
  globpages();
  evfpages();
  for (int k = 0; k < 100; ++k) labels_.push_back(CoreStrg(k) + CoreStrg(" "));

  const int32_t width = screen_->cols() / std::max<int16_t>(screen_->txta(CoreTxta::kBody).w(), 1);
  blines_.assign(kBatchLines, CoreStrg(""));
  blog_ = CoreHndl<CoreTlog>(new CoreTlog(kBatchLines, width));
  priority_ = batchprio(e.getbh(code::kPriority, nullptr));
  bevent_ = CoreHndl<CoreEvnt>(new CoreEvnt());
  evreset(*bevent_);
  if (a.batch) thread_.start();
}

CoreDsif::~CoreDsif() {
  quit();
  thread_.stop();
}

void CoreDsif::quit() noexcept {
  thread_.quit();
  // Wakes a batch thread waiting for its quiet time.
  if (bevent_.valid()) evset(*bevent_);
}

bool CoreDsif::callb(int32_t c) {
  if (context_ == 0 || callback_ == nullptr || *callback_ == nullptr) return false;
  if (active_ == 0 && attached_.load() == 0) return false;
  return (*callback_)(context_, c);
}

int32_t CoreDsif::state() {
  CoreLock g(update_);
  return cur_;
}

int32_t CoreDsif::pending() {
  CoreLock g(update_);
  return pend_;
}

void CoreDsif::setpend(int32_t s) {
  CoreLock g(update_);
  pend_ = static_cast<int16_t>(s);
}

void CoreDsif::page(int32_t s, DsifPage p) {
  if (s >= 0 && s < kStates) pages_[static_cast<std::size_t>(s)] = p;
}

void CoreDsif::scrst() {
  // The caller holds the update lock: the page is drawn again on the next
  // tick.
  redraw = true;
  resets_.fetch_add(1);
}

bool CoreDsif::ready() const { return lazyload_ == 0 || ready_->value() != 0; }

// ------------------------------------------------- program reads and reloads

namespace {

constexpr int32_t kReadChannel = -1;  // a program read of the slot loader names no MIDI channel

DsifPost::Item readitem(int32_t program, int32_t channel) {
  DsifPost::Item it;
  it.program = program;
  it.channel = channel;
  return it;
}

}  // namespace

bool CoreDsif::batchdue() const noexcept {
  // Under the update lock: a batch is pending or running, or an action
  // posted is waiting for the tick that starts its batch.
  return pend_ == dsBTCH || pend_ == dsBTCH2 || pend_ == dsACTN;
}

void CoreDsif::post(const DsifPost::Item& it) {
  // Under the update lock (and the batch lock).
  CoreEnln& e = *link_;
  if (e.getbb(prcscode::bln::kBooting2, nullptr)) return;
  e.setbv(code::kNewAction, nullptr);
  actat(CoreStrg("LOADED"), CoreStrg("LOADED:"), nullptr);
  actat(CoreStrg("LOADING"), CoreStrg("LOADING:"), nullptr);
  if (!it.reload) {
    actat(CoreStrg("NEWPROGRAM"), CoreStrg(static_cast<int>(it.program)), nullptr);
    actat(CoreStrg("MIDICHANNEL"), CoreStrg(static_cast<int>(static_cast<int16_t>(it.channel))), nullptr);
  } else {
    logmsg(CoreStrg("DYNAMIC RELOAD SETDR "), 3, 3);
  }
  actat(CoreStrg("ACTION"), CoreStrg("PROG"), nullptr);
  actat(CoreStrg("NEXTSTEP"), it.reload ? CoreStrg(it.text) : CoreStrg("READPROGRAM"), nullptr);
  if (!it.reload) callb(kCbLoad);
  // Posted while the page still shows the previous action (its batch was
  // ended before the page moved on): the next tick must see a change, or the
  // action state would never raise its batch event again.
  if (cur_ == dsACTN) redraw = true;
  pend_ = dsACTN;
}

bool CoreDsif::trypost(const DsifPost::Item& it, bool queued) {
  // Lock order: batch lock, then update lock; both only tried.
  if (!batch_.tryac()) return false;
  if (!update_.tryac()) {
    batch_.relse();
    return false;
  }
  bool posted = false;
  try {
    if (!batchdue()) {
      DsifPost::Item next;
      if (!queued) {
        post(it);
        posted = true;
      } else if (postq_.pop(next)) {
        post(next);
        posted = true;
      }
    }
  } catch (...) {
    fail("CoreDsif post failed");
  }
  update_.relse();
  batch_.relse();
  return posted;
}

void CoreDsif::nxtst(int32_t program, int32_t channel) {
  const DsifPost::Item it = readitem(program, channel);
  // Requests already waiting go first.
  if (!postq_.empty() || !trypost(it, false)) (void)postq_.push(it);
}

void CoreDsif::nxtsq(int32_t program, int32_t channel) { (void)postq_.push(readitem(program, channel)); }

void CoreDsif::dynrl(const CoreStrg& what) {
  DsifPost::Item it;
  it.reload = true;
  if (what.size() > 0) std::snprintf(it.text, sizeof it.text, "%s", what.text());
  if (!postq_.empty() || !trypost(it, false)) (void)postq_.push(it);
}

bool CoreDsif::drainq() {
  if (postq_.empty()) return false;
  return trypost(DsifPost::Item{}, true);
}

CoreStrg CoreDsif::mnutx(int32_t store, int32_t entry) {
  if (store < 0 || static_cast<std::size_t>(store) >= stores_.size()) return CoreStrg("");
  const CoreHndl<CoreSetp>& s = stores_[static_cast<std::size_t>(store)];
  return s.valid() ? s->mnutx(entry) : CoreStrg("");
}

void CoreDsif::poptg(int32_t i, CorePmtb* table, CoreSema* lock) {
  CoreHndl<CorePopm> m = slots_->item(static_cast<int16_t>(i));
  if (m.valid()) m->wire(table, lock);
}

// ------------------------------------------------------------ set-up stores

namespace {

// plainsuffix: a persistent suffix that keeps the file in its folder.
bool plainsuffix(const CoreStrg& s) {
  const std::string t = s.text();
  return t.find('/') == std::string::npos && t.find('\\') == std::string::npos && t.find("..") == std::string::npos;
}

}  // namespace

void CoreDsif::setups() {
  CoreEnln& e = *link_;
  const CoreStrg folder = e.getbs(code::kSetupFolder, nullptr);
  const CoreStrg images = e.getbs(code::kImages, nullptr);
  const CoreStrg file = e.getbs(code::kFile, nullptr);
  const CoreStrg pdir = e.getbs(code::kPersistDir, nullptr);
  if (folder.size() <= 0 || !skin_.valid()) return;
  const CoreStrg null("NULL");
  const auto& addons = skin_->global().addons;
  const auto n = static_cast<int32_t>(addons.count());
  stores_.assign(static_cast<std::size_t>(n), CoreHndl<CoreSetp>());
  for (int32_t m = 0; m < n; ++m) {
    const CoreSkad& a = *addons.at(m);
    CoreStrg persist("0");
    if (a.suffix != null) {
      if (plainsuffix(a.suffix))
        persist = pdir + filename(file, true) + a.suffix;
      else
        logmsg(CoreStrg("CoreDsif: no persistent file for the suffix ") + a.suffix, 7, 3);
    }
    if (a.root == null) continue;
    SetpArgs sa;
    sa.pool = engine_->inst0();
    sa.folder = folder;
    sa.root = a.root;
    sa.slot = m;
    sa.skin = skin_;
    sa.images = images;
    sa.persist = persist;
    sa.resize = a.resize != 0;
    sa.group = a.group;
    sa.resizevalue = resizevalue_;
    sa.resizeoriginal = resizeoriginal_;
    sa.direct = a.direct != 0;
    CoreHndl<CoreSetp> s(new CoreSetp(sa));
    stores_[static_cast<std::size_t>(m)] = s;
    if (s->autoload().size() > 0) {
      CoreCidx ix{m + 1, -1};
      engine_->setbs(code::kAutoload, s->autoload(), &ix, kAllInstances);
    }
    if (s->resize()) {
      resizeoriginal_ = s->resizeoriginal();
      resizevalue_ = s->resizevalue();
      resize_ = 1;
    }
  }
  // Stores of one group chain up behind the first of them.
  for (std::size_t i = 0; i < stores_.size(); ++i) {
    CoreSetp* head = stores_[i].get();
    if (head == nullptr || head->group() < 0) continue;
    bool linked = false;
    for (std::size_t k = 0; k < i && !linked; ++k)
      linked = stores_[k].valid() && stores_[k]->group() == head->group();
    if (linked) continue;
    CoreSetp* prev = head;
    for (std::size_t k = i + 1; k < stores_.size(); ++k) {
      CoreSetp* s = stores_[k].get();
      if (s == nullptr || s->group() != head->group()) continue;
      prev->link(head, s);
      prev = s;
    }
    prev->link(head, nullptr);
  }
  engine_->setbb(code::kResize, resize_ != 0, nullptr, kAllInstances);
  if (resize_ != 0) {
    engine_->setbd(code::kResize, resizevalue_, nullptr, kAllInstances);
    engine_->setbs(code::kResizeName, resizeoriginal_, nullptr, kAllInstances);
  }
  for (int32_t m = 0; m < n; ++m) {
    const CoreHndl<CoreSetp>& s = stores_[static_cast<std::size_t>(m)];
    if (!s.valid() || m + 1 >= slots_->count()) continue;
    CoreHndl<CorePopm> menu(new CorePopm());
    menu->bind(link_, m + 1);
    s->rdpop(*menu);
    slots_->bind(static_cast<int16_t>(m + 1), menu);
  }
}

// ------------------------------------------------------------ popup menus

void CoreDsif::bldpm(int32_t select, int32_t count, int32_t name, int32_t label, int32_t leaf, CorePopm& menu,
                     int32_t level, CoreXmln* parent) {
  if (edit_ != 0) return;
  CoreEnln& e = *link_;
  if (level == 0) logmsg(CoreStrg("CoreDsif popupmenu building"), 7, 3);
  CoreCidx at{level, -1};
  e.setbi(select, -1, &at);
  const int32_t k = e.getbi(count, nullptr);
  for (int32_t m = 0; m < k; ++m) {
    CoreCidx here{level, -1};
    e.setbi(select, m, &here);
    for (int32_t l = level + 1; l <= kMenuLevels; ++l) {
      CoreCidx below{l, -1};
      e.setbi(select, -1, &below);
    }
    const CoreStrg t = e.getbs(name, nullptr);
    const bool f = e.getbb(leaf, nullptr);
    CoreStrg shown = t;
    if (!f) {
      const CoreStrg s = e.getbs(label, nullptr);
      if (s != t) shown = s + CoreStrg(" (") + t + CoreStrg(")");
    }
    CoreXmln* node = menu.add(parent, shown);
    // The selections reach no deeper than the last level: an engine that
    // never reports a leaf ends there.
    if (!f && level < kMenuLevels) bldpm(select, count, name, label, leaf, menu, level + 1, node);
  }
}

void CoreDsif::mntre(int32_t code, CorePopm& menu, CoreHndl<CoreXml_>& doc, const CoreXmln* node, CoreXmln* parent) {
  if (!doc.valid()) {
    doc = CoreHndl<CoreXml_>(new CoreXml_());
    node = nullptr;
    try {
      const CoreXmln* top = doc->parse(link_->getbs(code, nullptr));
      node = top != nullptr ? top->findc(CoreStrg("SETUP")) : nullptr;
    } catch (...) {
      // A text that is no document leaves the menu empty.
      node = nullptr;
    }
  }
  if (node == nullptr) return;
  CoreXmln* t = parent;
  if (node->findc(CoreStrg("CATEGORY")) != nullptr)
    t = menu.add(parent, node->getst(CoreStrg("CATEGORY")));
  else if (node->findc(CoreStrg("NAME")) != nullptr)
    menu.add(parent, node->getst(CoreStrg("NAME")));
  for (int32_t i = 0; i < node->nkids(); ++i) {
    const CoreXmln* c = node->kid(i);
    if (c->name == CoreStrg("NODE")) mntre(code, menu, doc, c, t);
  }
}

// ------------------------------------------------------------------ the tick

void CoreDsif::update(bool editorOpen, bool contextFlag) {
  event = CoreStrg("");
  clickx = 0;
  clicky = 0;
  CoreLock g(update_);
  tickflag_ = contextFlag ? 1 : 0;
  try {
    const bool changed = pend_ != cur_;
    cur_ = pend_;
    if (changed || redraw) {
      note("CoreDsif update starts: ", cur_);
      redraw = false;
      selpm(cur_);
      if (cur_ != dsERRR) screen_->clrbk(CoreTxta::kBody, 0, 0, kPageCols, static_cast<int16_t>(rows_ - 1));
      redrawpage(cur_);
    }
    if (cur_ == dsBOOT) {
      boot(editorOpen);
    } else if (cur_ == dsBTCH || cur_ == dsBTCH2) {
      batchscreen();
    } else if (cur_ != dsERRR) {
      common(contextFlag, changed);
    }
    tail();
  } catch (...) {
    // A failing engine call costs this tick; the lock is released with it.
    fail("CoreDsif update failed");
  }
}

void CoreDsif::fail(const char* where) {
  if (!failed_) logerr(CoreStrg(where), 1);
  failed_ = true;
}

void CoreDsif::redrawpage(int32_t s) {
  if (s == -1 || s == dsLIST || s == dsABOUT) views_->clear();
  if (s == dsBTCH || s == dsBTCH2 || s == dsACTN) {
    note("CoreDsif sets batch event: ", s);
    screen_->prtat(CoreStrg(""), 0, 1, CoreTxta::kBody, 0, false);
    views_->clear();
    if (s == dsACTN) {
      event = CoreStrg("BTCH");
      return;
    }
    blog_->clear();
    link_->setbv(code::kBatchStart, nullptr);
    evset(*bevent_);
    return;
  }
  if (s >= 0 && s < kStates && pages_[static_cast<std::size_t>(s)].entry != nullptr)
    pages_[static_cast<std::size_t>(s)].entry(*this);
}

void CoreDsif::boot(bool) {
  // With or without an editor the same stages run, so an effect a host
  // plays without ever opening its editor, choosing a program or restoring
  // a state boots too; bool 46 answers "boot pending" until the boot is
  // done, so it is not waited on. The stages run under the update lock,
  // and the engine's program stage takes the rate the host gave.
  // Kept on purpose: the display drives the boot even with no editor open
  // rather than leaving it to the engine object, so there is one boot path
  // (this page's stages, its status lines and the ready flag slot loading
  // waits for) and never two stepping the same instance's stages.
  CoreEnln& e = *link_;
  for (;;) {
    if (!bootstage()) return;
    if (!e.getbb(code::kFastBoot, nullptr)) return;
  }
}

bool CoreDsif::bootstage() {
  CoreEnln& e = *link_;
  e.setbb(code::kBootStage, false, nullptr);
  const int32_t stage = e.getbi(code::kStage, nullptr);
  const CoreStrg text = e.getbs(code::kStage, nullptr);
  const bool first = e.getbb(code::kFirstStage, nullptr);
  const bool done = e.getbb(code::kBootDone, nullptr);
  const bool ok = e.getbb(code::kStageOk, nullptr);
  if (ok && done) {
    event = CoreStrg(e.getbb(code::kBootMode, nullptr) ? "BOOT" : "BOO2");
    ready_->store(1);
    callb(kCbBooted);
    return false;
  }
  if (!ok) event = CoreStrg("ERRR");
  if (!ok && done) return false;
  if (!first) {
    screen_->write(CoreStrg(" ") + CoreStrg(static_cast<int>(stage)) + CoreStrg(" "), CoreTxta::kTitle, 0, true);
    screen_->write(CoreStrg(" "), CoreTxta::kBody, 0, true);
  }
  screen_->puttx(text);
  return ok;
}

void CoreDsif::batchscreen() {
  const int16_t c = static_cast<int16_t>(screen_->acols(CoreTxta::kBody));
  const int16_t r = static_cast<int16_t>(screen_->arows(CoreTxta::kBody));
  screen_->clrbk(CoreTxta::kBody, 0, 0, c, r);
  screen_->prtat(padright(CoreStrg("  BatchMode"), c, ' '), 0, 0, CoreTxta::kTitle, 0, false);
  blog_->copy(blines_.data(), static_cast<int32_t>(blines_.size()));
  for (int16_t i = 0; i < kBatchLines; ++i)
    screen_->prtat(blines_[static_cast<std::size_t>(i)], 0, static_cast<int16_t>(i + 2), CoreTxta::kBody, 0, false);
  CoreCidx ix{0, -1};
  const CoreStrg st = link_->getbs(code::kBatchStatus, &ix);
  screen_->prtat(padright(st, c, ' '), 0, static_cast<int16_t>(r - 1), CoreTxta::kTitle, 0, false);
}

void CoreDsif::common(bool contextFlag, bool changed) {
  CoreEnln& e = *link_;
  setpg(e.getbi(code::kProgram, nullptr), false, false);
  if (bypev()) e.setbb(code::kBypass, !e.getbb(code::kBypass, nullptr), nullptr);
  DsifReq q;
  q.request = evpmp(q);
  request(q);
  wheel();
  if (compact_ == 0) {
    bool held = held_;
    int32_t px = clickpx_, py = clickpy_;
    if (click(clickx, clicky, px, py, held)) {
      clickpx_ = px;
      clickpy_ = py;
      if (clicky == rows_ - 1 && clickx < kMenuLast && curmenu_ != nullptr) {
        CoreStrg text;
        uint8_t selectable = 0;
        curmenu_->pages(static_cast<int16_t>(clickx / kMenuSlot), text, selectable);
        event = selectable != 0 ? text : CoreStrg("");
        if (event == CoreStrg("  More> ")) curmenu_->scrol(true);
        if (event == CoreStrg("  <More ")) curmenu_->scrol(false);
      }
    }
    held_ = held;
  } else {
    // No click is taken on a compact display: none may pile up either.
    queue_->drop(kClick);
  }
  if (effect_ != nullptr) (void)ptrread(effect_, pointx_, pointy_);
  if (!held_) views_->relse();
  drwpm(changed, compact_ == 0);
  if (contextFlag) {
    evprm();
    return;
  }
  status();
  if (cur_ >= 0 && cur_ < kStates && pages_[static_cast<std::size_t>(cur_)].handler != nullptr)
    pages_[static_cast<std::size_t>(cur_)].handler(*this);
}

void CoreDsif::request(const DsifReq& q) {
  CoreEnln& e = *link_;
  const auto post = [&](const CoreStrg& prog, int32_t index, const char* next) {
    e.setbv(code::kNewAction, nullptr);
    actat(CoreStrg("LOADED"), CoreStrg("LOADED:"), nullptr);
    actat(CoreStrg("LOADING"), CoreStrg("LOADING:"), nullptr);
    CoreCidx ix{index, -1};
    actat(CoreStrg("NEWPROGRAM"), prog, &ix);
    actat(CoreStrg("ACTION"), CoreStrg("LIST"), nullptr);
    actat(CoreStrg("NEXTSTEP"), CoreStrg(next), nullptr);
    event = CoreStrg("BTCH");
  };
  if (q.request == -1) {
    post(CoreStrg(-1), q.newindex, q.memory ? "READPROGRAMSKIPINIT" : "READPROGRAMSKIPINITNOMEMORY");
    return;
  }
  if (q.request < 1) return;
  if (q.map1 != 0) {
    e.setbh(code::kMap1, static_cast<int16_t>(q.map1), nullptr);
    e.setbh(code::kMap2, q.map2, nullptr);
    e.setbi(code::kReqState, q.state, nullptr);
  }
  int32_t r = q.request;
  // The button table may remap the number; only entries it holds.
  if (skin_.valid() && skin_->sqtb().valid()) {
    const CoreSqtb& t = *skin_->sqtb();
    if (static_cast<uint32_t>(r - 1) < t.items.count()) {
      const CoreSqen& b = *t.items.at(r - 1);
      if (b.shift >= 0) {
        CoreCidx ix{r - 1, -1};
        const int32_t cur = e.getbi(code::kProgram, &ix);
        r = bitrl(static_cast<int16_t>(cur), static_cast<int16_t>(b.sequence + b.preoffset), b.shift, b.postoffset,
                  b.logic);
      }
    }
  }
  if (q.map2 != 0) return;
  post(CoreStrg(static_cast<int>(r)), q.request - 1,
       !q.memory ? "READPROGRAMNOMEMORY" : (q.gain ? "READPROGRAMGAINNOMEMORY" : "READPROGRAM"));
}

void CoreDsif::status() {
  CoreEnln& e = *link_;
  screen_->clrbk(CoreTxta::kBody, 0, rows_, statusw_, kStatusRows);
  for (int16_t k = 0; k < kStatusCols; ++k) {
    int16_t x = static_cast<int16_t>(std::ceil(static_cast<double>(statusw_) * k / kStatusCols));
    if (k >= 4) ++x;
    CoreCidx ck{k, -1};
    const int16_t p = e.getbh(code::kStatusParam, &ck);
    if (p < 0) {
      static const CoreStrg dash = center5(CoreStrg("-"));  // read only, shared by every display
      screen_->prtat(dash, x, rows_, CoreTxta::kBody, 0, false);
      continue;
    }
    CoreCidx ip{p, -1};
    const CoreStrg name = e.getbs(code::kParamName, &ip);
    screen_->prtat(center5(abbr5(name)).upper(), x, rows_, CoreTxta::kBody, 0, false);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", e.getbd(code::kParamValue, &ip));
    CoreStrg v = CoreStrg(buf).mid(1, 5);
    if (v.size() == 5 && v.mid(5, 1) == CoreStrg(".")) v = v.mid(1, 4);
    screen_->prtat(center5(v), x, static_cast<int16_t>(rows_ + 1), CoreTxta::kBody, 0, false);
    screen_->prtat(center5(e.getbs(code::kParamUnit, &ip)), x, static_cast<int16_t>(rows_ + 2), CoreTxta::kBody, 0, false);
  }
}

void CoreDsif::tail() {
  const int32_t next = table_->trans(cur_, event);
  pend_ = static_cast<int16_t>(next);
  if (next != cur_ && menumode_ == 0) {
    // A new page hides the popup menus of the old one.
    if (edit_ == 0 && exclusion_ == 0)
      for (int16_t i = 0; i < static_cast<int16_t>(slots_->count()); ++i)
        slots_->set(false, i, kHiddenWidth, CoreStrg(""), CoreStrg(""));
    progshown = false;
  }
  if (batchdue_.exchange(0) != 0) callb(kCbBatch);
  note("CoreDsif update ends: ", cur_);
}

// ------------------------------------------------------------ input intake

bool CoreDsif::click(int16_t& col, int16_t& row, int32_t& px, int32_t& py, bool& held) {
  EvtqRec r;
  bool taken = false;
  if (queue_->take(kClick, r, false, -1)) {
    col = static_cast<int16_t>(field<int32_t>(r, 8));
    row = static_cast<int16_t>(field<int32_t>(r, 12));
    px = field<int32_t>(r, 16);
    py = field<int32_t>(r, 20);
    held = true;
    taken = true;
  } else if (held) {
    uint8_t rec[12] = {};
    int32_t size = static_cast<int32_t>(sizeof rec);
    held = effect_ != nullptr && effect_->getms(kPointerMsg, 0, 0, rec, &size) == CorePpwr::kDone &&
           size == static_cast<int32_t>(sizeof rec) && rec[kPointerHeld] != 0;
  }
  queue_->drop(kClick);
  return taken;
}

bool CoreDsif::bypev() {
  EvtqRec r;
  if (!queue_->take(kBypassKey, r, false, -1)) return false;
  if (field<uint8_t>(r, 8) != 0) {
    pairbyp_ = pairbyp_ != 0 ? 0 : 1;
    if (pairbyp_ == 0) return false;
  }
  queue_->drop(kBypassKey);
  return true;
}

void CoreDsif::wheel() {
  EvtqRec r;
  // Summed wide and held to the int range: the steps come from outside.
  int64_t sum = 0;
  while (queue_->take(kWheelKind, r, false, -1))
    sum = std::clamp<int64_t>(sum + field<int32_t>(r, 8), INT32_MIN, INT32_MAX);
  if (sum != 0) link_->setbi(prcscode::int_::kWheelStep, static_cast<int32_t>(sum), nullptr);
}

int32_t CoreDsif::evpmp(DsifReq& out) {
  EvtqRec r;
  if (queue_->take(kHostKey, r, false, -1)) {
    const bool was = pairkey_ != 0;
    pairkey_ = was ? 0 : 1;
    if (was) return -2;
    const int32_t c = field<int32_t>(r, 8);
    if (c == 0) callb(kCbKey0);
    if (c == 1) callb(kCbKey1);
    queue_->drop(kHostKey);
    return -2;
  }
  if (queue_->take(kRequest, r, false, -1)) {
    const uint8_t paired = field<uint8_t>(r, 33);
    if (paired == 0) {
      pairkey_ = 1;
    } else {
      pairkey_ = pairkey_ != 0 ? 0 : 1;
      if (pairkey_ == 0) return -2;
    }
    if (field<uint8_t>(r, 35) != 0) {
      // Later requests of the same source (any source for a negative id)
      // replace this one; the last of them is handled.
      EvtqRec later;
      if (queue_->take(kRequest, later, true, r.sub < 0 ? -1 : r.sub)) r = later;
    }
    const int32_t req = field<int32_t>(r, 8);
    const int32_t follow = field<int32_t>(r, 12);
    bool putback = false;
    if (follow >= 0) {
      EvtqRec again = r;
      setfield<int32_t>(again, 8, follow);
      setfield<int32_t>(again, 12, -1);
      setfield<uint8_t>(again, 33, 0);
      setfield<uint16_t>(again, 20, 0);
      setfield<int16_t>(again, 22, 0);
      setfield<int32_t>(again, 24, -1);
      setfield<int32_t>(again, 28, -1);
      queue_->push(again);
      out.map1 = 0;
      out.map2 = 0;
      out.state = -1;
      putback = true;
    } else {
      out.map1 = field<uint16_t>(r, 20);
      out.map2 = field<int16_t>(r, 22);
      const int32_t si = field<int32_t>(r, 28);
      if (si >= 0) {
        CoreCidx ix{si, field<int32_t>(r, 24)};
        out.state = link_->getbi(code::kStateValue, &ix);
      }
    }
    out.memory = field<uint8_t>(r, 32) != 0;
    out.gain = field<uint8_t>(r, 34) != 0;
    out.newindex = field<int32_t>(r, 16);
    if (paired != 0 && !putback) queue_->drop(kRequest);
    return req;
  }
  if (queue_->take(kValue, r, false, -1)) {
    CoreCidx ix{field<int32_t>(r, 16), field<int16_t>(r, 22)};
    link_->setbd(code::kValueEvent, field<double>(r, 40), &ix);
    queue_->drop(kValue);
    return -2;
  }
  if (queue_->take(kTempoKind, r, false, -1)) {
    double v = field<double>(r, 16);
    CoreCidx ix{field<int32_t>(r, 8), -1};
    if (field<int32_t>(r, 12) == 1) {
      const double t = link_->getbd(code::kTempo, nullptr);
      const int32_t s = link_->getbi(code::kTempoScale, nullptr);
      if (t != 0.0) v = s * 60.0 * v / t;
    }
    link_->setbd(code::kTempoValue, v, &ix);
    queue_->drop(kTempoKind);
  }
  return -2;
}

void CoreDsif::selpm(int16_t s) {
  for (auto& m : menus_) {
    CorePgmn& pm = *m;
    if (!pm.has(s)) continue;
    pm.mark(s);
    curmenu_ = &pm;
  }
}

void CoreDsif::drwpm(bool changed, bool draw) {
  const CoreTxta& blank = screen_->txta(CoreTxta::kBlank);
  screen_->clrbk(CoreTxta::kBody, 0, static_cast<int16_t>(screen_->rows() / std::max<int16_t>(blank.h(), 1) - 1),
                 static_cast<int16_t>(screen_->cols() / std::max<int16_t>(blank.w(), 1)), 1);
  if (!draw || curmenu_ == nullptr) return;
  static const CoreStrg dot(".");   // read only, shared by every display
  static const CoreStrg gap("  ");
  const int16_t y = static_cast<int16_t>(rows_ - 1);
  CoreStrg text;
  for (int16_t s = 0; s < CorePgmn::kPositions; ++s) {
    const int16_t x = static_cast<int16_t>(kMenuSlot * s);
    uint8_t selectable = 1;
    curmenu_->pages(s, text, selectable);
    const int16_t area = selectable == 0 && changed ? CoreTxta::kBody : CoreTxta::kTitle;
    // The centred text is made again unless the entry's text is the one it
    // was last made from (same size, same characters).
    MenuText& m = menutexts_[static_cast<std::size_t>(s)];
    if (!(m.made && text.txtmode() && m.text.size() == text.size() && m.text == text)) {
      m.centred = center8(text);
      m.text = text;
      m.made = text.txtmode();
    }
    screen_->prtat(m.centred, x, y, area, 0, false);
    if (selectable == 0) screen_->prtat(dot, x, y, area, 1, false);
    if (s < CorePgmn::kPositions - 1) screen_->prtat(gap, static_cast<int16_t>(x + 8), y, CoreTxta::kBody, 1, false);
  }
}

// ------------------------------------------------------------ batch thread

void CoreDsif::run() {
  for (;;) {
    if (thread_.quitting()) {
      logmsg(CoreStrg("CoreDsif thread died"), 0, 7);
      return;
    }
    evreset(*bevent_);
    // A signal (a new batch state, or the quit) restarts the quiet time.
    if (bevent_->event().wait(kBatchWaitMs)) continue;
    batchstep();
  }
}

void CoreDsif::batchstep() {
  evreset(*bevent_);
  CoreLock b(batch_);
  int16_t s;
  {
    CoreLock g(update_);
    s = cur_;
  }
  if (s != dsBTCH && s != dsBTCH2) return;
  try {
    CoreEnln& e = *link_;
    logmsg(CoreStrg("CoreDsif batch starts"), 7, 3);
    plat::setPriority(priority_);
    int32_t w = 0;
    if (waitload_ != 0) {
      CoreCidx ix{e.getbi(code::kRate, nullptr), -1};
      w = e.getbi(code::kWaitGet, &ix);
    }
    while (!e.getbb(code::kBatchLine, nullptr)) {
      if (thread_.quitting()) return;
      const CoreStrg line = e.getbs(code::kBatchLine, nullptr);
      if (line.size() > 0) {
        blog_->add(line);
      } else {
        plat::sleepMs(kPollMs);
      }
    }
    e.setbs(kActName, CoreStrg("ACTION"), nullptr);
    const CoreStrg a = e.getbs(kActValue, nullptr);
    if (waitload_ != 0) e.setbi(code::kWaitPut, w, nullptr);
    {
      CoreLock g(update_);
      pend_ = static_cast<int16_t>(table_->trans(cur_, a));
      batchdue_.store(1);
    }
    logmsg(CoreStrg("CoreDsif batch ends"), 7, 3);
  } catch (...) {
    fail("CoreDsif batch failed");
    CoreLock g(update_);
    pend_ = dsERRR;
  }
}
