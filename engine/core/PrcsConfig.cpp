#include "engine/core/PrcsConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "engine/core/CoreMidi.h"
#include "engine/core/PrcsRouting.h"
#include "engine/documents/CorePtcl.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/documents/Levels.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// The default of a row, split into its numeric and its text form.
template <class V>
constexpr double numdef(V v) {
  if constexpr (std::is_arithmetic_v<V>) return static_cast<double>(v);
  return 0;
}
template <class V>
constexpr const char* txtdef(V v) {
  if constexpr (std::is_arithmetic_v<V>) return nullptr;
  else return v;
}

const PrcsKey kKeys[] = {
#define X(nm, ty, df, ea, ru, rg)                                                            \
  {#nm,          PrcsType::ty,    numdef(df), txtdef(df), ea != 0, PrcsRule::ru, PrcsRange::rg, \
   [](PrcsConfig& c) -> void* { return &c.nm; }},
#include "engine/core/PrcsKeys.inc"
#undef X
};

}  // namespace

PrcsConfig::PrcsConfig() : doc(new CoreXml_()) { altPaths.emplace_back(""); }

std::span<const PrcsKey> PrcsConfig::keytb() { return {kKeys, std::size(kKeys)}; }

bool PrcsConfig::keyon(const CoreXmln& sec, const CoreStrg& name) {
  return xmlkeyon(sec, name);
}

namespace {

// rdint: a present key read as a number truncated toward zero to 32 bits.
int32_t rdint(const CoreXmln& sec, const CoreStrg& name) { return sec.getid(name, 0); }

template <class T>
T& mem(const PrcsKey& k, PrcsConfig& c) {
  return *static_cast<T*>(k.at(c));
}
// The same member to read: the table's accessors take the configuration
// they may write through; a read through them writes nothing.
template <class T>
const T& mem(const PrcsKey& k, const PrcsConfig& c) {
  return *static_cast<const T*>(k.at(const_cast<PrcsConfig&>(c)));
}

// setdf: a key's member back to the default of its row.
void setdf(const PrcsKey& k, PrcsConfig& c) {
  switch (k.type) {
    case PrcsType::I:
    case PrcsType::W: mem<int32_t>(k, c) = static_cast<int32_t>(k.num); break;
    case PrcsType::S: mem<int16_t>(k, c) = static_cast<int16_t>(k.num); break;
    case PrcsType::F:
    case PrcsType::Q: mem<uint8_t>(k, c) = static_cast<uint8_t>(k.num); break;
    case PrcsType::D: mem<double>(k, c) = k.num; break;
    case PrcsType::T:
    case PrcsType::P: mem<CoreStrg>(k, c) = CoreStrg(k.text); break;
  }
}

// Bounds of the ranges (PrcsRange, same order) and what happens to a value
// outside them: clamped to the nearer bound, or refused (the member keeps
// its value before the read). The ceilings hold what a real session needs:
// rings and blocks of a few seconds of audio at the highest rate, fades and
// look-ahead of a second or two.
struct RangeRow {
  double lo, hi;
  bool clamp;
};
constexpr RangeRow kRanges[] = {
    {-1e300, 1e300, true},             // Any
    {INT32_MIN, INT32_MAX, true},      // Int
    {INT16_MIN, INT16_MAX, false},     // Word
    {1, 1 << 20, true},                // Ring
    {0, 65536, true},                  // Block
    {0, 65536, true},                  // Partition
    {-1, 1000000, true},               // Offset
    {0, 1000000, false},               // Period
    {0, 1000000, true},                // Ahead
    {-1000000, 1000000, true},         // Latency
    {8000, 768000, false},             // Rate
    {0, 2000000, true},                // Fade
    {1, 255, false},                   // Elements
};
static_assert(std::size(kRanges) == static_cast<size_t>(PrcsRange::Elements) + 1);

// hasnum: whether a value holds a number at all; one that does not (the
// document layer would read it as 0) is refused for every numeric key but
// the flags, which read it as off.
// The text starts with a decimal number (after an optional sign;
// ',' counts as the decimal point), as the document layer reads it.
bool hasnum(const CoreStrg& text) {
  const char* t = text.text();
  if (*t == '+' || *t == '-') ++t;
  if (*t == '.' || *t == ',') ++t;
  return *t >= '0' && *t <= '9';
}

// numrule: applies a numeric key's rule to the value read; false when the
// value counts as absent.
bool numrule(PrcsRule rule, double& v) {
  switch (rule) {
    case PrcsRule::Positive: return v >= 1;
    case PrcsRule::Inverted: v = v != 0 ? 0 : 1; return true;
    case PrcsRule::Thousandths: v /= 1000; return true;
    case PrcsRule::Decibels: v = dbtolin(v); return true;
    case PrcsRule::MixLimit: v = v < 0 ? 0 : (v > 118 ? 118 : v); return true;
    default: return true;
  }
}

}  // namespace

