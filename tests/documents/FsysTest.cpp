// File-system manager: registration and lookup of names, ids, directories,
// container references in braces, confinement of names from documents, the
// trusted mark of entries from containers in trusted folders, and
// the runtime's view of the manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <string>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/FileUtil.h"
#include "tests/documents/FsysFixture.h"

namespace {

class FsysTest : public FsysFixture {
 protected:
  int32_t reg(CoreFsys& fs, const char* name, bool exact, bool indexed, uint8_t* existed = nullptr) {
    uint8_t e = 0;
    const int32_t id = fs.regit(e, CoreStrg(name), false, exact, indexed, false);
    if (existed != nullptr) *existed = e;
    return id;
  }
};

// How a query is looked up after the first registration.
enum class Look { kExactIndexed, kLoose };

struct LookupCase {
  const char* registered;
  bool indexed;
  const char* query;
  Look look;
  bool found;  // the query leads to the registered item
};

TEST_F(FsysTest, RegistrationAndLookupTable) {
  const LookupCase cases[] = {
      // Same path key: case, outer blanks and either separator.
      {"dir/File.wav", true, "DIR/FILE.WAV", Look::kExactIndexed, true},
      {"dir\\File.wav", true, "dir/file.wav", Look::kExactIndexed, true},
      {"  x.xml  ", true, "X.XML", Look::kExactIndexed, true},
      {"dir/a.wav", true, "dir/b.wav", Look::kExactIndexed, false},
      // Loose match both ways: the query inside the name, the name inside
      // the query.
      {"progs/a.xml", false, "a.xml", Look::kLoose, true},
      {"a.xml", false, "c:/data/progs/A.XML", Look::kLoose, true},
      {"progs/a.xml", false, "b.xml", Look::kLoose, false},
      // Indexed items are found loosely through the index first.
      {"Kern\\K1.WAV", true, "kern/k1.wav", Look::kLoose, true},
      // An empty name would occur in every query: never a loose match.
      {"", false, "anything.wav", Look::kLoose, false},
      {"   ", true, "x", Look::kLoose, false},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.registered) + " <- " + c.query);
    CoreFsys fs(pool);
    const int32_t id = reg(fs, c.registered, true, c.indexed);
    ASSERT_GE(id, 0);
    if (c.look == Look::kLoose) {
      CoreFsit* it = fs.fndit(CoreStrg(c.query));
      EXPECT_EQ(it != nullptr && it->id == id, c.found);
      EXPECT_EQ(fs.getid(CoreStrg(c.query)), c.found ? id : -1);
    } else {
      uint8_t existed = 9;
      const int32_t again = reg(fs, c.query, true, true, &existed);
      EXPECT_EQ(again == id, c.found);
      EXPECT_EQ(existed, c.found ? 1 : 0);
    }
  }
}

TEST_F(FsysTest, EmptyQueryFindsNothing) {
  CoreFsys fs(pool);
  reg(fs, "a.wav", false, false);
  EXPECT_EQ(fs.fndit(CoreStrg("")), nullptr);
  EXPECT_EQ(fs.fndit(CoreStrg("  ")), nullptr);
}

TEST_F(FsysTest, NameFormsOfANewItem) {
  CoreFsys fs(pool);
  const int32_t id = reg(fs, " Sub\\Name.wav ", true, true);
  CoreFsit* it = fs.fndid(id);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(text(it->key), "SUB/NAME.WAV");
  EXPECT_EQ(text(it->name), "SUB\\NAME.WAV");
  EXPECT_EQ(text(it->trimmed), "Sub\\Name.wav");
  EXPECT_EQ(text(it->source), "0");
  EXPECT_EQ(it->inmem, 0);
  int32_t rid = -1;
  EXPECT_EQ(text(fs.rowit(0, rid)), "SUB\\NAME.WAV");
  EXPECT_EQ(rid, id);
  fs.rowit(1, rid);
  EXPECT_EQ(rid, -1);
}

