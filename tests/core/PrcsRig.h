#pragma once
// PrcsRig: plays the engine towards an engine instance: a scratch folder with
// a configuration folder and a data folder, the shared resources an instance
// is given, a memory pool that can be made to fail, and makers whose program
// library, dictionary, catalogue and key index record what the instance asks
// of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/CorePrcs.h"
#include "tests/core/PrcsHooks.h"
#include "tests/support/TempDir.h"

// FailingPool: the system services of a pool whose allocations fail from a
// chosen call on (-1: never); counts the calls. One armed pool at a time.
struct FailingPool {
  static inline std::atomic<int64_t> calls{0};
  static inline std::atomic<int64_t> failAt{-1};

  static void* alloc(std::size_t n) {
    const int64_t k = calls.fetch_add(1);
    const int64_t f = failAt.load();
    if (f >= 0 && k >= f) return nullptr;
    return std::malloc(n);
  }
  static void release(void* p) { std::free(p); }
  static void nap(int32_t) {}

  // make: a pool over these services that does not fail until armed.
  static CoreHndl<CorePool> make() {
    arm(-1);
    return CoreHndl<CorePool>(new CorePool(CorePool::Sys{&alloc, &release, &nap}));
  }
  // arm: counts from 0 again; allocation `at` and every later one fail.
  static void arm(int64_t at) {
    calls.store(0);
    failAt.store(at);
  }
};

// What the fake libraries were asked, shared by the rig and its fakes.
struct LibCalls {
  std::vector<std::string> calls;
  std::vector<PlibArgs> made;  // construction values of every library made
  int32_t filled = 5;          // what filled() answers
  int32_t inrow = 3;           // what inrow() answers
  int32_t enciphered = -1;     // the slot wascr() answers true for
  std::vector<std::string> slotfiles{"a.prg", "b.prg", "c.prg", "d.prg"};  // file names per slot
  int32_t modules = 0;         // what the catalogue's count() answers
  int32_t dicts = 0;           // dictionaries made
  std::vector<std::string> dictpaths;
  std::map<int32_t, std::string> files;  // what filnm answers per slot
  std::map<int32_t, std::string> texts;  // what gettx answers per slot ("0" for the others)
  int32_t slots = 4;           // what count() answers
  bool bankchanges = false;    // what rldbk() answers
  bool namethrows = false;     // name() throws (a failing program selection)
  std::string rom;             // slot 0's program text, held in memory; empty: none
  std::function<void()> reading;  // run when a state restore asks a library to read the state (chkrd)
};

