#pragma once
// PrcsConfig: the master configuration of one engine instance: one member per
// key (named after the key, declared from the key list PrcsKeys.inc), the
// texts and flags of locating and reading the document, the alternative data
// paths, and the reader that fills them.
//
// Reading rule: a key is present when its node exists and its value, trimmed,
// is not the text "0" (so a value written 0 counts as absent, and one written
// 0.0 as present with the value 0). An absent key leaves its member as it
// was, except for the keys read in each pass, which fall back to their
// default. One key table (PrcsKeys.inc) drives the MASTER and SETUPn passes,
// the effective defaults and the fixed order of the start-up log.
//
// The reader runs once, on the constructing thread. Afterwards the members
// are plain values read by the instance's other parts; only the sorted list
// of alternative data paths is shared and carries its own lock.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreMidi;
class CorePtcl;
class PrcsRouting;

// PrcsType: how a key's value is read.
enum class PrcsType : uint8_t {
  I,  // int: decimal number (',' accepted) truncated toward zero to 32 bits
  S,  // 16-bit: as int, then truncated to 16 bits
  W,  // 32-bit member read as a 16-bit value
  F,  // flag: as int, on when not 0
  D,  // double
  T,  // text: trimmed
  P,  // path: trimmed, every '\' turned into '/'
  Q,  // presence: 1 when present in any pass; the value is not read
};

// PrcsRule: a key's special reading rule.
enum class PrcsRule : uint8_t {
  None,
  Locate,         // read while locating the document, not in the passes
  Positive,       // a value below 1 counts as absent
  DspBuffer,      // limits HOSTBUFFER to the value (at least 16, the DSP
                  // block's floor) and clears the DSPBUFFER-absent flag
  ProgramRate,    // default: the AHEADLENGTH value before the pass
  AheadLength,    // default: the PROGRAMRATE value just read in the pass
  Inverted,       // the member holds the inverse of the value read
  AnyPass,        // on in any pass makes the fixed quality level 4
  MarkPresent,    // clears the key's absent flag (FASTBOOT, OTIMED)
  Thousandths,    // the member holds the value divided by 1000
  Decibels,       // the member holds the linear factor of the value
  OneWhenAbsent,  // 1 when absent from every pass (effective defaults)
  MixLimit,       // limited to 0..118
  SkinBody,       // also records whether the text is not empty
  AltSkin,        // when present also overwrites ALTERNATIVESKINNAME
};

// PrcsRange: the values a numeric key accepts. Each range has bounds and a
// fix (the range table in PrcsConfig.cpp): Clamp moves a value outside the
// bounds to the nearer bound, Keep refuses it (the member keeps its value
// before the read). Every refused or clamped value is logged with its key.
// A value with no number at all (the document layer would read it as 0) is
// refused the same way for every numeric key but the flags (read as off).
enum class PrcsRange : uint8_t {
  Any,        // flags, doubles, texts, presence: every value
  Int,        // 32-bit value with no size or time meaning: every value
  Word,       // 16-bit member: -32768..32767, Keep (never wrapped)
  Ring,       // work ring, samples: 1..2^20, Clamp
  Block,      // host and DSP block, threading threshold, samples: 0..65536, Clamp
  Partition,  // largest kernel partition, samples: 0..65536, Clamp
  Offset,     // microseconds, negative meaning off: -1..1 s, Clamp
  Period,     // control period, microseconds: 0..1 s, Keep
  Ahead,      // look-ahead and test kernel, microseconds: 0..1 s, Clamp
  Latency,    // reported latency shares, samples: -10^6..10^6, Clamp
  Rate,       // sample rate, Hz: 8000..768000, Keep
  Fade,       // fades and crossfades, microseconds: 0..2 s, Clamp
  Elements,   // highest element index: 1..255, Keep
};

class PrcsConfig;

// PrcsKey: one row of the key table.
struct PrcsKey {
  const char* name;
  PrcsType type;
  double num;         // default of a numeric key
  const char* text;   // default of a text or path key
  bool each;          // read in each pass with a fixed default
  PrcsRule rule;
  PrcsRange range;           // the values the key accepts
  void* (*at)(PrcsConfig&);  // the member the key sets
};

// Identifiers of the keys, in table order.
enum class PrcsKeyId : int32_t {
#define X(nm, ty, df, ea, ru, rg) nm,
#include "engine/core/PrcsKeys.inc"
#undef X
  Count
};

namespace prcskeys {
template <PrcsType T>
struct Member;
template <> struct Member<PrcsType::I> { using type = int32_t; };
template <> struct Member<PrcsType::S> { using type = int16_t; };
template <> struct Member<PrcsType::W> { using type = int32_t; };
template <> struct Member<PrcsType::F> { using type = uint8_t; };
template <> struct Member<PrcsType::D> { using type = double; };
template <> struct Member<PrcsType::T> { using type = CoreStrg; };
template <> struct Member<PrcsType::P> { using type = CoreStrg; };
template <> struct Member<PrcsType::Q> { using type = uint8_t; };
}  // namespace prcskeys

// PrcsArgs: what the instance's constructor passes to the reader.
struct PrcsArgs {
  CoreStrg folder = "";           // configuration folder (argument 2)
  CoreStrg name = "0";            // configuration name (argument 5); "0": default
  CoreStrg text = "0";            // configuration text (argument 9); "0": read the file
  int32_t instance = 1;           // instance number, 1-based (argument 12)
  int32_t rate = 44100;           // caller's sample rate (argument 3)
  CoreHndl<CoreFsys> fsys;        // context file-system manager (argument 8); may be empty
  uint8_t mount = 0;              // container mount option (argument 14)
};

