#pragma once
// LoadRig: an engine instance over a small generated program library: slots
// described in the test (name, file, vector file, text, marks), program and
// vector files written into the rig's data folder (plain documents and
// containers), and the loader's log lines read back.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "engine/vocabulary/Vocabulary.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/PrcsHooks.h"

// LoadSlot: one slot of the generated library.
struct LoadSlot {
  std::string name = "P";
  std::string file;          // below the program sub-path; empty: none
  std::string vec = "0";     // vector file name ("0": the file's base name)
  std::string text;          // program text the library answers
  std::string path = "0";    // slot path (below the plug-in folder)
  std::string ptext = "0";   // the slot's own patch text
  std::string ftext;         // last path field
  bool mem = false;          // text held in memory
  bool patch = false;        // patch mark
  bool crypt = false;        // enciphered
  bool cached = false;       // cached mark: only the header is known
  std::string alt;           // rate-specific alternative name ("$RATEKHZ" in it); empty: none
};

// mkslot: a slot with a name, a file, a vector name and a text.
inline LoadSlot mkslot(std::string name, std::string file, std::string vec, std::string text) {
  LoadSlot s;
  s.name = std::move(name);
  s.file = std::move(file);
  s.vec = std::move(vec);
  s.text = std::move(text);
  return s;
}

// LoadLib: a program library over the slots a test describes, recording the
// calls the boot makes of it.
class LoadLib : public PlibFace {
 public:
  std::map<int32_t, LoadSlot> slots;
  bool bankok = true;          // what ldbnk answers
  int32_t startslot = -1;      // the start program
  std::vector<std::string> calls;
  std::string progsub = "Programs/", vecsub = "Vectors/";
  bool keeptx = false;         // settx replaces the slot's text (the full chunk then carries the program written)

