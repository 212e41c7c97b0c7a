// Bank loading of an engine instance: text setting 494 with and without the
// reselection it calls for (also one that throws), the sequence merge of the
// setup document, add-on banks from a container or a folder, names that
// would leave their folder, the library bank reload and chunk read, and the
// description edit of program containers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "tests/core/PrcsRig.h"
#include "tests/documents/ContainerBuilder.h"
#include "tests/core/PrcsHooks.h"

namespace {

const char* kKeys = "<SETUPROMNAME>bank.xml</SETUPROMNAME><ADDONSUBPATH>addons/</ADDONSUBPATH>"
                    "<ROUTINGSUBPATH>route/</ROUTINGSUBPATH>";

std::string bank(std::initializer_list<std::pair<int, const char*>> entries) {
  std::string t = "<SETUP>";
  for (const auto& [seq, name] : entries)
    t += "<PROGRAM><SEQUENCE>" + std::to_string(seq) + "</SEQUENCE><NAME>" + name + "</NAME></PROGRAM>";
  return t + "</SETUP>";
}

// calls: the library calls that contain `what`.
int calls(const PrcsRig& rig, const std::string& what) {
  return static_cast<int>(std::count_if(rig.libs->calls.begin(), rig.libs->calls.end(),
                                        [&](const std::string& c) { return c.find(what) != std::string::npos; }));
}

// lockfree: the bank-load cell's second lock can be taken (and is given back).
bool lockfree(CorePrcs& p) {
  if (!PrcsHooks::bankloadlock(p).tryac()) return false;
  PrcsHooks::bankloadlock(p).relse();
  return true;
}

// pack1: a container file holding one entry.
bool pack1(CoreHndl<CorePool> pool, const std::string& path, const std::string& entry, const std::string& data) {
  CoreFsys fs(pool);
  uint8_t existed = 0;
  const int32_t id = fs.regit(existed, CoreStrg(entry.c_str()), false, false, false, false);
  fs.setit(id, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()), false, CoreStrg("0"),
           false, false);
  return fs.save(CoreStrg(path.c_str()), CoreHndl<CoreBstr>(), 1, 2);
}

// entries: name -> text of every entry of the container file.
std::vector<std::pair<std::string, std::string>> entries(CoreHndl<CorePool> pool, const std::string& path) {
  CoreFsys fs(pool);
  std::vector<std::pair<std::string, std::string>> out;
  if (!fs.ldfil(CoreStrg(path.c_str()))) return out;
  for (int32_t r = 0; r < fs.count(); ++r) {
    int32_t id = -1;
    const CoreStrg name = fs.rowit(r, id);
    out.emplace_back(name.text(), fs.bytes(id).text());
  }
  return out;
}

std::string keyOf(const std::string& code) {
  const int32_t p = fsyskeys().keyof(CoreStrg(code.c_str()));
  return p < 0 ? std::string() : std::string(fsyskeys().keys[p].text());
}

}  // namespace

// Text setting 494: the bank text goes to the library; the current program is
// reselected (forced) only when its slot changed; the cell ends at 0 with its
// lock free on every path, also when the reselection throws.
TEST(PrcsBank, BankTextSetting) {
  struct Row {
    const char* label;
    const char* text;
    bool changes, throws;
    int reloads;    // rldbk calls
    bool reselect;  // the current program was selected again
    const char* last;
  };
  const Row rows[] = {
      {"slot unchanged", "<SETUP/>", false, false, 1, false, "<SETUP/>"},
      {"slot changed: forced reselection", "<SETUP/>", true, false, 1, true, "<SETUP/>"},
      {"reselection throws", "<SETUP/>", true, true, 1, true, "<SETUP/>"},
      {"\"0\" loads nothing", "0", true, false, 0, false, ""},
      {"empty text loads nothing", "", true, false, 0, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    // The kernel slots' timing given (OTIMED): the boot measures nothing.
    auto p = rig.build(1, rig.master(std::string(kKeys) + "<SKIPDUPLICATES>1</SKIPDUPLICATES><OTIMED>3</OTIMED>"));
    ASSERT_FALSE(p->failed());
    ASSERT_TRUE(rig.boot(*p));
    p->setbi(prcscode::int_::kSlot, 2, nullptr);
    rig.libs->bankchanges = r.changes;
    rig.libs->namethrows = r.throws;
    p->setbs(494, CoreStrg(r.text), nullptr);
    EXPECT_EQ(calls(rig, " rldbk 2 "), r.reloads);
    EXPECT_EQ(p->requestedslot() == 2, r.reselect);
    EXPECT_EQ(p->bankloadstate().value(), 0);
    EXPECT_TRUE(lockfree(*p));
    EXPECT_EQ(std::string(p->lastbanktext().text()), r.last);
  }
}

// The setup document keeps its entries the new bank lacks and takes the new
// ones, in SEQUENCE order, at its end, replacing an entry of the same value.
TEST(PrcsBank, SequenceMergeOfTheSetupDocument) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(kKeys));
  ASSERT_FALSE(p->failed());
  p->setbs(494, CoreStrg(bank({{5, "old5"}, {7, "old7"}}).c_str()), nullptr);
  ASSERT_TRUE(p->setupdocument().valid());
  p->setbs(494, CoreStrg(bank({{9, "new9"}, {5, "new5"}}).c_str()), nullptr);
  CoreXmln* setup = p->setupdocument()->root()->fndrc(CoreStrg("SETUP"));
  ASSERT_NE(setup, nullptr);
  std::vector<std::string> names;
  for (int32_t i = 0; i < setup->nkids(); ++i) names.emplace_back(setup->kid(i)->valrw(CoreStrg("NAME")).trim().text());
  EXPECT_EQ(names, (std::vector<std::string>{"old7", "new5", "new9"}));
}

