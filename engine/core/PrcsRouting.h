#pragma once
// PrcsRouting: the channel routing table of an engine instance: its input
// and output channel words, the position of its routing cell and 24 channel
// functions, each naming a function (FUN) with four operands (A to D) and
// every key of its entry in name order. The table is read from a routing
// cell: the master configuration itself or one cell of a routing file chosen
// by the setup number.
//
// Locking: the texts of the channel functions and the current routing file
// name are written and copied under the instance's text lock (`tlock`), so
// the getters may read them while a routing file replaces them; the key lists
// carry their own locks. The numeric members are written only while the
// instance is constructed or installs a program, under the loader's locks.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreFsys;
class CorePool;
class CoreXmln;

// rtkey: one key of a channel function's entry: its name and value text.
struct rtkey {
  CoreStrg name;
  CoreStrg text;
};

// rtfun: one channel function.
struct rtfun {
  CoreStrg A = "NULL";
  CoreStrg B = "NULL";
  CoreStrg C = "NULL";
  CoreStrg D = "NULL";
  CoreStrg FUN = "NULL";  // "NULL": no channel function
  CoreList<rtkey> keys;   // every key of the entry, by name
};

// RtText: the texts of a channel function the getters read.
enum class RtText : uint8_t { FUN, A, B, C, D };

class PrcsRouting {
 public:
  static constexpr int32_t kFuns = 24;

  int16_t INPUT = 0;        // input channel word
  int16_t OUTPUT = 0;       // output channel word
  int16_t ROW = -1;         // routing cell position
  int16_t COL = -1;
  int32_t setup = 1;        // the instance number; selects the routing cell
  int16_t config = -1;      // channel-function configuration in force (-1: none)
  int16_t result = -1;      // result of the last routing-file load
  uint8_t loaded = 0;       // a routing file was read (result != -2)
  rtfun funs[kFuns];        // channel functions 1..24 at 0..23
  mutable CoreSema tlock;   // the instance's text lock

  PrcsRouting() = default;
  PrcsRouting(const PrcsRouting&) = delete;
  PrcsRouting& operator=(const PrcsRouting&) = delete;

  // rtclr: clears the table: both channel words 0 and every FUN "NULL"
  // (operands and key lists stay).
  void rtclr();
  // rtrdc: reads a routing cell: INPUT and OUTPUT (kept when absent), then
  // each entry CHANFUN1..24 present into its record: FUN, A..D (default
  // "NULL") and every key into the key list (a key present takes the new
  // text). With `position` also ROW and COL (kept when absent), as the
  // master configuration's passes read them.
  void rtrdc(const CoreXmln& cell, bool position = false);
  // rtlod: loads a routing file through the context manager (or, when it is
  // empty, a temporary manager over `pool` based on the data path) and reads
  // the cell whose SETUP equals the setup number: its ordinal among the
  // cells found; -1 when no cell matches (table cleared) or the file has no
  // ROUTING; -2 when the file is missing, unreadable or its name is not
  // confined (table kept; logged). Sets the result, the loaded flag and the
  // current routing file name.
  int16_t rtlod(const CoreStrg& name, const CoreHndl<CoreFsys>& fsys, const CoreHndl<CorePool>& pool,
                const CoreStrg& dataPath);
  // cfgvl: the configuration-dependent value of a key of record n: the text
  // of "CONFIG" + key + configuration number when the number is 0 or more
  // and that key exists, else the key's own text, else the empty text.
  CoreStrg cfgvl(int32_t n, const CoreStrg& key);
  // rtcfg: B and C of every used record re-resolved through cfgvl.
  void rtcfg();

  // text: a copy of a text of record n (0..23), taken under the text lock;
  // "NULL" out of range.
  CoreStrg text(int32_t n, RtText which);
  // rname: a copy of the current routing file name.
  CoreStrg rname() const;
  // strname: sets the current routing file name.
  void strname(const CoreStrg& name);

 private:
  // rdfil: reads the cell of the setup number from a routing file's text.
  int16_t rdfil(const CoreStrg& text);

  CoreStrg name_ = "NULL";  // current routing file name
};