bool PrcsConfig::rdnum(const CoreXmln& sec, const PrcsKey& k, double& v) {
  const CoreStrg name(k.name);
  const CoreStrg text = sec.getst(name);
  // A flag keeps its reading (any text without a number is off).
  if (k.type != PrcsType::F && !hasnum(text)) {
    bounded.push_back(CoreStrg(k.name) + CoreStrg(": '") + text + CoreStrg("' is not a number, ignored"));
    return false;
  }
  if (k.type == PrcsType::D) {
    v = sec.getdb(name);
    return numrule(k.rule, v);
  }
  // The value truncated toward zero, before any narrowing to the member's
  // 32 or 16 bits, so that a value beyond them is seen as such.
  const double raw = std::trunc(sec.getdb(name));
  if (k.type == PrcsType::F) {
    v = raw != 0 ? 1 : 0;
    return numrule(k.rule, v);
  }
  v = raw;
  if (!numrule(k.rule, v)) return false;
  const RangeRow& r = kRanges[static_cast<size_t>(k.range)];
  if (v >= r.lo && v <= r.hi) return true;
  const CoreStrg was(v);
  if (!r.clamp) {
    bounded.push_back(CoreStrg(k.name) + CoreStrg(": ") + was + CoreStrg(" outside ") + CoreStrg(r.lo) +
                      CoreStrg("..") + CoreStrg(r.hi) + CoreStrg(", ignored"));
    return false;
  }
  v = v < r.lo ? r.lo : r.hi;
  bounded.push_back(CoreStrg(k.name) + CoreStrg(": ") + was + CoreStrg(" clamped to ") + CoreStrg(v));
  return true;
}

void PrcsConfig::pass(const CoreXmln& sec, bool master) {
  for (const PrcsKey& k : keytb()) {
    if (k.rule == PrcsRule::Locate) continue;
    const CoreStrg name(k.name);
    const bool numeric = k.type != PrcsType::T && k.type != PrcsType::P && k.type != PrcsType::Q;
    double v = 0;
    if (!keyon(sec, name) || (numeric && !rdnum(sec, k, v))) {
      if (k.each) {
        setdf(k, *this);
      } else if (k.rule == PrcsRule::ProgramRate && !master) {
        PROGRAMRATE = AHEADLENGTH;
      } else if (k.rule == PrcsRule::AheadLength) {
        AHEADLENGTH = PROGRAMRATE;
      }
      continue;
    }
    switch (k.type) {
      case PrcsType::T:
      case PrcsType::P: {
        CoreStrg t = sec.getst(name);
        if (k.type == PrcsType::P) t = slashes(t);
        mem<CoreStrg>(k, *this) = t;
        if (k.rule == PrcsRule::SkinBody) skinBody = t.size() > 0 ? 1 : 0;
        if (k.rule == PrcsRule::AltSkin) ALTERNATIVESKINNAME = t;
        break;
      }
      case PrcsType::Q: mem<uint8_t>(k, *this) = 1; break;
      case PrcsType::D: mem<double>(k, *this) = v; break;
      default: {
        // rdnum bounded the value to the member's range.
        if (k.type == PrcsType::S) {
          mem<int16_t>(k, *this) = static_cast<int16_t>(v);
        } else if (k.type == PrcsType::F) {
          mem<uint8_t>(k, *this) = static_cast<uint8_t>(v);
        } else {
          mem<int32_t>(k, *this) = static_cast<int32_t>(v);
        }
        break;
      }
    }
    present[&k - keytb().data()] = 1;
    switch (k.rule) {
      case PrcsRule::DspBuffer: {
        // The host block never exceeds the DSP block, which is at least 16.
        const int32_t dsp = DSPBUFFER < 16 ? 16 : DSPBUFFER;
        if (HOSTBUFFER > dsp) HOSTBUFFER = dsp;
        dspbufferAbsent = 0;
        break;
      }
      case PrcsRule::AnyPass:
        if (FIXEDQUALITY) fixedQuality = 4;
        break;
      case PrcsRule::MarkPresent:
        if (&k == &key(PrcsKeyId::FASTBOOT)) fastbootAbsent = 0;
        if (&k == &key(PrcsKeyId::OTIMED)) otimedAbsent = 0;
        break;
      default: break;
    }
  }
  lazyExternalSkip = LAZYEXTERNALSKIP > 0 ? 1 : 0;
}