class FakeLib : public PlibFace {
 public:
  FakeLib(std::shared_ptr<LibCalls> log, int index) : log_(std::move(log)), tag_("lib" + std::to_string(index)) {}
  void setdc(CoreHndl<DictFace> d) override { log_->calls.push_back(tag_ + " setdc " + (d.valid() ? "1" : "0")); }
  void setmc(CoreHndl<McatFace>, CoreStrg sub) override { log_->calls.push_back(tag_ + " setmc " + sub.text()); }
  bool ldbnk(CoreStrg name, int32_t bank, uint8_t clear, double, double, uint8_t, uint8_t, CoreStrg) override {
    log_->calls.push_back(tag_ + " ldbnk " + name.text() + " " + std::to_string(bank) + " " + std::to_string(clear));
    return true;
  }
  void scan(int32_t r) override { log_->calls.push_back(tag_ + " scan " + std::to_string(r)); }
  int32_t filled() override { return log_->filled; }
  int32_t inrow() override { return log_->inrow; }
  CoreStrg filnm(int32_t slot, int32_t) override {
    const auto it = log_->files.find(slot);
    return it == log_->files.end() ? CoreStrg("0") : CoreStrg(it->second.c_str());
  }
  int32_t fndnm(CoreStrg name, bool) override {
    log_->calls.push_back(tag_ + " fndnm " + name.text());
    return -1;
  }
  int32_t setsl(int32_t start, int16_t step, const CoreStrg* filter, int32_t n) override {
    log_->calls.push_back(tag_ + " setsl " + std::to_string(start) + " " + std::to_string(step) + " " +
                          (filter != nullptr ? "filter" : "none") + " " + std::to_string(n));
    return start + step;
  }
  bool wascr(int32_t i) override { return i == log_->enciphered; }
  CoreStrg filnm(int32_t i, bool& alt, bool) override {
    alt = false;
    return i >= 0 && i < static_cast<int32_t>(log_->slotfiles.size())
               ? CoreStrg(log_->slotfiles[static_cast<std::size_t>(i)].c_str())
               : CoreStrg("");
  }
  CoreStrg vecfn(int32_t i, bool) override { return CoreStrg(("vec" + std::to_string(i)).c_str()); }
  CoreStrg gettx(int32_t i, bool) override {
    if (i == 0 && !log_->rom.empty()) return CoreStrg(log_->rom.c_str());
    const auto it = log_->texts.find(i);
    return it == log_->texts.end() ? CoreStrg("0") : CoreStrg(it->second.c_str());
  }
  int32_t count() override { return log_->slots; }
  void copys(int32_t a, int32_t b, bool move) override {
    log_->calls.push_back(tag_ + " copys " + std::to_string(a) + " " + std::to_string(b) + " " + (move ? "1" : "0"));
  }
  void reld(int32_t i, bool use) override {
    log_->calls.push_back(tag_ + " reld " + std::to_string(i) + " " + (use ? "1" : "0"));
  }
  void settx(int32_t i, CoreStrg text) override {
    log_->calls.push_back(tag_ + " settx " + std::to_string(i) + " " + (text.size() > 0 ? "text" : "empty"));
  }
  bool rldbk(CoreStrg text, int32_t i, double, double, uint8_t) override {
    log_->calls.push_back(tag_ + " rldbk " + std::to_string(i) + " " + text.text());
    return log_->bankchanges;
  }
  void setbt(CoreStrg text) override { log_->calls.push_back(tag_ + " setbt " + text.text()); }
  void fpush() override { log_->calls.push_back(tag_ + " fpush"); }
  void fpop() override { log_->calls.push_back(tag_ + " fpop"); }
  void trbld(bool asis, int32_t leaf) override {
    log_->calls.push_back(tag_ + " trbld " + (asis ? "1" : "0") + " " + std::to_string(leaf));
  }
  void trsrt() override { log_->calls.push_back(tag_ + " trsrt"); }
  CoreStrg lstng(CoreStrg prefix) override { return prefix + CoreStrg("listing"); }
  int32_t chkrd(CoreStrg text, bool, bool& lazy, bool& ignore, int32_t forced, bool, CoreHndl<CoreXmlb>*) override {
    log_->calls.push_back(tag_ + " chkrd " + std::to_string(forced) + " " + text.text());
    if (log_->reading) log_->reading();
    lazy = false;
    ignore = false;
    return -1;
  }
  CoreStrg name(int32_t) override {
    if (log_->namethrows) throw std::runtime_error("no slot");
    return CoreStrg("0");
  }
  bool inmem(int32_t i) override { return i == 0 && !log_->rom.empty(); }
  bool leaf() const noexcept override { return leafon; }
  bool leafon = false;  // what leaf() answers
  void setfv(int16_t v) override { firstvalue = v; }
  int16_t firstvalue = -1;  // what setfv gave last
  void setfn(int32_t i, CoreStrg file) override {
    log_->calls.push_back(tag_ + " setfn " + std::to_string(i) + " " + file.text());
    if (i >= 0 && i < static_cast<int32_t>(log_->slotfiles.size()))
      log_->slotfiles[static_cast<std::size_t>(i)] = file.text();
  }

 private:
  std::shared_ptr<LibCalls> log_;
  std::string tag_;
};

class FakeMcat : public McatFace {
 public:
  explicit FakeMcat(int32_t n) : n_(n) {}
  int32_t count() override { return n_; }
  bool path(const CoreStrg&, CoreStrg&, CoreStrg&, CoreStrg&) override { return false; }
  CoreStrg folder() override { return CoreStrg(""); }
  bool modat(int32_t, CoreStrg&, CoreStrg&) override { return false; }