TEST_F(FsysTest, FlagsOnlyStoredInANewRecord) {
  CoreFsys fs(pool);
  uint8_t e = 0;
  const int32_t id = fs.regit(e, CoreStrg("a.wav"), true, true, true, true);
  EXPECT_EQ(fs.regit(e, CoreStrg("A.WAV"), false, true, true, false), id);
  EXPECT_EQ(fs.fndid(id)->crypt, 1);
  EXPECT_EQ(fs.fndid(id)->comp, 1);
}

TEST_F(FsysTest, ExactWithoutIndexAlwaysMakesANewItem) {
  CoreFsys fs(pool);
  uint8_t e = 9;
  const int32_t a = reg(fs, "same.wav", true, false, &e);
  EXPECT_EQ(e, 0);
  const int32_t b = reg(fs, "same.wav", true, false, &e);
  EXPECT_EQ(e, 0);
  EXPECT_NE(a, b);
}

TEST_F(FsysTest, IndexedItemWinsOverAnEarlierUnindexedOne) {
  CoreFsys fs(pool);
  const int32_t loose = reg(fs, "p.xml", false, false);
  const int32_t indexed = reg(fs, "p.xml", true, true);
  EXPECT_NE(loose, indexed);
  EXPECT_EQ(fs.getid(CoreStrg("P.XML")), indexed);
}

TEST_F(FsysTest, ZeroIsNeverIndexed) {
  CoreFsys fs(pool);
  const int32_t a = reg(fs, "0", true, true);
  const int32_t b = reg(fs, "0", true, true);
  EXPECT_NE(a, b);
}

TEST_F(FsysTest, IdsGrowAcrossClearAndWrap) {
  CoreFsys fs(pool);
  EXPECT_EQ(reg(fs, "a", false, false), 0);
  EXPECT_EQ(reg(fs, "b", false, false), 1);
  fs.clear();
  EXPECT_EQ(fs.count(), 0);
  EXPECT_EQ(fs.fndid(0), nullptr);
  EXPECT_EQ(fs.getid(CoreStrg("a")), -1);
  EXPECT_EQ(reg(fs, "c", false, false), 2);
  fs.nextid = INT32_MAX;
  EXPECT_EQ(reg(fs, "d", false, false), INT32_MAX);
  EXPECT_EQ(reg(fs, "e", false, false), 0);
}

TEST_F(FsysTest, Directories) {
  CoreFsys bare(pool);
  bare.setdr(CoreStrg("/a/"));
  EXPECT_EQ(text(bare.dir()), "/a/");
  EXPECT_EQ(text(bare.seconddir), "/a/");
  EXPECT_EQ(text(bare.fpath(CoreStrg("x.wav"))), "/a/x.wav");

  CoreFsys made(pool, CoreStrg("/b/"), false);
  made.setdr(CoreStrg("/c/"));
  EXPECT_EQ(text(made.dir()), "/c/");
  EXPECT_EQ(text(made.seconddir), "/b/");
  made.setsd(CoreStrg("/d/"));
  EXPECT_EQ(text(made.seconddir), "/d/");
}

TEST_F(FsysTest, ConstructionState) {
  CoreFsys fs(pool, CoreStrg("/x/"), true);
  EXPECT_EQ(text(fs.wkey), "NULL");
  EXPECT_EQ(text(fs.lastct), "NULL");
  EXPECT_EQ(text(fs.toctext), "NULL");
  EXPECT_EQ(fs.keycount, 23);
  EXPECT_EQ(fs.single, 1);
  EXPECT_EQ(text(fs.keycodes[0]), "01");
  EXPECT_EQ(text(fs.keycodes[13]), "15");
  EXPECT_TRUE(fs.cipher.valid());
  EXPECT_TRUE(fs.ldlock.valid());
}