class PrcsConfig {
 public:
  // ---- One member per key, with its default -----------------------------
#define X(nm, ty, df, ea, ru, rg) prcskeys::Member<PrcsType::ty>::type nm = df;
#include "engine/core/PrcsKeys.inc"
#undef X

  // ---- Values derived while reading ---------------------------------------
  int32_t fixedQuality = 0;      // 4 when FIXEDQUALITY is on in any pass
  uint8_t skinBody = 0;          // SKINBODYNAME is not empty
  uint8_t lazyExternalSkip = 0;  // LAZYEXTERNALSKIP > 0

  // ---- Texts of locating the document -------------------------------------
  CoreStrg argFolder = "";        // configuration folder argument as given
  CoreStrg argName = "0";         // configuration name argument as given
  CoreStrg folder = "";           // configuration folder (the redirected file's after redirection)
  CoreStrg base = "0";            // configuration base name (the redirected file's name after redirection)
  CoreStrg file = "TALVON2.XML";  // configuration file name
  CoreStrg path = "TALVON2.XML";  // configuration file path
  CoreStrg overlay = "";          // installer overlay path
  CoreStrg debugRepo = "C:\\TalvonTempRepository\\";  // fixed
  CoreStrg registry = "0";        // the registry data path value read ("0": none)
  CoreHndl<CoreXml_> doc;         // the configuration document, kept for the instance's life

  // ---- Flags of reading -----------------------------------------------------
  uint8_t cfgRead = 0;          // a document with MASTER was read (and not lost to a failed redirection)
  uint8_t overlayMerged = 0;    // the installer overlay was merged
  uint8_t noDataPath = 1;       // neither DATAPATH nor the registry gave a data path
  uint8_t fastbootAbsent = 1;   // FASTBOOT was not read
  uint8_t otimedAbsent = 1;     // OTIMED was not read
  uint8_t dspbufferAbsent = 1;  // DSPBUFFER was not read
  uint8_t defaultsApplied = 0;  // the effective defaults were applied
  uint8_t mounted = 0;          // a container data path was mounted
  // bounded: one line per value the passes refused or clamped (key, value
  // read, value used), logged once the instance's log is started.
  std::vector<CoreStrg> bounded;
  // present: 1 for every key present in a pass (or while locating).
  uint8_t present[static_cast<int>(PrcsKeyId::Count)] = {};

  // ---- Alternative data paths -----------------------------------------------
  // Every ALTERNATIVEDATAPATH value in order, trimmed and upper-cased; at
  // least one entry (empty when the key is missing).
  std::vector<CoreStrg> altPaths;

  PrcsConfig();
  PrcsConfig(const PrcsConfig&) = delete;
  PrcsConfig& operator=(const PrcsConfig&) = delete;

  // keytb: the key table, in reading order.
  static std::span<const PrcsKey> keytb();
  // key: the row of a key.
  static const PrcsKey& key(PrcsKeyId id) { return keytb()[static_cast<size_t>(id)]; }
  // keyon: the reading rule: the key's node exists in the section and its
  // value, trimmed, is not the text "0".
  static bool keyon(const CoreXmln& section, const CoreStrg& name);
  // has: the key was present in a pass.
  bool has(PrcsKeyId id) const { return present[static_cast<int>(id)] != 0; }

  // rdcfg: reads the master configuration: locates and parses the document,
  // merges the installer overlay, follows a redirection, reads MAGIC, the
  // alternative data paths, the registry data path and DATAPATH, mounts a
  // container data path into the context manager, then runs the MASTER and
  // SETUPn passes, filling the patch store, the MIDI learn table and the
  // routing table's channel functions. Missing or malformed documents leave
  // the defaults. Throws only when memory runs out.
  void rdcfg(const PrcsArgs& args, CorePtcl& patches, CoreMidi& midi, PrcsRouting& routing);

  // vendr: VENDOR becomes "Kavro" when VORSEKCLIENT or VORSEKSERVER is on.
  void vendr();
  // dflts: the effective defaults: CHUNKTYPE 0 becomes 2; KEEPSEQUENCE,
  // FREEZERESOURCES, LEGACYSTEREOCHANNEL and EXTPRESETDISABLE become 1
  // unless present in a pass; sets the defaults-applied flag.
  void dflts();

  // adpth: adds a name to the sorted list of alternative data paths ("0"
  // ignored; an equal name is removed first), under the list's lock.
  void adpth(const CoreStrg& name);
  // dpath: a copy of the sorted name at an index; "0" when out of range.
  // rmpth: removes the name from the sorted list when present.
  void rmpth(const CoreStrg& name);
  CoreStrg dpath(int32_t index) const;
  // ndpth: the number of sorted names.
  int32_t ndpth() const;

  // fmtky: the text of a key's member as the start-up log writes it.
  CoreStrg fmtky(PrcsKeyId id) const;

 private:
  // pass: reads every key of the table from one section.
  void pass(const CoreXmln& section, bool master);
  // rdnum: reads a present numeric key into `v` with its rule, then bounds
  // it to the key's range (a refused or clamped value gets a line in
  // `bounded`); false when the value counts as absent.
  bool rdnum(const CoreXmln& section, const PrcsKey& k, double& v);

  std::vector<CoreStrg> sorted_;  // distinct alternative data paths, sorted
  mutable CoreSema sortLock_;     // guards sorted_
};