 private:
  int32_t n_;
};

class FakeKidx : public KidxFace {
 public:
  bool setit(int32_t, int32_t, int32_t) override { return false; }
  void rebld() override {}
  int64_t subst(int64_t sum, int32_t) override { return sum; }
  bool membr(int64_t, int32_t) override { return false; }
  bool built() override { return false; }
};

// heldElsewhere: takes `lock` as the other thread this test thread stands in
// for (a load in progress, a stuck worker); the lock-order check of debug
// builds keeps no record of the hold here, as the other thread's holds are
// not this thread's. Given back with relse as usual.
inline void heldElsewhere(CoreSema& lock) noexcept {
  lock.acqre();
  lockcheck::gave(&lock);
}

// holdClock: the clock square wave held high or low (a rate so slow, or
// negative, that the sine keeps its sign).
inline void holdClock(CorePrcs& p, bool high) {
  p.clockwave()->pair[0] = high ? 1e-9 : -1e-9;
  p.clockwave()->pair[1] = -1000.0;
}

// loadvalue: load value k (0 the whole run, 1 its kernel part) as the block
// driver's measure step publishes it when stopwatch k timed `ms`
// milliseconds over `frames` frames: the clock wave goes high, then low,
// which measures and leaves the stopwatches' sums as the start of the next
// measure; the stopwatch takes the time and the wave goes high again, which
// measures it. The other load value is 0, nothing being timed on it.
inline void loadvalue(CorePrcs& p, int k, double ms, int32_t frames) {
  holdClock(p, true);
  p.loadm();
  holdClock(p, false);
  p.loadm();
  (k == 0 ? p.firstwatch() : p.secondwatch())->add(ms, frames);
  holdClock(p, true);
  p.loadm();
}

struct PrcsRig {
  TempDir tmp;
  std::string cfgdir = tmp.dir("cfg") + "/";
  std::string datadir = tmp.dir("data") + "/";
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreBusx> bus;
  CoreHndl<BlinkWave> blink{new BlinkWave()};
  CoreHndl<CoreModh> host{new CoreModh()};
  std::shared_ptr<LibCalls> libs = std::make_shared<LibCalls>();
  // keyindex: the key index maker the instances of this rig are given.
  std::function<CoreHndl<KidxFace>()> keyindex = [] { return CoreHndl<KidxFace>(new FakeKidx()); };

  PrcsRig() { rebus(); }

  // usepool: every resource of the instance from `p` from now on.
  void usepool(CoreHndl<CorePool> p) {
    pool = p;
    rebus();
  }

  // master: a configuration text with the data path and `keys` in MASTER;
  // `tail` follows MASTER's keys (SETUPn sections).
  std::string master(const std::string& keys, const std::string& tail = "") const {
    return "<MASTER><DATAPATH>" + datadir + "</DATAPATH><DL4>7</DL4>" + keys + tail + "</MASTER>";
  }

  // init: the fifteen values of instance `n` with the configuration text
  // (or "0": the file in the configuration folder).
  PrcsInit init(int32_t n, const std::string& text) const {
    PrcsInit a;
    a.pool = pool;
    a.cfgdir = CoreStrg(cfgdir.c_str());
    a.rate = 48000;
    a.clock = blink;
    a.cfgname = CoreStrg("0");
    a.nocache = 0;
    a.logelsewhere = 1;  // the test's own log stays in force
    a.ctxfsys = CoreHndl<CoreFsys>(new CoreFsys(pool));
    a.cfgtext = CoreStrg(text.c_str());
    a.instance = n;
    a.bus = bus;
    a.modbind = host;
    return a;
  }

