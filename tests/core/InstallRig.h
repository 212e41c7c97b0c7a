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

// tapfolder: a vector `name` of `taps` samples with two taps (a single
// impulse would make the program a delay) written into the folder `dir`,
// from which `p`'s program then reads its vectors.
inline void tapfolder(CorePrcs& p, const std::string& dir, const std::string& name, std::size_t taps = 16) {
  std::vector<double> k(taps, 0.0);
  k[0] = 1.0;
  k[5] = 0.5;
  {
    std::ofstream f(dir + name, std::ios::binary);
    f << testsig::wavimage({k, k}, 48000u, 64);
  }
  CoreHndl<CoreFsys> fs(new CoreFsys(p.memorypool()));
  fs->setdr(CoreStrg(dir.c_str()));
  p.program()->setfsys(fs);
  p.program()->vecdir = CoreStrg("");
}

// hybridprog: installs on `p`, as the loader does, a one-element program
// marked FORCEHYBRID (its element read twice, the second time for the spare
// unit) over a vector written into the folder `dir`, which puts the instance
// in player mode; false when reading or installing failed.
inline bool hybridprog(CorePrcs& p, const std::string& dir) {
  tapfolder(p, dir, "hybrid.wav");
  static CoreXml_ doc;  // read again for every installation
  return readinstall(p, doc, "<NAME>Hybrid</NAME><FORCEHYBRID>1</FORCEHYBRID>" + element("H1", "hybrid.wav")) &&
         p.plmode() == 1;
}

// viewprog: installs on `p`, as the loader does, a program of `n` elements
// (H1 to Hn) over one vector of `taps` samples written into the folder
// `dir`, each element's kernel the whole vector (a length limit of one
// second), `keys` in the program besides; false when reading or installing
// failed. The loader enables the single-element view for it when two of its
// elements or more are in use (the master HDIM at least 2) and the instance
// is not in player mode.
inline bool viewprog(CorePrcs& p, const std::string& dir, int n, std::size_t taps = 16, const std::string& keys = "") {
  tapfolder(p, dir, "view.wav", taps);
  std::string body = "<NAME>View</NAME>" + keys;
  for (int i = 1; i <= n; ++i) {
    const std::string h = "H" + std::to_string(i);
    body += "<" + h + "><ELEMENT><VECTOR><COMMON><LENGTH>1000000</LENGTH></COMMON><ELEMENT><FILENAME>view.wav"
            "</FILENAME></ELEMENT></VECTOR></ELEMENT></" + h + ">";
  }
  static CoreXml_ doc;  // read again for every installation
  return readinstall(p, doc, body);
}
