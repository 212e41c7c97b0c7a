#pragma once
// CorePent: one program slot of a program library: the header of one program
// (name, three category levels, description, vendor, file names, flags) and,
// once read, its program document. "0" marks a missing file-name value.
// The texts of a slot start lent by literals (a bank holds 100 slots, most
// of them never used): a slot holds buffers of its own only for what is
// written into it.
#include <cstdint>

#include "engine/documents/CoreXmlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CorePent {
 public:
  CorePent() = default;
  CorePent(const CorePent&) = delete;
  CorePent& operator=(const CorePent&) = delete;

  uint8_t used = 0;     // the slot holds a program
  uint8_t hdronly = 0;  // only the header is known; the program is read on demand
  uint8_t crypted = 0;  // the program file was enciphered
  uint8_t valreq = 0;   // VALIDATIONREQUIRED
  uint8_t preset = 0;   // a plug-in preset entry
  uint8_t deferred = 0; // entry vector sub-path and patch text held for a deferred read
  uint8_t module = 0;   // found through the module catalogue; file name is a full name
  CoreStrg name{CoreStrg::Lent{}, ""};
  CoreStrg file{CoreStrg::Lent{}, ""};      // ORIGINALFILENAME
  CoreStrg vecfile{CoreStrg::Lent{}, "0"};  // VECTORFILENAME
  CoreStrg cat[3] = {{CoreStrg::Lent{}, ""}, {CoreStrg::Lent{}, ""}, {CoreStrg::Lent{}, ""}};
  CoreStrg descr{CoreStrg::Lent{}, ""};
  CoreStrg vendor{CoreStrg::Lent{}, ""};
  CoreStrg source{CoreStrg::Lent{}, ""};    // folder the program text was read from
  CoreStrg cached{CoreStrg::Lent{}, ""};    // CACHEDFILE: the file the header was read from
  CoreStrg entvec{CoreStrg::Lent{}, "0"};   // entry VECTORSUBPATH
  CoreStrg entpatch{CoreStrg::Lent{}, "0"}; // entry PATCH text
  CoreStrg altfile{CoreStrg::Lent{}, "0"};  // file name with "$RATEKHZ" still in it
  CoreStrg plugfile{CoreStrg::Lent{}, ""};  // KAVROFILE
  CoreStrg modname{CoreStrg::Lent{}, ""};
  CoreHndl<CoreXmlb> doc;
  // The text settx last read `doc` from, and that document: set again from
  // the same text while it is still the slot's document, the slot keeps it.
  CoreStrg settext{CoreStrg::Lent{}, ""};
  CoreHndl<CoreXmlb> setdoc;
};