  // make: the real program object and recording fakes for the rest.
  PrcsMake make() const {
    PrcsMake m;
    std::shared_ptr<LibCalls> log = libs;
    m.plib = [log](const PlibArgs& a) {
      log->made.push_back(a);
      return CoreHndl<PlibFace>(new FakeLib(log, static_cast<int>(log->made.size())));
    };
    m.dict = [log](CoreStrg path) {
      ++log->dicts;
      log->dictpaths.emplace_back(path.text());
      return CoreHndl<DictFace>(new DictFace());
    };
    m.mcat = [log](CoreStrg, CoreStrg) { return CoreHndl<McatFace>(new FakeMcat(log->modules)); };
    m.kidx = keyindex;
    return m;
  }

  // container: a container below the data folder holding one entry.
  void container(const std::string& rel, const std::string& entry, const std::string& bytes) const {
    const std::filesystem::path f = std::filesystem::path(datadir) / rel;
    std::filesystem::create_directories(f.parent_path());
    CoreFsys w(CoreHndl<CorePool>(new CorePool()), CoreStrg(""), false);
    uint8_t existed = 0;
    const int32_t id = w.regit(existed, CoreStrg(entry.c_str()), true, true, true, false);
    w.setit(id, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), true,
            CoreStrg("0"), false, false);
    ASSERT_TRUE(w.save(CoreStrg(f.string().c_str()), CoreHndl<CoreBstr>(), 0, 2)) << rel;
  }

  // boot: runs every stage of the instance's boot, its library's slot 0
  // holding a gain-only program in memory for the boot (the program the
  // boot loads; afterwards the library is the one the test described).
  // Where the boot's standby switch waits for a block to take its request,
  // silent blocks run, as a host's would: enough of them for a fade into
  // standby to end as well. True once the boot ended.
  bool boot(CorePrcs& p) {
    const std::string described = libs->rom;
    libs->rom = "<PROGRAM><NAME>Rom</NAME><A1><GAIN>-3</GAIN></A1></PROGRAM>";
    PrcsHooks::blockwait(p, [](CorePrcs& q) {
      std::vector<float> in(64, 0.0f), out(64, 0.0f);
      void* ip[2] = {in.data(), in.data()};
      void* op[2] = {out.data(), out.data()};
      for (int32_t done = 0; done <= q.sizing().fadeIn; done += 64) q.prcss(BlockCtx{.in = ip, .out = op, .frames = 64});
    });
    int32_t stage = 0;
    CoreStrg text("");
    uint8_t first = 0, last = 0;
    const bool ok = p.boots(true, stage, text, first, last);
    PrcsHooks::blockwait(p, nullptr);
    libs->rom = described;
    return ok && !p.booting();
  }

  // bootkeys: `keys` with the kernel slots' timing given at its default
  // (OTIMED 3) unless they give it, so that a boot measures nothing.
  static std::string bootkeys(const std::string& keys) {
    return keys.find("<OTIMED>") != std::string::npos ? keys : keys + "<OTIMED>3</OTIMED>";
  }

  std::unique_ptr<CorePrcs> build(int32_t n, const std::string& text) {
    return std::make_unique<CorePrcs>(init(n, text), make());
  }
  // instance: instance 2 with `keys` in MASTER; `booted`: the boot has run
  // (boot), the kernel slots' timing given (OTIMED) so that it measures
  // nothing.
  std::unique_ptr<CorePrcs> instance(const char* keys, bool booted) {
    auto p = build(2, master(booted ? bootkeys(keys) : std::string(keys)));
    if (booted && !boot(*p)) ADD_FAILURE() << "the boot did not end";
    return p;
  }

  // silence: `frames` frames of silence through the host entry in calls of
  // at most `block`, as a host plays them: the ring positions move on as
  // far as a run of that length takes them.
  static void silence(CorePrcs& p, int32_t frames, int32_t block = 64) {
    std::vector<double> in(static_cast<std::size_t>(block), 0.0), out(static_cast<std::size_t>(block), 0.0);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {out.data(), out.data()};
    for (int32_t done = 0; done < frames; done += block)
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = std::min(block, frames - done), .format = SampleFormat::f64});
  }

 private:
  void rebus() { bus = CoreHndl<CoreBusx>(new CoreBusx(8, pool)); }
};