  void setdc(CoreHndl<DictFace>) override {}
  void setmc(CoreHndl<McatFace>, CoreStrg) override {}
  bool ldbnk(CoreStrg name, int32_t bank, uint8_t, double, double, uint8_t, uint8_t, CoreStrg) override {
    calls.push_back("ldbnk " + std::string(name.text()) + " " + std::to_string(bank));
    return bankok;
  }
  void scan(int32_t r) override { calls.push_back("scan " + std::to_string(r)); }
  void prep2() override { calls.push_back("prep2"); }
  int32_t filled() override { return static_cast<int32_t>(slots.size()); }
  int32_t inrow() override { return 0; }
  CoreStrg filnm(int32_t, int32_t) override { return CoreStrg("0"); }
  int32_t fndnm(CoreStrg, bool) override { return -1; }
  int32_t setsl(int32_t start, int16_t, const CoreStrg*, int32_t) override { return start; }
  bool wascr(int32_t i) override { return has(i) && slots[i].crypt; }
  CoreStrg filnm(int32_t i, bool& alt, bool nameonly) override {
    alt = has(i) && !slots[i].alt.empty();
    if (!has(i) || slots[i].file.empty()) return CoreStrg("0");
    return fileof(slots[i], nameonly);
  }
  CoreStrg vecfn(int32_t i, bool nameonly) override { return has(i) ? vecof(slots[i], nameonly) : CoreStrg("0"); }
  // chknm: the slot of a chunk's PROGRAM element is its SEQUENCE; its names
  // are those the slot would answer (ORIGINALFILENAME, else "dummy.xml";
  // VECTORFILENAME, else the file's), "0" for a name leaving the folders.
  int32_t chknm(const CoreXmln& e, bool, CoreStrg& file, CoreStrg& vec) override {
    LoadSlot ls;
    ls.file = e.haskv(CoreStrg("ORIGINALFILENAME")) ? e.getst(CoreStrg("ORIGINALFILENAME")).text() : "dummy.xml";
    if (e.haskv(CoreStrg("VECTORFILENAME"))) ls.vec = e.getst(CoreStrg("VECTORFILENAME")).text();
    const bool out = ls.file.find("..") != std::string::npos;
    file = out ? CoreStrg("0") : fileof(ls, false);
    vec = out || ls.vec.find("..") != std::string::npos ? CoreStrg("0") : vecof(ls, false);
    return e.getid(CoreStrg("SEQUENCE"), 0);
  }
  void settx(int32_t i, CoreStrg text) override {
    if (keeptx && has(i)) slots[i].text = text.text();
  }
  void setfn(int32_t i, CoreStrg file) override {
    if (has(i)) slots[i].file = file.text();
  }
  CoreStrg gettx(int32_t i, bool) override {
    return has(i) && !slots[i].text.empty() ? CoreStrg(slots[i].text.c_str()) : CoreStrg("0");
  }
  CoreStrg name(int32_t i) override { return has(i) ? CoreStrg(slots[i].name.c_str()) : CoreStrg("0"); }
  CoreStrg path(int32_t i) override { return has(i) ? CoreStrg(slots[i].path.c_str()) : CoreStrg("0"); }
  CoreStrg ftext(int32_t i) override { return has(i) ? CoreStrg(slots[i].ftext.c_str()) : CoreStrg(""); }
  CoreStrg ptext(int32_t i) override { return has(i) ? CoreStrg(slots[i].ptext.c_str()) : CoreStrg("0"); }
  void reld(int32_t i, bool) override { calls.push_back("reld " + std::to_string(i)); }
  // cpyfr: slot i := slot j of another generated library (removed when that
  // one has none).
  void cpyfr(int32_t i, int32_t j, PlibFace& source, bool) override {
    calls.push_back("cpyfr " + std::to_string(i) + " " + std::to_string(j));
    auto* from = dynamic_cast<LoadLib*>(&source);
    if (from != nullptr && from->has(j)) {
      slots[i] = from->slots[j];
    } else {
      slots.erase(i);
    }
  }
  CoreStrg altrt(int32_t i, CoreStrg& nm, int32_t rate) override {
    if (!has(i)) return CoreStrg("0");
    std::string a = slots[i].alt;
    const std::size_t at = a.find("$RATEKHZ");
    if (at != std::string::npos) a.replace(at, 8, std::to_string((rate + 500) / 1000));
    nm = CoreStrg(a.c_str());
    return CoreStrg((progsub + a).c_str());
  }
  bool ptchm(int32_t i) override { return has(i) && slots[i].patch; }
  bool cachm(int32_t i) override { return has(i) && slots[i].cached; }
  // rccpy: a library over copies of the slots (kept in `copied`, owned by
  // the caller); none when the library is not `copyable`.
  CoreHndl<PlibFace> rccpy() override {
    calls.push_back("rccpy");
    if (!copyable) return CoreHndl<PlibFace>();
    auto* l = new LoadLib();
    l->slots = slots;
    copied = l;
    return CoreHndl<PlibFace>(l);
  }
  bool copyable = true;
  LoadLib* copied = nullptr;
  bool inmem(int32_t i) override { return has(i) && slots[i].mem; }
  int32_t start() override { return startslot; }