// Add-on banks: the entry named by the setup name inside a container (the
// extension compared upper-cased) or the file of that name in a folder.
TEST(PrcsBank, AddonBanks) {
  struct Row {
    const char* label;
    const char* name;
    bool marked;
    bool loads;
  };
  const Row rows[] = {
      {"container, lower-case extension", "pack.t2s", true, true},
      {"container, upper-case extension", "pack.T2S", false, true},
      {"folder", "folder", true, true},
      {"missing container", "none.t2s", true, false},
      {"missing folder", "none", true, false},
      {"folder without the bank file", "empty", true, false},
      {"name leaving the add-on folder", "../outside", true, false},
  };
  const std::string text = bank({{1, "addon"}});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    rig.tmp.dir("cfg/addons/folder");
    rig.tmp.dir("cfg/addons/empty");
    rig.tmp.dir("cfg/outside");
    auto p = rig.build(1, rig.master(kKeys));
    ASSERT_FALSE(p->failed());
    const std::string dir = p->addonfolder().text();
    ASSERT_TRUE(pack1(rig.pool, dir + "pack.T2S", "bank.xml", text));
    std::ofstream(dir + "folder/bank.xml") << text;
    std::ofstream(rig.cfgdir + "outside/bank.xml") << text;
    EXPECT_FALSE(p->ldadd(CoreStrg(r.name), !r.marked));
    EXPECT_EQ(calls(rig, " rldbk -1 " + text), r.loads ? 1 : 0);
    EXPECT_EQ(std::string(p->lastbanktext().text()), r.loads && r.marked ? text : "");
    EXPECT_EQ(p->bankloadstate().value(), 0);
    EXPECT_TRUE(lockfree(*p));
  }
}

// Names joined to a folder: one that could leave it is refused (logged), the
// stored text stays and nothing is read through it.
TEST(PrcsBank, ConfinedNames) {
  struct Row {
    const char* label;
    int32_t code;
    const char* name;
    bool refused;
  };
  const Row rows[] = {
      {"18 plain name", 18, "other.xml", false},
      {"18 parent folder", 18, "../bank.xml", true},
      {"18 absolute", 18, "/etc/passwd", true},
      {"18 drive prefix", 18, "C:bank.xml", true},
      {"495 plain name", 495, "pack", false},
      {"495 parent folder", 495, "../outside", true},
      {"495 backslash parent", 495, "..\\outside", true},
      {"440 plain name", 440, "r.xml", false},
      {"440 parent folder", 440, "../outside/r.xml", true},
  };
  const std::string routing = "<ROUTING><INPUT>3</INPUT></ROUTING>";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    rig.tmp.put("data/route/r.xml", routing);
    rig.tmp.put("data/outside/r.xml", routing);
    rig.tmp.put("cfg/outside/bank.xml", bank({{1, "x"}}));
    // No plug-in context's file-system manager: routing files are read
    // below the data folder.
    // The kernel slots' timing given (OTIMED): the boot measures nothing.
    PrcsInit init = rig.init(1, rig.master(std::string(kKeys) + "<OTIMED>3</OTIMED>"));
    init.ctxfsys = CoreHndl<CoreFsys>();
    auto p = std::make_unique<CorePrcs>(init, rig.make());
    ASSERT_FALSE(p->failed());
    ASSERT_TRUE(rig.boot(*p));
    p->setbs(r.code, CoreStrg(r.name), nullptr);
    switch (r.code) {
      case 18:
        EXPECT_EQ(std::string(p->getbs(18, nullptr).text()), r.refused ? "bank.xml" : r.name);
        break;
      case 495:
        EXPECT_EQ(std::string(p->addonbank().text()), r.refused ? "" : r.name);
        EXPECT_FALSE(p->getbb(495, nullptr));
        EXPECT_EQ(calls(rig, " rldbk "), 0);
        break;
      default:
        EXPECT_EQ(p->routingtable().result == -2, r.refused);
        break;
    }
  }
}

