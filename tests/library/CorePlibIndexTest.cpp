// Second-level cache index of a program library: storing rules, the XML
// index file, the tab-separated list file with its boot load and compaction,
// and a whole bank served from each cache form and from the index.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/library/PlibRig.h"

namespace {

std::string ix(CorePlib& lib, const char* name) { return str(lib.ixtxt(CoreStrg(name))); }
void put(CorePlib& lib, const char* name, const char* text, bool noapp = false) {
  lib.ixput(CoreStrg(name), CoreStrg(text), noapp);
}

const char* const kBs = "\b";

}  // namespace

TEST(CorePlibIndex, StoringRules) {
  TempDir dir;
  CorePlib lib(plibargs(dir.path(), {1, 0, 0}));
  put(lib, "0", "text");
  EXPECT_EQ(ix(lib, "0"), "0") << "the name 0 changes nothing";
  put(lib, "foo", "one");
  put(lib, "FOO ", "two");
  EXPECT_EQ(ix(lib, "FOO"), "two") << "one entry, key FOO, the later text";
  EXPECT_EQ(ix(lib, "foo"), "0") << "lookups are exact";
  put(lib, "Foo", "0");
  EXPECT_EQ(ix(lib, "FOO"), "0") << "the text 0 removes the entry";
  // CACHE2NDLEVEL off: the index works in memory and writes no file.
  lib.ixlod();
  put(lib, "bar", "<CACHE></CACHE>");
  lib.ixsav();
  EXPECT_EQ(ix(lib, "BAR"), "<CACHE></CACHE>");
  EXPECT_FALSE(TempDir::exists(dir / "Cache/~2ndlevel.xml"));
}

TEST(CorePlibIndex, XmlIndexFileRoundTrip) {
  TempDir dir;
  const std::string file = dir / "Cache/~2ndlevel.xml";
  {
    CorePlib lib(plibargs(dir.path(), {1, 0, 1}));
    putslot(lib, 0, Hdr{});
    Hdr b;
    b.file = "Bar.t2p";
    b.name = "Bar";
    b.cat[1] = "";
    putslot(lib, 1, b);
    CoreLock hold(lib.lock());
    lib.chwrt(0, true, false);
    EXPECT_FALSE(TempDir::exists(file)) << "no write before a load";
    lib.ixlod();
    lib.chwrt(1, true, false);
  }
  const std::string saved = TempDir::read(file);
  EXPECT_EQ(saved.substr(0, 15), "<CACHE2NDLEVEL>");
  EXPECT_EQ(saved.substr(saved.size() - 18), "</CACHE2NDLEVEL>\r\n");
  EXPECT_LT(saved.find("Bar.t2p"), saved.find("Foo.xml")) << "entries in key order";

  // A new run loads the file and serves the headers from it, even when the
  // cache files themselves hold nothing usable any more.
  dir.put("Cache/Foo.XML", "broken");
  dir.put("Cache/Bar.XML", "broken");
  CorePlib again(plibargs(dir.path(), {1, 0, 1}));
  again.ixlod();
  EXPECT_EQ(ix(again, "FOO").substr(0, 8), "<CACHE> ");
  CoreLock hold(again.lock());
  EXPECT_TRUE(again.chred(0, CoreStrg("FOO"), CoreStrg("")));
  EXPECT_TRUE(again.chred(1, CoreStrg("BAR"), CoreStrg("")));
  EXPECT_EQ(str(again.slot(0)->name), "Foo Prog");
  EXPECT_EQ(str(again.slot(0)->cat[2]), "TAP");
  EXPECT_EQ(str(again.slot(1)->cat[1]), "");
  EXPECT_EQ(str(again.slot(1)->cat[2]), "") << "SUBCATEGORY2 without SUBCATEGORY1 is not read";
}

