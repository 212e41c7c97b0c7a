#include "engine/skin/CoreSkin.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/documents/DocMerge.h"
#include "engine/platform/Files.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/PathUtil.h"
#include "engine/skin/CoreSklc.h"
#include "engine/skin/SkinKeys.h"

namespace {
const char* const kRom = "ROM.XML";
const char* const kExt = ".T2S";
const char* const kDefaultFont = "Talvon Classic";

// The path with one trailing '/'.
CoreStrg asfolder(const CoreStrg& path) {
  CoreStrg p = slashes(path);
  if (p.size() > 0 && p.text()[p.size() - 1] == '/') return p;
  return p + CoreStrg("/");
}

// regular: the path names a regular file (symbolic links followed).
bool regular(const CoreStrg& path) {
  struct stat st{};
  return path.size() > 0 && ::stat(plat::resolvePath(path.text()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// readdisk: a skin file from disk: only a regular file of at most the cap
// is read (opened without blocking, so a FIFO is refused at once).
bool readdisk(const CoreStrg& path, std::string& bytes) {
  std::string problem;
  return plat::readSmallFile(path.text(), static_cast<std::size_t>(CoreSkin::kMaxFile), bytes, problem) ==
         plat::SmallRead::kOk;
}

// layoutkey: what a layout is made from, as one text: the ALT flag, then
// the document tree in pre-order, each node as its name's length, its name
// and its child count (a missing child as the length 0xFFFFFFFF alone).
// Two trees give one key only when they are equal, so no reader of the tree
// can tell them apart (the document's text would not do: it trims values
// and writes a key's several values as one).
std::string layoutkey(uint8_t flag1, const CoreXmln* root) {
  std::string key(1, static_cast<char>(flag1 != 0 ? 1 : 0));
  auto number = [&key](uint32_t n) { key.append(reinterpret_cast<const char*>(&n), sizeof(n)); };
  std::vector<const CoreXmln*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    const CoreXmln* n = stack.back();
    stack.pop_back();
    if (n == nullptr) {
      number(0xFFFFFFFFu);
      continue;
    }
    const char* name = n->name.text();
    const std::size_t len = std::strlen(name);
    number(static_cast<uint32_t>(len));
    key.append(name, len);
    number(static_cast<uint32_t>(n->nkids()));
    for (int32_t i = n->nkids() - 1; i >= 0; --i) stack.push_back(n->kid(i));
  }
  return key;
}

// A document text from file bytes: up to the first zero byte.
CoreStrg astext(const std::string& bytes) { return CoreStrg(bytes.c_str()); }
}  // namespace

bool CoreSkin::skinfile(const CoreStrg& path) {
  struct stat st{};
  return path.size() > 0 && ::stat(plat::resolvePath(path.text()).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size <= kMaxFile;
}

CoreSkin::CoreSkin(SkinArgs args) : args_(std::move(args)), shared_(args_.patches) {
  if (!args_.pool.valid()) args_.pool = CoreHndl<CorePool>(new CorePool());
  folder_ = asfolder(args_.path);
  const bool single = args_.fsys.valid() && args_.fsys->single != 0;
  fsys_ = CoreHndl<CoreFsys>(new CoreFsys(args_.pool, folder_, single));
  reset();
  try {
    mount();
    CoreStrg text;
    if (readrom(*fsys_, text)) {
      docu_->parse(text);
      if (args_.patches.valid()) args_.patches->apply(*docu_, CoreStrg("SKIN"));
      extras();
      if (const CoreXmln* skin = skkid(docu_->root(), CoreStrg("SKIN"))) sections(skin);
    }
  } catch (...) {
    // Whatever was read is dropped: the model keeps its defaults.
    reset();
  }
  finish();
  publish();
  share();
}

// Members go in reverse order: the scope holder, the registry, the layout
// (the cache's entry goes with the last holder of a shared one), the global
// record (map, tables), the file-system manager, the document, then the
// arguments with the pool.
CoreSkin::~CoreSkin() = default;

void CoreSkin::reset() {
  global_.reset();
  made_ = std::make_unique<CoreSkly>();
  registry_ = CoreHndl<CoreSkrg>(new CoreSkrg());
  scopes_ = CoreHndl<CoreSksc>(new CoreSksc());
  docu_ = CoreHndl<CoreXml_>(new CoreXml_(false));
  buttons_ = 0;
  templates_ = nullptr;
  CorePmap& m = *global_.pmap;
  for (CoreDvec<CorePmen>* t : {&m.fwdtab(), &m.revtab()}) {
    t->resize(CoreSkgl::kInputs);
    for (int32_t i = 0; i < CoreSkgl::kInputs; ++i) {
      t->at(i)->target = i;
      t->at(i)->value = -2.0;
    }
  }
}

void CoreSkin::mount() {
  if (fileext(args_.path) != CoreStrg(kExt)) return;
  // Containers too are opened only as regular files (a FIFO would block).
  if (args_.alt.size() > 0 && regular(args_.alt))
    fsys_->load(args_.alt, CoreStrg("0"), false, CoreHndl<CoreFsys>(), true, nullptr, 0, false);
  else if (regular(args_.path))
    fsys_->load(args_.path, CoreStrg("0"), false, args_.fsys, true, nullptr, 0, false);
}

bool CoreSkin::readrom(CoreFsys& fs, CoreStrg& text) {
  const int32_t id = fs.getid(CoreStrg(kRom));
  if (id >= 0 && fs.inmem(id)) {
    uint8_t* p = nullptr;
    const int32_t n = fs.datap(id, p);
    if (p == nullptr || n <= 0) return false;
    std::string bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    if (!bytes.empty() && static_cast<uint8_t>(bytes.back()) == 0xFF) bytes.pop_back();  // a memory terminator
    text = astext(bytes);
    return true;
  }
  if (fs.dir().size() <= 0) return false;
  std::string bytes;
  if (!readdisk(fs.dir() + CoreStrg(kRom), bytes)) return false;
  text = astext(bytes);
  return true;
}

void CoreSkin::extras() {
  for (const CoreStrg& loc : args_.names) {
    if (fileext(loc) == CoreStrg(kExt))
      extracontainer(loc);
    else
      extrafolder(loc);
  }
}

void CoreSkin::extrafolder(const CoreStrg& location) {
  const CoreStrg folder = asfolder(location);
  const CoreStrg old = fsys_->dir();
  fsys_->setdr(folder);
  CoreVect<CoreStrg> names;
  int32_t count = 0;
  dirlist(folder, CoreStrg("*"), names, count, CoreStrg("0"));
  try {
    for (int32_t i = 0; i < count; ++i) {
      const CoreStrg& name = *names.at(static_cast<uint32_t>(i));
      std::string bytes;
      if (!readdisk(folder + name, bytes)) continue;  // not a regular file of a skin's size
      if (name.trim().upper() == CoreStrg(kRom)) {
        CoreXml_ extra(false);
        if (extra.parse(astext(bytes)) != nullptr && docu_->root() != nullptr)
          xmlcopy(extra.root(), 0, docu_->root(), CoreStrg(""), CoreStrg(""));
        continue;
      }
      uint8_t existed = 0;
      const int32_t id = fsys_->regit(existed, name, false, true, true, false, true);
      if (id < 0) continue;
      fsys_->setit(id, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), false,
                   folder + name, false, false);
    }
  } catch (...) {
    fsys_->setdr(old);
    throw;
  }
  fsys_->setdr(old);
}

void CoreSkin::extracontainer(const CoreStrg& path) {
  if (!regular(path)) return;
  fsys_->load(path, CoreStrg("0"), false, CoreHndl<CoreFsys>(), false, nullptr, 0, false);
  CoreFsys temp(args_.pool);
  temp.load(path, CoreStrg("0"), false, CoreHndl<CoreFsys>(), false, nullptr, 0, false);
  CoreStrg text;
  if (!readrom(temp, text)) return;
  CoreXml_ extra(false);
  if (extra.parse(text) != nullptr && docu_->root() != nullptr)
    xmlcopy(extra.root(), 0, docu_->root(), CoreStrg(""), CoreStrg(""));
}

void CoreSkin::sections(const CoreXmln* skin) {
  if (skkid(skin, CoreStrg("FONTS")) != nullptr) rdfonts(skkid(skin, CoreStrg("FONTS")));
  templates_ = skon(skin, CoreStrg("TEMPLATES")) ? skkid(skin, CoreStrg("TEMPLATES")) : nullptr;
  if (skon(skin, CoreStrg("EDIT"))) global_.edit = skint(skin, CoreStrg("EDIT"), 0) != 0 ? 1 : 0;
  struct Section {
    const char* key;
    void (CoreSkin::*read)(const CoreXmln*);
  };
  static const Section kFirst[] = {
      {"GLOBAL", &CoreSkin::rdglobal},     {"ADDONS", &CoreSkin::rdaddons}, {"EVFSCOPES", &CoreSkin::rdevf},
      {"XYSCOPES", &CoreSkin::rdxy},       {"EQSCOPES", &CoreSkin::rdeq},   {"METERSCOPES", &CoreSkin::rdmsc},
      {"SLIDERS", &CoreSkin::rdsliders},
  };
  static const Section kLast[] = {
      {"VORSEK4", &CoreSkin::rdvorsek}, {"TALVON4", &CoreSkin::rdtalvon}, {"IFACES", &CoreSkin::rdifaces},
      {"BITMAPS", &CoreSkin::rdbitmaps}, {"METERS", &CoreSkin::rdmeters}, {"SCREWS", &CoreSkin::rdscrews},
  };
  for (const Section& s : kFirst)
    if (skon(skin, CoreStrg(s.key))) (this->*s.read)(skkid(skin, CoreStrg(s.key)));
  rdsetup(skin);
  for (const Section& s : kLast)
    if (skon(skin, CoreStrg(s.key))) (this->*s.read)(skkid(skin, CoreStrg(s.key)));
}

void CoreSkin::finish() {
  CoreSkly& l = *made_;
  if (global_.fontcount <= 0) {
    global_.fontcount = 1;
    global_.fontnames.resize(1);
    *global_.fontnames.at(0) = CoreStrg(kDefaultFont);
    l.rsfnt(1);
  }
  const int32_t t = global_.chartotal;
  if (t > 0) {
    *global_.geometry.at(CoreSkgl::kAddChars) = t;
    for (int32_t i : {CoreSkgl::kAddTop, CoreSkgl::kAddBottom, CoreSkgl::kAddLeft, CoreSkgl::kAddRight})
      *global_.geometry.at(i) = 0;
    *global_.geometry.at(CoreSkgl::kAddX) = -1;
    *global_.geometry.at(CoreSkgl::kAddY) = -1;
  }
}

void CoreSkin::publish() {
  doc_ = docu_->root() != nullptr ? docu_->totxt(true, false) : CoreStrg("");
  if (doc_ == CoreStrg("0")) doc_ = CoreStrg("");
  ptbl_ = global_.rtbl;
  const CoreSqtb& q = *global_.sqtb;
  rtenabled_ = q.mapgroup;
  routes_.assign(static_cast<std::size_t>(CoreSqtb::kItems), SkinRoute{});
  for (int32_t i = 0; i < CoreSqtb::kItems; ++i) {
    routes_[static_cast<std::size_t>(i)].first = q.items.at(i)->mapoffset;
    routes_[static_cast<std::size_t>(i)].second = q.items.at(i)->mapgroup;
  }
}

// share: the layout read, handed to the process's cache (or kept as the
// model's own when made unshared); like publish, it fails only when memory
// runs out.
void CoreSkin::share() {
  if (args_.unshared != 0) {
    own_ = made_.get();
    layout_ = std::shared_ptr<const CoreSkly>(std::move(made_));
  } else {
    layout_ = CoreSklc::share(layoutkey(args_.flag1, docu_->root()), std::move(made_));
  }
  // The document has been read: its text (doc_) stays, the tree goes.
  docu_.reset();
}

void CoreSkin::inmap(int16_t* out) const {
  if (out != nullptr) std::memcpy(out, global_.inmap, sizeof(global_.inmap));
}

CoreStrg nullzr(const CoreStrg& text) { return text == CoreStrg("NULL") ? CoreStrg("0") : text; }