 private:
  bool has(int32_t i) const { return slots.count(i) != 0; }
  CoreStrg fileof(const LoadSlot& sl, bool nameonly) const {
    return CoreStrg(((nameonly ? "" : progsub) + sl.file).c_str());
  }
  CoreStrg vecof(const LoadSlot& sl, bool nameonly) const {
    std::string v = sl.vec != "0" ? sl.vec : sl.file;
    const std::size_t dot = v.rfind('.');
    if (dot != std::string::npos) v = v.substr(0, dot);
    v += ".T2V";
    return CoreStrg(((nameonly ? "" : vecsub) + v).c_str());
  }
  // chkwr: a chunk naming slot i and carrying its text.
  CoreStrg chkwr(int32_t i, bool, const CoreHndl<CoreXmlb>&) override {
    return CoreStrg(("<SETUP><SELECTEDPROGRAM>" + std::to_string(i) + "</SELECTEDPROGRAM>" +
                     (has(i) ? slots[i].text : std::string()) + "</SETUP>").c_str());
  }
  // chkrd: malformed or without SETUP answers 0; else SELECTEDPROGRAM when
  // that slot is in use, else -1. A PATCH section goes out as a document
  // whose SETUP holds its children.
  int32_t chkrd(CoreStrg text, bool, bool& lazy, bool& ignore, int32_t, bool, CoreHndl<CoreXmlb>* patch) override {
    lazy = false;
    ignore = false;
    calls.push_back("chkrd");
    CoreXml_ doc;
    CoreXmln* root = nullptr;
    try {
      root = doc.parse(text);
    } catch (const CoreAnsx&) {
      return 0;
    }
    CoreXmln* setup = root != nullptr ? root->findc(CoreStrg("SETUP")) : nullptr;
    if (setup == nullptr) return 0;
    if (CoreXmln* pn = setup->findc(CoreStrg("PATCH")); pn != nullptr && patch != nullptr) {
      CoreHndl<CoreXmlb> pd(new CoreXml_());
      pd->newdc(CoreStrg("SETUP"));
      CoreXmln* to = pd->root()->findc(CoreStrg("SETUP"));
      while (pn->nkids() > 0) {
        CoreXmln* c = pn->first();
        pn->remch(c, true);
        to->addch(c);
      }
      *patch = pd;
    }
    lazy = setup->findc(CoreStrg("PROGRAMLAZY")) != nullptr;
    ignore = setup->haskv(CoreStrg("CHUNKIGNORE"));
    if (ignore || !setup->haskv(CoreStrg("SELECTEDPROGRAM"))) return ignore ? 0 : -1;
    const int32_t i = setup->getin(CoreStrg("SELECTEDPROGRAM"));
    return has(i) ? i : -1;
  }
};

// A program text named `name` with one gain-only element and `body` inside
// PROGRAM.
inline std::string progtext(const std::string& name, const std::string& body = "") {
  return "<PROGRAM><NAME>" + name + "</NAME><A1><GAIN>-3</GAIN></A1>" + body + "</PROGRAM>";
}

struct LoadRig : PrcsRig {
  LoadLib* lib = nullptr;  // owned by the instance
  std::string logname = "load.log";

  LoadRig() {
    std::filesystem::create_directories(datadir + "Programs");
    std::filesystem::create_directories(datadir + "Vectors");
  }