TEST(CorePlibIndex, EmptyAndUnusableXmlIndexFiles) {
  struct Row {
    const char* label;
    const char* text;  // null: no file
  } rows[] = {
      {"no file", nullptr},
      {"no CACHE2NDLEVEL", "<OTHER></OTHER>"},
      {"malformed", "<CACHE2NDLEVEL></CACHE2NDLEVEL></CACHE2NDLEVEL>"},
      {"CACHE without ORIGINALFILENAME", "<CACHE2NDLEVEL><CACHE><NAME>x</NAME></CACHE></CACHE2NDLEVEL>"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    if (row.text != nullptr) dir.put("Cache/~2ndlevel.xml", row.text);
    CorePlib lib(plibargs(dir.path(), {1, 0, 1}));
    lib.ixlod();
    lib.ixsav();
    EXPECT_EQ(TempDir::read(dir / "Cache/~2ndlevel.xml"), "<CACHE2NDLEVEL></CACHE2NDLEVEL>\r\n") << row.label;
  }
}

TEST(CorePlibIndex, ListFileLoadAndCompaction) {
  struct Row {
    const char* label;
    std::string file;
    int32_t threshold;
    std::string after;  // the list file after the boot load
    const char* a;      // index text of A
  } rows[] = {
      {"duplicate key compacts to the later value", std::string("A") + kBs + "one\rB" + kBs + "x\rA" + kBs + "two\r", 0,
       std::string("A") + kBs + "two\rB" + kBs + "x\r", "two"},
      {"distinct keys stay as they are", std::string("C") + kBs + "3\rA" + kBs + "1\rB" + kBs + "2\r", 0,
       std::string("C") + kBs + "3\rA" + kBs + "1\rB" + kBs + "2\r", "1"},
      {"under the threshold", std::string("A") + kBs + "one\rA" + kBs + "two\r", 1,
       std::string("A") + kBs + "one\rA" + kBs + "two\r", "two"},
      {"line without byte 8", "A\r", 0, "A\r", ""},
  };
  for (const Row& row : rows) {
    TempDir dir;
    const std::string file = dir.put("Cache/~2ndlevel.csv", row.file);
    CorePlib lib(plibargs(dir.path(), {1, 1, 1, row.threshold}));
    lib.ld2nd();
    EXPECT_EQ(TempDir::read(file), row.after) << row.label;
    EXPECT_EQ(ix(lib, "A"), row.a) << row.label;
    // A new entry appends exactly one line.
    put(lib, "new", "n");
    EXPECT_EQ(TempDir::read(file), row.after + "NEW" + kBs + "n\r") << row.label;
  }
}

namespace {

// FullDisk: while it lives, no file of the process may grow past `bytes`
// (as if the disk filled there); a write that would is cut short at the
// limit and the next one fails.
struct FullDisk {
  rlimit old{};
  void (*sig)(int);
  explicit FullDisk(rlim_t bytes) : sig(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, sig);
  }
};

}  // namespace

TEST(CorePlibIndex, ListFileSurvivesAFullDiskWhole) {
  // The disk fills in the middle of an appended record, and again in the
  // middle of a compaction at the next boot. The file keeps whole records
  // only, and once there is room again the record not written goes with the
  // next one; the next boot reads every entry back with its own text.
  TempDir dir;
  const std::string file = dir.put("Cache/~2ndlevel.csv", std::string("A") + kBs + "one\r");
  const std::string longer(200, 'x');
  {
    CorePlib lib(plibargs(dir.path(), {1, 1, 1, 100}));
    lib.ld2nd();
    {
      FullDisk full(std::filesystem::file_size(file) + 10);
      put(lib, "B", longer.c_str());
    }
    EXPECT_EQ(TempDir::read(file), std::string("A") + kBs + "one\r") << "a partial record stayed";
    put(lib, "C", "three");
  }
  const std::string whole = std::string("A") + kBs + "one\rB" + kBs + longer + "\rC" + kBs + "three\r";
  EXPECT_EQ(TempDir::read(file), whole);
  {
    // A record cut short by a crash (no room even to undo it) is dropped
    // before the next one is added.
    std::ofstream(file, std::ios::app | std::ios::binary) << "D" << kBs << "partial";
    CorePlib lib(plibargs(dir.path(), {1, 1, 1, 100}));
    lib.ld2nd();
    put(lib, "E", "five");
    EXPECT_EQ(TempDir::read(file), whole + "E" + kBs + "five\r");
  }
  {
    // A compaction that finds no room leaves the file as it was.
    CorePlib lib(plibargs(dir.path(), {1, 1, 1, 0}));
    put(lib, "A", "again", true);
    FullDisk full(10);
    lib.ld2nd();
  }
  EXPECT_EQ(TempDir::read(file), whole + "E" + kBs + "five\r");
  CorePlib again(plibargs(dir.path(), {1, 1, 1, 100}));
  again.ld2nd();
  EXPECT_EQ(ix(again, "A"), "one");
  EXPECT_EQ(ix(again, "B"), longer);
  EXPECT_EQ(ix(again, "C"), "three");
  EXPECT_EQ(ix(again, "D"), "0");
  EXPECT_EQ(ix(again, "E"), "five");
}

TEST(CorePlibIndex, ListFileIsLeftAloneWithoutTheTabForm) {
  TempDir dir;
  const std::string content = std::string("A") + kBs + "1\rA" + kBs + "2\r";
  const std::string file = dir.put("Cache/~2ndlevel.csv", content);
  CorePlib lib(plibargs(dir.path(), {1, 0, 1}));
  lib.ld2nd();
  put(lib, "B", "x");
  EXPECT_EQ(TempDir::read(file), content);
  EXPECT_EQ(ix(lib, "A"), "0");
}

