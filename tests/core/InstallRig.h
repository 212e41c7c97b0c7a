#pragma once
// InstallRig: an engine instance whose program comes from a program document
// through the program reader (vectors from the rig's data folder), installed
// with the loader's locks held, then played through the host entry.
#include <fstream>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "tests/core/AudioRig.h"
#include "tests/support/WavImage.h"

// readinstall: reads "<PROGRAM>" + body + "</PROGRAM>" into `doc` and
// installs it with the lock pair held, as the loader does; false when
// either step failed.
inline bool readinstall(CorePrcs& p, CoreXml_& doc, const std::string& body) {
  const CoreXmln* root = doc.parse(CoreStrg(("<PROGRAM>" + body + "</PROGRAM>").c_str()));
  p.lckpd();
  const bool ok = p.program()->load_(root, false, false, false, false, 0, 0) && p.instl();
  p.ulkpd();
  return ok;
}

struct InstallRig : AudioRig {
  CoreXml_ doc;

  // open: an instance out of standby with `keys` in MASTER, booted first
  // when `booted`; the program reads its vectors from the data folder.
  void openp(const std::string& keys, bool booted = false) {
    open(keys, booted);
    CoreHndl<CoreFsys> fs(new CoreFsys(pool));
    fs->setdr(CoreStrg(datadir.c_str()));
    p->program()->setfsys(fs);
    p->program()->vecdir = CoreStrg("");
  }

  // wav: a stereo 64-bit WAV named `name` in the data folder.
  void wav(const std::string& name, const std::vector<double>& l, const std::vector<double>& r, int rate = 48000) {
    std::ofstream f(datadir + name, std::ios::binary);
    f << testsig::wavimage({l, r}, static_cast<uint32_t>(rate), 64);
  }

  // read: the program reader on "<PROGRAM>" + body + "</PROGRAM>".
  bool read(const std::string& body) {
    const CoreXmln* root = doc.parse(CoreStrg(("<PROGRAM>" + body + "</PROGRAM>").c_str()));
    p->lckpd();
    const bool ok = p->program()->load_(root, false, false, false, false, 0, 0);
    p->ulkpd();
    return ok;
  }

  // install: instl with the lock pair held, as the loader calls it.
  bool install() {
    p->lckpd();
    const bool ok = p->instl();
    p->ulkpd();
    return ok;
  }
};

// element: an H section over one vector file.
inline std::string element(const char* h, const std::string& file, const std::string& inner = "") {
  return std::string("<") + h + ">" + inner + "<ELEMENT><VECTOR><ELEMENT><FILENAME>" + file +
         "</FILENAME></ELEMENT></VECTOR></ELEMENT></" + h + ">";
}

// hybridprog: installs on `p`, as the loader does, a one-element program
// marked FORCEHYBRID (its element read twice, the second time for the spare
// unit) over a vector written into the folder `dir`, which puts the instance
// in player mode; false when reading or installing failed. The vector has
// two taps: a single impulse would make the program a delay.
inline bool hybridprog(CorePrcs& p, const std::string& dir) {
  std::vector<double> k(16, 0.0);
  k[0] = 1.0;
  k[5] = 0.5;
  {
    std::ofstream f(dir + "hybrid.wav", std::ios::binary);
    f << testsig::wavimage({k, k}, 48000u, 64);
  }
  CoreHndl<CoreFsys> fs(new CoreFsys(p.memorypool()));
  fs->setdr(CoreStrg(dir.c_str()));
  p.program()->setfsys(fs);
  p.program()->vecdir = CoreStrg("");
  static CoreXml_ doc;  // read again for every installation
  return readinstall(p, doc, "<NAME>Hybrid</NAME><FORCEHYBRID>1</FORCEHYBRID>" + element("H1", "hybrid.wav")) &&
         p.plmode() == 1;
}