namespace {

// rddoc: reads a document from a text or a file; null when nothing could be
// read (a missing file, a malformed text).
CoreXmln* rddoc(CoreXml_& doc, const CoreStrg& text, const CoreStrg& file) {
  try {
    return text != CoreStrg("0") ? doc.parse(text) : doc.rdfil(file, true);
  } catch (const CoreAnsx&) {
    doc.clear();
    return nullptr;
  }
}

// section: the MASTER section of a document's root, or null.
CoreXmln* master(CoreXmln* root) { return root ? root->findc(CoreStrg("MASTER")) : nullptr; }

// parentcfg: the configuration beside the folder L levels up: the folder
// cut before its L-th '/' from the end, with the extension ".xml".
CoreStrg parentcfg(const CoreStrg& folder, int32_t level) {
  const CoreStrg f = slashes(folder);
  const char* t = f.text();
  int32_t cut = f.size();
  int32_t seen = 0;
  for (int32_t i = f.size() - 1; i >= 0; --i) {
    if (t[i] == '/' && ++seen == level) {
      cut = i;
      break;
    }
  }
  return pathrpl(cut > 0 ? f.mid(1, cut) : CoreStrg(""), CoreStrg(".XML"));
}

}  // namespace

void PrcsConfig::rdcfg(const PrcsArgs& args, CorePtcl& patches, CoreMidi& midi, PrcsRouting& routing) {
  argFolder = args.folder;
  argName = args.name;
  folder = args.folder;
  base = args.name;
  FORCEINITRATE = args.rate;
  file = args.name == CoreStrg("0") ? CoreStrg("TALVON2.XML") : pathrpl(args.name, CoreStrg(".XML"));
  path = folder + file;
  overlay = pathjoin(path, CoreStrg("_installer"));

  doc = CoreHndl<CoreXml_>(new CoreXml_());
  CoreXmln* sec = master(rddoc(*doc, args.text, path));
  if (!sec) return;

  // The installer overlay is merged when it exists; whatever goes wrong
  // while reading or merging it leaves the document as it was.
  if (fexists(CoreStrg(""), overlay)) {
    overlayMerged = 1;
    try {
      CoreHndl<CoreXmlb> ov(new CoreXml_());
      if (static_cast<CoreXml_*>(ov.get())->rdfil(overlay, true)) doc->mrgsc(ov);
    } catch (...) {
    }
    sec = master(doc->root());
    if (!sec) return;
  }
  cfgRead = 1;

  // Redirection to another configuration file.
  const CoreStrg kRedirect("REDIRECT");
  const CoreStrg kLevel("REDIRECTPARENTLEVEL");
  if (keyon(*sec, kRedirect) || keyon(*sec, kLevel)) {
    const CoreStrg target = keyon(*sec, kRedirect) ? sec->getst(kRedirect)
                                                   : parentcfg(folder, keyon(*sec, kLevel) ? rdint(*sec, kLevel) : 1);
    CoreHndl<CoreXml_> fresh(new CoreXml_());
    CoreXmln* other = master(rddoc(*fresh, CoreStrg("0"), target));
    if (other) {
      doc = fresh;
      sec = other;
      path = target;
      base = filename(target, false);
      folder = pathdir(target);
    } else {
      cfgRead = 0;
    }
  }

  // Identity and data path.
  const CoreStrg kMagic("MAGIC");
  if (keyon(*sec, kMagic)) {
    MAGIC = sec->getst(kMagic).mid(1, 4);
    if (MAGIC.size() < 0) MAGIC = CoreStrg("");
    present[static_cast<int>(PrcsKeyId::MAGIC)] = 1;
  }
  const CoreStrg kAlt("ALTERNATIVEDATAPATH");
  const int32_t nalt = sec->count(kAlt);
  altPaths.clear();
  for (int32_t i = 0; i < (nalt > 1 ? nalt : 1); ++i) altPaths.push_back(sec->getnt(kAlt, i));
  for (int32_t i = 0; i < nalt; ++i) adpth(slashes(altPaths[static_cast<size_t>(i)]));

  const CoreStrg kRegKey("REGISTRYKEY");
  if (keyon(*sec, kRegKey)) {
    registry = regread(sec->getst(kRegKey), xmlgetsd(sec, CoreStrg("REGISTRYDATAPATH"), CoreStrg("")));
  }
  const CoreStrg kCurrent("CURRENTDATAPATH");
  if (keyon(*sec, kCurrent)) {
    CURRENTDATAPATH = rdint(*sec, kCurrent) != 0 ? 1 : 0;
    present[static_cast<int>(PrcsKeyId::CURRENTDATAPATH)] = 1;
  }
  const CoreStrg kData("DATAPATH");
  const bool hasData = keyon(*sec, kData);
  const bool hasReg = registry != CoreStrg("0");
  if (hasData || hasReg) {
    noDataPath = 0;
    if (hasData) present[static_cast<int>(PrcsKeyId::DATAPATH)] = 1;
    DATAPATH = hasData ? slashes(sec->getst(kData)) : CoreStrg("");
    if (CURRENTDATAPATH) DATAPATH = folder + DATAPATH;
    if (DATAPATH.size() <= 0 && hasReg) DATAPATH = slashes(registry).trim();
    if (DATAPATH.size() <= 0) DATAPATH = folder + CoreStrg("/");
  }

  // A container data path is mounted into the context manager.
  if (args.fsys.valid() && fileext(DATAPATH) == CoreStrg(".T2S")) {
    if (args.text == CoreStrg("0")) {
      DATAPATH = nalt == 0 ? folder + CoreStrg("/") + DATAPATH : altPaths[0];
    }
    args.fsys->setdr(pathdir(DATAPATH));
    mounted = args.fsys->load(DATAPATH, CoreStrg("0"), true, CoreHndl<CoreFsys>(), args.mount != 0, nullptr, 0, false)
                  ? 1
                  : 0;
  } else if (args.fsys.valid() && args.fsys->dir().size() <= 0) {
    // A folder data path: a context manager that has no folder of its own
    // reads below the data path, as the library's own manager would.
    args.fsys->setdr(DATAPATH);
  }

  // The key passes: MASTER, then SETUP + instance number when it holds a key.
  // Only a key/value child (a child with a child of its own) is a key: an
  // element written with nothing inside holds one bare value child, and
  // taking it as a pass would reset every key read in each pass.
  const CoreXmln* setup = sec->findc(CoreStrg("SETUP") + CoreStrg(static_cast<int>(args.instance)));
  bool keyed = false;
  for (int32_t i = 0; setup != nullptr && i < setup->nkids() && !keyed; ++i) {
    const CoreXmln* child = setup->kid(i);
    keyed = child != nullptr && child->nkids() > 0;
  }
  const CoreXmln* passes[2] = {sec, keyed ? setup : nullptr};
  for (int32_t p = 0; p < 2 && passes[p]; ++p) {
    const CoreXmln& s = *passes[p];
    pass(s, p == 0);
    if (const CoreXmln* patch = s.findc(CoreStrg("PATCH"))) {
      const CoreStrg text = CoreXml_::xmtxt(patch, 0, false, false);
      try {
        if (text != CoreStrg("0")) patches.load(text, CoreStrg("0"));
      } catch (const CoreAnsx&) {
        logerr(CoreStrg("PATCH section refused"), 3);
      }
    }
    for (int32_t n = 1; n <= CoreMidi::kSlots; ++n) {
      const CoreStrg sts = CoreStrg("MIDISTSMIX") + CoreStrg(static_cast<int>(n));
      const CoreStrg ctr = CoreStrg("MIDICTRMIX") + CoreStrg(static_cast<int>(n));
      const int32_t status = keyon(s, sts) ? rdint(s, sts) : 176;
      if (keyon(s, ctr)) midi.learn(n, status, rdint(s, ctr));
    }
    routing.rtrdc(s, true);
  }
}