  // keys: the MASTER keys every instance of the rig gets before `more`.
  std::string keys(const std::string& more) const {
    return "<PROGRAMSUBPATH>Programs/</PROGRAMSUBPATH><VECTORSUBPATH>Vectors/</VECTORSUBPATH>" + more;
  }
  // load: an instance with the generated library and the rig's keys before
  // `more`; `booted`: its boot has run (bootrom), the kernel slots' timing
  // given (bootkeys) so that it measures nothing.
  std::unique_ptr<CorePrcs> load(const std::string& more, bool booted = true) {
    auto p = inst(master(keys(booted ? bootkeys(more) : more)));
    if (booted && !bootrom(*p)) ADD_FAILURE() << "the boot did not end";
    return p;
  }
  // bootrom: the common rig's boot step over the generated library, its
  // slot 0 holding a gain-only program in memory for the boot (the program
  // the boot loads); afterwards slot 0 and the library's call record are
  // what the test described. True once the boot ended.
  bool bootrom(CorePrcs& p) {
    const auto had = lib->slots.find(0);
    const bool described = had != lib->slots.end();
    const LoadSlot before = described ? had->second : LoadSlot();
    const std::size_t calls = lib->calls.size();
    LoadSlot rom = mkslot("Rom", "", "0", progtext("Rom"));
    rom.mem = true;
    lib->slots[0] = rom;
    const bool ok = boot(p);
    if (described) {
      lib->slots[0] = before;
    } else {
      lib->slots.erase(0);
    }
    lib->calls.resize(calls);
    return ok;
  }
  // bootall: runs every boot stage at once; true when the boot ended.
  static bool bootall(CorePrcs& p) {
    int32_t stage = 0;
    CoreStrg text("");
    uint8_t first = 0, last = 0;
    return p.boots(true, stage, text, first, last);
  }
  // audio: a host audio thread running 256-frame blocks of a constant input
  // until `stop`, counting them in `blocks`.
  static std::thread audio(CorePrcs& p, std::atomic<bool>& stop, std::atomic<int64_t>& blocks) {
    return std::thread([&p, &stop, &blocks] {
      std::vector<float> in(256, 0.25f), out(256, 0.0f);
      void* ip[2] = {in.data(), in.data()};
      void* op[2] = {out.data(), out.data()};
      while (!stop.load()) {
        p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256});
        ++blocks;
        std::this_thread::yield();
      }
    });
  }
  // running: a not yet booted instance with the keys a boot needs, slot 0
  // (the ROM program) and slot 1 (a container program), both gain-only with
  // their vector containers, and a generous audio-thread wait bound (a wait
  // that runs out would show as a silent block). `more` adds keys.
  std::unique_ptr<CorePrcs> running(const std::string& more = "") {
    auto p = load("<SETUPROMNAME>Rom.Xml</SETUPROMNAME><FASTBOOT>1</FASTBOOT><OTIMED>3</OTIMED>"
                  "<DSPBUFFER>1024</DSPBUFFER>" + more,
                  false);
    lib->slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom"));
    container("Vectors/rom.T2V", "rom.wav", "RIFF");
    lib->slots[1] = mkslot("Two", "two.T2P", "0", progtext("Two"));
    container("Programs/two.T2P", "two.xml", "x");
    container("Vectors/two.T2V", "two.wav", "RIFF");
    PrcsHooks::audiowait(*p, 20000);
    return p;
  }
  // inst: an instance on the configuration text `cfg` ("0": the file in the
  // configuration folder) with the generated library.
  std::unique_ptr<CorePrcs> inst(const std::string& cfg) {
    PrcsMake m = make();
    LoadLib** out = &lib;
    int made = 0;
    auto fake = m.plib;
    m.plib = [out, made, fake](const PlibArgs& a) mutable {
      if (made++ > 0) return fake(a);
      auto* l = new LoadLib();
      *out = l;
      return CoreHndl<PlibFace>(l);
    };
    return std::make_unique<CorePrcs>(init(1, cfg), m);
  }

  // write: a plain file below the data folder.
  void write(const std::string& rel, const std::string& text) const {
    const std::filesystem::path f = std::filesystem::path(datadir) / rel;
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary) << text;
  }

  // startlog: the engine log at `level` into the data folder; the settings
  // before come back when the rig goes.
  void startlog(int16_t level) {
    if (!logged) {
      oldfolder = std::string(txtLogFolder.text());
      oldname = std::string(txtLogFileName.text());
      logged = true;
    }
    logfold(CoreStrg(datadir.c_str()));
    logname_(logname);
    loginit(level);
  }
  // lines: the texts of the log's ordinary lines, without marks and depth.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(datadir + logname);
    for (std::string line; std::getline(in, line);) {
      const std::size_t sp = line.find(' ');
      if (sp == std::string::npos || line.compare(sp + 1, 1, ">") != 0) continue;  // error lines too
      std::size_t b = sp + 2;
      while (b < line.size() && line[b] == '-') ++b;
      std::string t = line.substr(b);
      if (!t.empty() && t.back() == '<') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  ~LoadRig() {
    if (!logged) return;
    loginit(-1);
    logfold(CoreStrg(oldfolder.c_str()));
    logname_(oldname);
  }

 private:
  bool logged = false;
  std::string oldfolder, oldname;
  static void logname_(const std::string& n) { ::logname(CoreStrg(n.c_str())); }
};