TEST_F(FsysTest, BraceReferenceLoadsTheContainerOnce) {
  put("banks/bank.tvc", v3({{"k1.wav", "abc"}, {"k2.wav", "defg"}}));
  CoreFsys fs(pool, dirs(), false);
  fs.setsd(CoreStrg((dir() + "banks/").c_str()));

  uint8_t e = 0;
  const int32_t id = fs.regit(e, CoreStrg("k1.wav{bank.tvc}"), false, false, false, false);
  ASSERT_GE(id, 0);
  EXPECT_EQ(e, 1);  // the container's entry was registered by the load
  EXPECT_TRUE(fs.inmem(id));
  EXPECT_EQ(text(fs.fndid(id)->name), "K1.WAV");
  const int32_t items = fs.count();

  // A second reference does not load again; a direct ldref says so too.
  EXPECT_FALSE(fs.ldref(CoreStrg("BANK.TVC")));
  fs.regit(e, CoreStrg("k2.wav{bank.tvc}"), false, false, false, false);
  EXPECT_EQ(fs.count(), items);

  // Emptying the loaded-container list lets the next reference load again.
  fs.unlex(CoreStrg(".wav"));
  EXPECT_FALSE(fs.inmem(id));
  EXPECT_TRUE(fs.ldref(CoreStrg("bank.tvc")));
  EXPECT_TRUE(fs.inmem(id));
}

TEST_F(FsysTest, MissingBraceContainerStillRegistersTheItem) {
  CoreFsys fs(pool, dirs(), false);
  uint8_t e = 9;
  const int32_t id = fs.regit(e, CoreStrg("k.wav{none.tvc}"), false, false, true, false);
  ASSERT_GE(id, 0);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(text(fs.fndid(id)->name), "K.WAV");
  EXPECT_FALSE(fs.ldref(CoreStrg("none.tvc")));
  // An unclosed group is part of the name.
  const int32_t raw = fs.regit(e, CoreStrg("k.wav{x"), true, true, true, false);
  EXPECT_EQ(text(fs.fndid(raw)->name), "K.WAV{X");
}

TEST_F(FsysTest, ConfinedNames) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"a.wav", true},        {"sub/dir/a.wav", true},  {"a..b.wav", true},     {"..x/a", true},    {"", true},
      {"../a.wav", false},    {"..\\a.wav", false},     {"sub/../../a", false}, {"sub\\..", false}, {"..", false},
      {"/etc/passwd", false}, {"\\\\server\\x", false}, {"C:\\data\\x", false}, {"c:x", false},     {"  ../a  ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CoreFsys::confined(CoreStrg(c.name)), c.ok) << c.name;
}

TEST_F(FsysTest, ConfinedRegistrationRefusesTraversal) {
  put("inside/secret.txt", "secret");
  CoreFsys fs(pool, CoreStrg((dir() + "base/").c_str()), false);
  uint8_t e = 9;
  const std::string abs = dir() + "inside/secret.txt";
  for (const std::string& name : {std::string("../inside/secret.txt"), abs}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs.regit(e, CoreStrg(name.c_str()), false, false, true, false, true), -1);
    EXPECT_EQ(e, 0);
  }
  EXPECT_EQ(fs.count(), 0);
  EXPECT_GE(fs.regit(e, CoreStrg("ok/name.wav"), false, false, true, false, true), 0);
}