// Text 559 reloads a bank of the library from the text (an invalid text from
// the library's stored one); text 353 reads a chunk for the current program.
TEST(PrcsBank, LibraryBankReloadAndChunkRead) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(kKeys));
  ASSERT_FALSE(p->failed());
  p->setbi(prcscode::int_::kSlot, 3, nullptr);
  CoreCidx ix{2, 0};
  rig.libs->calls.clear();
  p->setbs(559, CoreStrg("<SETUP/>"), &ix);
  p->setbs(559, CoreStrg(CoreStrg::Unbuilt{}), &ix);
  p->setbs(353, CoreStrg("<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>"), nullptr);
  const std::vector<std::string> want = {"lib1 setbt <SETUP/>", "lib1 ldbnk 0 2 1", "lib1 ldbnk 0 2 1",
                                         "lib1 chkrd 3 <SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>"};
  EXPECT_EQ(rig.libs->calls, want);
}

// Description edits: only a container holding exactly one entry named after
// the file is rewritten (its other keys kept); any other container, and one
// that cannot be written, stays byte for byte as it was.
TEST(PrcsBank, ContainerDescriptions) {
  const std::string prog = "<PROGRAM><NAME>Hall</NAME><DESCRIPTION>old</DESCRIPTION><GAIN>2</GAIN></PROGRAM>";
  struct Row {
    const char* label;
    const char* entry;  // the single entry of data/Song.t2p, or nullptr to use `make`
    std::function<std::string(PrcsRig&)> make;  // answers the container path
    bool written;
  };
  const Row rows[] = {
      {"one entry named after the file", "song.xml", nullptr, true},
      {"one entry of another name", "other.xml", nullptr, false},
      {"several entries", nullptr,
       [&](PrcsRig& rig) {
         std::vector<cbuild::Entry> es(2);
         es[0].name = "SONG.XML";
         es[0].data = prog;
         es[1].name = "SONG.WAV";
         es[1].data = "kernel bytes";
         cbuild::Layout l;
         return rig.tmp.put("data/Song.t2p", cbuild::build(es, l, keyOf).bytes);
       },
       false},
      {"read-only file in a read-only folder", nullptr,
       [&](PrcsRig& rig) {
         const std::string dir = rig.tmp.dir("data/locked") + "/";
         EXPECT_TRUE(pack1(rig.pool, dir + "Song.t2p", "song.xml", prog));
         chmod((dir + "Song.t2p").c_str(), 0444);
         chmod(dir.c_str(), 0555);
         return dir + "Song.t2p";
       },
       false},
      {"no container", nullptr, [&](PrcsRig& rig) { return rig.datadir + "Missing.t2p"; }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master(kKeys));
    ASSERT_FALSE(p->failed());
    std::string path;
    if (r.entry != nullptr) {
      path = rig.datadir + "Song.t2p";
      EXPECT_TRUE(pack1(rig.pool, path, r.entry, prog));
    } else {
      path = r.make(rig);
    }
    const std::string before = TempDir::read(path);
    p->setbs(233, CoreStrg(path.c_str()), nullptr);
    p->setbs(234, CoreStrg("new words"), nullptr);
    const std::string after = TempDir::read(path);
    if (!r.written) {
      EXPECT_EQ(after, before);
    } else {
      const auto es = entries(rig.pool, path);
      ASSERT_EQ(es.size(), 1u);
      CoreXml_ doc;
      CoreXmln* root = doc.parse(CoreStrg(es[0].second.c_str()));
      ASSERT_NE(root, nullptr);
      const CoreXmln* pr = root->fndrc(CoreStrg("PROGRAM"));
      ASSERT_NE(pr, nullptr);
      EXPECT_EQ(std::string(pr->valrw(CoreStrg("DESCRIPTION")).trim().text()), "new words");
      EXPECT_EQ(std::string(pr->valrw(CoreStrg("NAME")).trim().text()), "Hall");
      EXPECT_EQ(std::string(pr->valrw(CoreStrg("GAIN")).trim().text()), "2");
    }
  }
}