TEST(CorePlibIndex, EntriesStoredBeforeTheBootLoadAreAppended) {
  // An XML index left in the cache folder is loaded (and each entry appended
  // to the list file) by the scan before the boot reads the list file: the
  // list file keeps its lines.
  TempDir dir;
  const std::string file = dir.put("Cache/~2ndlevel.csv", std::string("OLD") + kBs + "o\r");
  dir.put("Cache/~2ndlevel.xml",
          "<CACHE2NDLEVEL><CACHE><ORIGINALFILENAME>x/Neu.xml</ORIGINALFILENAME></CACHE></CACHE2NDLEVEL>");
  CorePlib lib(plibargs(dir.path(), {1, 1, 1, 5}));
  lib.scan(0);
  lib.ld2nd();
  EXPECT_EQ(TempDir::read(file), std::string("OLD") + kBs + "o\rNEU" + kBs +
                                     "<CACHE> <ORIGINALFILENAME> x/Neu.xml </ORIGINALFILENAME></CACHE>\r");
  EXPECT_EQ(ix(lib, "OLD"), "o");
}

namespace {

// A bank of 100 programs below Programs/ and its bank file.
void mkbank(const TempDir& dir) {
  std::string bank = "<SETUP>";
  for (int i = 0; i < 100; ++i) {
    const std::string n = "P" + std::to_string(i);
    dir.put("Programs/" + n + ".xml", "<PROGRAM><NAME>Name " + n + "</NAME><CATEGORY>C" + std::to_string(i % 7) +
                                          "</CATEGORY><SUBCATEGORY1>S" + std::to_string(i % 3) +
                                          "</SUBCATEGORY1><DESCRIPTION>About " + n + "</DESCRIPTION>" +
                                          (i % 9 == 0 ? "<VALIDATIONREQUIRED>1</VALIDATIONREQUIRED>" : "") +
                                          "</PROGRAM>");
    bank += "<PROGRAM><SEQUENCE>" + std::to_string(i) + "</SEQUENCE><FILENAME>" + n + "</FILENAME></PROGRAM>";
  }
  dir.put("Setup/bank.xml", bank + "</SETUP>");
}

std::string headers(CorePlib& lib) {
  std::string all;
  for (int32_t i = 0; i < 100; ++i) all += hdrtext(lib, i) + "\n";
  return all;
}

}  // namespace

TEST(CorePlibIndex, CachedBankReloadsWithoutItsProgramFolder) {
  struct Row {
    const char* label;
    PlibOpts opts;
    bool breakfiles;  // cache files overwritten: only the index can serve
  } rows[] = {
      {"tab form", {1, 1, 0}, false},
      {"XML form", {1, 0, 0}, false},
      {"XML index", {1, 0, 1}, true},
      {"list file", {1, 1, 1}, true},
  };
  for (const Row& row : rows) {
    TempDir dir;
    mkbank(dir);
    std::string first;
    {
      CorePlib lib(plibargs(dir.path(), row.opts));
      lib.scan(0);
      lib.ld2nd();
      ASSERT_TRUE(lib.ldbnk(CoreStrg("bank.xml"), 0, 1, 0, 0, 0, 0, CoreStrg("0"))) << row.label;
      first = headers(lib);
    }
    ASSERT_NE(first.find("Name P99|C1|S0|"), std::string::npos) << row.label;
    std::filesystem::remove_all(dir / "Programs");
    if (row.breakfiles)
      for (int i = 0; i < 100; ++i)
        dir.put("Cache/P" + std::to_string(i) + (row.opts.csv ? ".CSV" : ".XML"), "broken");
    CorePlib again(plibargs(dir.path(), row.opts));
    again.scan(0);
    again.ld2nd();
    ASSERT_TRUE(again.ldbnk(CoreStrg("bank.xml"), 0, 1, 0, 0, 0, 0, CoreStrg("0"))) << row.label;
    std::string want = first;
    // Read from the program files the first time, header only the second.
    for (size_t at = want.find("0\n"); at != std::string::npos; at = want.find("0\n", at + 2)) want[at] = '1';
    EXPECT_EQ(headers(again), want) << row.label;
  }
}

TEST(CorePlibIndex, MalformedBankOrProgramIsNotRead) {
  TempDir dir;
  dir.put("Programs/good.xml", "<PROGRAM><NAME>Good</NAME></PROGRAM>");
  dir.put("Programs/bad.xml", "<PROGRAM><NAME>Bad</NAME></PROGRAM></PROGRAM>");
  CorePlib lib(plibargs(dir.path(), {1, 1}));
  EXPECT_FALSE(lib.ldbnk(CoreStrg("0"), 0, 1, 0, 0, 0, 0, CoreStrg("<SETUP></SETUP></SETUP>")));
  ASSERT_TRUE(lib.ldbnk(CoreStrg("0"), 0, 1, 0, 0, 0, 0,
                        CoreStrg("<SETUP><PROGRAM><SEQUENCE>0</SEQUENCE><FILENAME>bad</FILENAME></PROGRAM>"
                                 "<PROGRAM><SEQUENCE>1</SEQUENCE><FILENAME>good</FILENAME></PROGRAM></SETUP>")));
  EXPECT_EQ(str(lib.name(1)), "Good");
  EXPECT_FALSE(TempDir::exists(dir / "Cache/bad.CSV")) << "no cache of a program that was not read";
}