// addct lists a container once when its file can be opened (names compare
// as path keys); a missing file is not listed, and a name that would leave
// the base directory is refused even when the file it reaches exists.
TEST_F(FsysTest, AddContainerListsOpenableFilesOnce) {
  put("base/bank.tvc", "x");
  put("outside.tvc", "x");
  CoreFsys fs(pool, CoreStrg((dir() + "base/").c_str()), false);
  const std::string abs = dir() + "outside.tvc";
  const struct {
    const char* label;
    const char* name;
    bool added;
  } cases[] = {
      {"first time", "bank.tvc", true},
      {"listed already (other case)", " BANK.TVC ", false},
      {"missing file", "none.tvc", false},
      {"parent folder", "../outside.tvc", false},
      {"absolute path", abs.c_str(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(fs.addct(CoreStrg(c.name)), c.added) << c.label;
  EXPECT_EQ(fs.opened.count(), 1);
}

TEST_F(FsysTest, BraceReferenceRefusesTraversal) {
  // The container exists one folder above the second directory.
  put("bank.tvc", v3({{"k1.wav", "abc"}}));
  put("banks/keep.txt", "");
  CoreFsys fs(pool, CoreStrg((dir() + "banks/").c_str()), false);
  uint8_t e = 0;
  const int32_t id = fs.regit(e, CoreStrg("k1.wav{../bank.tvc}"), false, false, false, false);
  EXPECT_FALSE(fs.inmem(id));
  EXPECT_FALSE(fs.ldref(CoreStrg("../bank.tvc")));
  EXPECT_FALSE(fs.ldref(CoreStrg((dir() + "bank.tvc").c_str())));
  EXPECT_EQ(fs.count(), 1);
}

TEST_F(FsysTest, RuntimeViewOfTheManager) {
  put("skin/Knob.bmp", "BMbytes");
  CoreFsys fs(pool, dirs(), false);
  FsysItems& items = fs;
  uint8_t e = 9;
  const CoreStrg none("0");
  const int32_t id = items.regit(CoreStrg("skin\\knob.bmp"), e, 0, 0, 0, 0, none, none, none);
  ASSERT_GE(id, 0);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(items.loadi(id, 1, none), 7);
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  ASSERT_TRUE(items.memitem(id, bytes, size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "BMbytes");
  EXPECT_FALSE(items.memitem(id + 1, bytes, size));

  CoreVect<uint8_t> got;
  ASSERT_TRUE(itembytes(fs, CoreStrg("SKIN/KNOB.BMP"), got));
  EXPECT_EQ(got.count(), 7u);
  EXPECT_EQ(items.loadi(fs.getid(CoreStrg("missing.bmp")), 1, none), -1);
}

}  // namespace

// Entries are trusted only when their container was read from disk inside a
// trusted folder, links and ".." resolved; never from bytes or elsewhere; nor
// from a container that is a link, or that another user could change or
// replace (writable by others itself, or in a folder others may write that
// is not sticky).
TEST_F(FsysTest, TrustedEntriesComeOnlyFromContainersInTrustedFolders) {
  const std::string c = v3({{"MOD.DLL", "image"}});
  put("trusted/in.bin", c);
  put("other/out.bin", c);
  put("trusted/shared.bin", c);
  put("open/in.bin", c);
  put("sticky/in.bin", c);
  std::filesystem::create_symlink(dir() + "other/out.bin", dir() + "trusted/link.bin");
  std::filesystem::create_symlink(dir() + "trusted/in.bin", dir() + "trusted/alias.bin");
  ASSERT_EQ(chmod((dir() + "trusted/shared.bin").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir() + "open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir() + "sticky").c_str(), 01777), 0);
  struct Row {
    const char* what;
    std::string path;
    bool fromBytes;
    bool trusted;
  };
  const Row rows[] = {{"inside", dir() + "trusted/in.bin", false, true},
                      {"outside", dir() + "other/out.bin", false, false},
                      {"a link out of the folder", dir() + "trusted/link.bin", false, false},
                      {"\"..\" out of the folder", dir() + "trusted/../other/out.bin", false, false},
                      {"from bytes", dir() + "trusted/in.bin", true, false},
                      {"a link to a container inside the folder", dir() + "trusted/alias.bin", false, false},
                      {"a container writable by others", dir() + "trusted/shared.bin", false, false},
                      {"a world-writable trusted folder", dir() + "open/in.bin", false, false},
                      {"our own container in a sticky trusted folder", dir() + "sticky/in.bin", false, true}};
  for (const Row& r : rows) {
    CoreHndl<CoreFsys> fs(new CoreFsys(pool));
    fs->settr({dir() + "trusted", dir() + "open", dir() + "sticky"});
    const CoreStrg p(r.path.c_str());
    const bool loaded = r.fromBytes ? fs->load(p, CoreStrg("0"), false, CoreHndl<CoreFsys>(), false,
                                               reinterpret_cast<const uint8_t*>(c.data()),
                                               static_cast<int32_t>(c.size()), false)
                                    : fs->ldfil(p);
    ASSERT_TRUE(loaded) << r.what;
    const int32_t id = fs->getid(CoreStrg("MOD.DLL"));
    ASSERT_GE(id, 0) << r.what;
    EXPECT_EQ(fs->trusted(id), r.trusted) << r.what;
    // Bytes set later by anyone else are not trusted.
    fs->setim(id, reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_FALSE(fs->trusted(id)) << r.what;
  }
}