void PrcsConfig::vendr() {
  if (VORSEKCLIENT || VORSEKSERVER) VENDOR = CoreStrg("Kavro");
}

void PrcsConfig::dflts() {
  defaultsApplied = 1;
  if (CHUNKTYPE == 0) CHUNKTYPE = 2;
  for (PrcsKeyId id : {PrcsKeyId::KEEPSEQUENCE, PrcsKeyId::FREEZERESOURCES, PrcsKeyId::LEGACYSTEREOCHANNEL,
                       PrcsKeyId::EXTPRESETDISABLE}) {
    if (!has(id)) mem<uint8_t>(key(id), *this) = 1;
  }
}

void PrcsConfig::adpth(const CoreStrg& name) {
  if (name == CoreStrg("0")) return;
  CoreLock g(sortLock_);
  auto eq = std::find(sorted_.begin(), sorted_.end(), name);
  if (eq != sorted_.end()) sorted_.erase(eq);
  auto at = std::upper_bound(sorted_.begin(), sorted_.end(), name,
                             [](const CoreStrg& a, const CoreStrg& b) { return a < b; });
  sorted_.insert(at, name);
}

void PrcsConfig::rmpth(const CoreStrg& name) {
  CoreLock g(sortLock_);
  auto eq = std::find(sorted_.begin(), sorted_.end(), name);
  if (eq != sorted_.end()) sorted_.erase(eq);
}

CoreStrg PrcsConfig::dpath(int32_t index) const {
  CoreLock g(sortLock_);
  if (index < 0 || index >= static_cast<int32_t>(sorted_.size())) return CoreStrg("0");
  return sorted_[static_cast<size_t>(index)];
}

int32_t PrcsConfig::ndpth() const {
  CoreLock g(sortLock_);
  return static_cast<int32_t>(sorted_.size());
}

CoreStrg PrcsConfig::fmtky(PrcsKeyId id) const {
  const PrcsKey& k = key(id);
  switch (k.type) {
    case PrcsType::I:
    case PrcsType::W: return CoreStrg(static_cast<int>(mem<int32_t>(k, *this)));
    case PrcsType::S: return CoreStrg(static_cast<int>(mem<int16_t>(k, *this)));
    case PrcsType::F:
    case PrcsType::Q: {
      // DISABLEFORCERATE shows the key's value; the member holds its inverse.
      const uint8_t v = mem<uint8_t>(k, *this);
      return CoreStrg(static_cast<int>(k.rule == PrcsRule::Inverted ? (v ? 0 : 1) : (v ? 1 : 0)));
    }
    case PrcsType::D: return CoreStrg(mem<double>(k, *this));
    default: return mem<CoreStrg>(k, *this);
  }
}
