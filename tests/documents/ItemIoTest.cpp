// Item input and output: memory items and their positions, disk items in
// plain and whole-file mode, whole-content reads and locked loads.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/documents/CoreFsys.h"
#include "tests/documents/FsysFixture.h"

namespace {

// Drives items through a real manager in three forms: bytes held in memory, files read from a
// scratch folder call by call, and files read through the manager's whole-file buffer. A test
// registers or fills an item, works on it by id, and checks both the result and the position or
// bytes left behind, so that a refused call is seen to change nothing. Tables that share one item
// set its position again before each case.
class ItemIoTest : public FsysFixture {
 protected:
  // Registers the name without giving it bytes, so the item starts outside memory. The name is
  // matched exactly and indexed, so a repeated name leads to the same id.
  int32_t disk(CoreFsys& fs, const char* name) {
    uint8_t e = 0;
    return fs.regit(e, CoreStrg(name), false, true, true, false);
  }
  static std::string held(CoreFsys& fs, int32_t id) {
    uint8_t* p = nullptr;
    const int32_t n = fs.datap(id, p);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p), n) : "<none>";
  }
};

TEST_F(ItemIoTest, MemorySeekTable) {
  // On a 10-byte item the end is the last byte, position 9.
  const struct {
    int64_t start;
    // 0 counts from the start, 1 from the current position and 2 from the last byte; other values,
    // here 3 and -1, are refused.
    int32_t origin;
    int32_t offset;
    int32_t result;
    int64_t pos;
  } cases[] = {
      {3, 2, 0, 0, 9},   {3, 0, 10, -1, 3}, {3, 0, 9, 0, 9},          {3, 0, 0, 0, 0},
      {3, 0, -1, -1, 3}, {3, 1, 6, 0, 9},   {3, 1, 7, -1, 3},         {3, 1, -3, 0, 0},
      {3, 1, -4, -1, 3}, {3, 2, -9, 0, 0},  {3, 2, -10, -1, 3},       {3, 2, 1, -1, 3},
      {3, 3, 0, -1, 3},  {3, -1, 0, -1, 3}, {3, 0, INT32_MIN, -1, 3}, {3, 1, INT32_MAX, -1, 3},
  };
  CoreFsys fs(pool);
  const int32_t id = mem(fs, "m.bin", "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.origin << " offset " << c.offset);
    ASSERT_EQ(fs.seek(id, static_cast<int32_t>(c.start), 0, false), 0);
    // From position 3 with origin 1, offset 6 gives 9 and is accepted, while 7 would give 10 and
    // leaves the position at 3. INT32_MAX added to 3 does not fit in 32 bits, and must be refused
    // too.
    EXPECT_EQ(fs.seek(id, c.offset, c.origin, false), c.result);
    EXPECT_EQ(fs.tell(id, false), c.pos);
  }
}

TEST_F(ItemIoTest, MemorySkipTable) {
  const struct {
    int64_t offset;
    int32_t result;
    int64_t pos;
  } cases[] = {{0, 0, 4}, {5, 0, 9}, {6, -1, 4}, {-4, 0, 0}, {-5, -1, 4}, {INT64_MAX, -1, 4}, {INT64_MIN, -1, 4}};
  CoreFsys fs(pool);
  const int32_t id = mem(fs, "m.bin", "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_EQ(fs.seek(id, 4, 0, false), 0);
    // Moves from position 4 by a 64-bit offset: 5 lands on the last byte, 9, and 6 would land on
    // 10. 4 + INT64_MAX overflows even 64 bits, so the range check cannot rest on the plain sum.
    EXPECT_EQ(fs.skip_(id, c.offset), c.result);
    EXPECT_EQ(fs.tell(id, false), c.pos);
  }
}

TEST_F(ItemIoTest, MemoryReadTable) {
  const struct {
    int64_t pos;
    int32_t n;
    int32_t result;
    const char* got;  // the bytes read
    int64_t after;
  } cases[] = {
      {0, 4, 1, "0123", 4},         {6, 4, 1, "6789", 10}, {6, 5, 0, "", 6},         {9, 1, 1, "9", 10},
      {0, 10, 1, "0123456789", 10}, {0, 11, 0, "", 0},     {2, 0, 1, "", 2},         {2, -1, 0, "", 2},
      {10, 1, 0, "", 10},           {10, 0, 0, "", 10},    {5, INT32_MAX, 0, "", 5},
  };
  CoreFsys fs(pool);
  const int32_t id = mem(fs, "m.bin", "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " n " << c.n);
    // Written straight into the record because seek refuses position 10, one past the last byte,
    // although a read up to the end leaves the item there.
    fs.fndid(id)->pos = c.pos;
    // Zeroed and larger than the longest read of 10 bytes, so the result is always terminated and
    // a refused read shows as an empty text.
    char buf[16] = {};
    // A read is all or nothing: at position 6, 4 bytes give "6789" and move to 10, while 5 bytes
    // copy nothing and stay at 6. Reading 0 bytes succeeds at 2 but fails at 10.
    EXPECT_EQ(fs.read(id, buf, c.n, false), c.result);
    EXPECT_EQ(std::string(buf), c.got);
    EXPECT_EQ(fs.tell(id, false), c.after);
  }
}

TEST_F(ItemIoTest, EmptyMemoryItem) {
  CoreFsys fs(pool);
  const int32_t id = mem(fs, "e.bin", "");
  EXPECT_TRUE(fs.inmem(id));
  EXPECT_EQ(fs.seek(id, 0, 2, false), -1);  // its end would be -1
  EXPECT_EQ(fs.tell(id, false), 0);
  char c = 0;
  EXPECT_EQ(fs.read(id, &c, 1, false), 0);
  bool opened = false;
  // Memory items give every byte but the last; with no bytes at all that count must not drop to
  // -1. The item still counts as opened.
  EXPECT_EQ(text(fs.getas(CoreStrg("e.bin"), opened, false)), "");
  EXPECT_TRUE(opened);
}

TEST_F(ItemIoTest, SetItTerminatorTable) {
  // With `term` set, a 0xFF byte is added unless the content already ends in one, so "ab" grows to
  // 3 bytes and "a\xFF" stays at 2.
  const struct {
    std::string in;
    bool term;
    std::string stored;
  } cases[] = {
      {"ab", true, "ab\xFF"}, {"a\xFF", true, "a\xFF"}, {"", true, "\xFF"}, {"ab", false, "ab"}, {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    CoreFsys fs(pool);
    uint8_t e = 0;
    const int32_t id = fs.regit(e, CoreStrg("t"), false, false, false, false);
    fs.setit(id, reinterpret_cast<const uint8_t*>(c.in.data()), static_cast<int32_t>(c.in.size()), true,
             CoreStrg("src"), false, c.term);
    EXPECT_EQ(fs.fndid(id)->size, static_cast<int32_t>(c.stored.size()));
    // For no content only the size is checked, since held would depend on whether datap gives a
    // pointer for zero bytes.
    if (!c.stored.empty()) {
      EXPECT_EQ(held(fs, id), c.stored);
    }
    EXPECT_EQ(text(fs.fndid(id)->source), "src");
    // The item was registered with its flags off, so this 1 comes from setit.
    EXPECT_EQ(fs.fndid(id)->crypt, 1);
  }
}

TEST_F(ItemIoTest, SetImKeepsSourceAndCipherFlag) {
  CoreFsys fs(pool);
  uint8_t e = 0;
  const int32_t id = fs.regit(e, CoreStrg("k.wav"), false, false, false, false);
  const std::string a = "first";
  fs.setit(id, reinterpret_cast<const uint8_t*>(a.data()), 5, true, CoreStrg("bank.tvc"), false, false);
  // Moves off the start, so that the later tell shows setim rewinding the item.
  fs.seek(id, 3, 0, false);
  const std::string b = "second!";
  fs.setim(id, reinterpret_cast<const uint8_t*>(b.data()), 7);
  EXPECT_EQ(held(fs, id), "second!");
  EXPECT_EQ(fs.tell(id, false), 0);
  EXPECT_EQ(text(fs.fndid(id)->source), "bank.tvc");
  EXPECT_EQ(fs.fndid(id)->crypt, 1);
  // Setting an item from its own bytes works.
  uint8_t* own = nullptr;
  fs.datap(id, own);
  // The source lies inside the buffer being replaced, so setim must not lose the old bytes before
  // it has taken them: 3 bytes from offset 1 of "second!" are "eco".
  fs.setim(id, own + 1, 3);
  EXPECT_EQ(held(fs, id), "eco");
  // A negative count changes nothing.
  fs.setim(id, own, -1);
  EXPECT_EQ(held(fs, id), "eco");
}

TEST_F(ItemIoTest, GetAsTable) {
  put("ten.txt", "0123456789");
  // The length is given because a string built from the literal alone would stop at the zero byte.
  put("zero.bin", std::string("ab\0cd", 5));
  const struct {
    const char* name;
    const char* want;
    bool opened;
  } cases[] = {
      {"ten.txt", "0123456789", true}, {"TEN.TXT", "0123456789", true},  // case-insensitive on disk
      {"mem10", "012345678", true},                                      // memory: every byte but the last
      {"zero.bin", "ab", true},        {"missing.txt", "0", false},
  };
  CoreFsys fs(pool, dirs(), false);
  mem(fs, "mem10", "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched fails
    // the check.
    bool opened = !c.opened;
    // A missing file reads as "0", which a file could also hold; only the flag tells them apart. A
    // file's text ends at its first zero byte, so "ab\0cd" gives "ab".
    EXPECT_EQ(text(fs.getas(CoreStrg(c.name), opened, false)), c.want);
    EXPECT_EQ(opened, c.opened);
  }
}

TEST_F(ItemIoTest, GetAsKeepOfAMissingFile) {
  CoreFsys fs(pool, dirs(), false);
  bool opened = true;
  // With the last argument set, the "0" given for a missing file is also stored as the item's
  // content.
  EXPECT_EQ(text(fs.getas(CoreStrg("gone.xml"), opened, true)), "0");
  EXPECT_FALSE(opened);
  const int32_t id = fs.getid(CoreStrg("gone.xml"));
  EXPECT_TRUE(fs.inmem(id));
  EXPECT_EQ(held(fs, id), "0");
  // The second call finds the one-byte item "0" in memory and leaves out its last byte, so the
  // text is empty and the flag is true. The missing file is reported by the first call only.
  EXPECT_EQ(text(fs.getas(CoreStrg("gone.xml"), opened, true)), "");
  EXPECT_TRUE(opened);
}

TEST_F(ItemIoTest, GetAsKeepOfAFileHoldsItsText) {
  put("p.xml", "<A>1</A>");
  CoreFsys fs(pool, dirs(), false);
  bool opened = false;
  fs.getas(CoreStrg("p.xml"), opened, true);
  const int32_t id = fs.getid(CoreStrg("p.xml"));
  // The kept content is the bare text, with no 0xFF terminator added.
  EXPECT_EQ(held(fs, id), "<A>1</A>");
  EXPECT_EQ(fs.fndid(id)->crypt, 1);
}

TEST_F(ItemIoTest, BytesLeavesOutZeroBytes) {
  CoreFsys fs(pool);
  const int32_t id = mem(fs, "z", std::string("A\0B", 3));
  // The zero byte is skipped and does not end the text, unlike in getas on a file.
  EXPECT_EQ(text(fs.bytes(id)), "AB");
  EXPECT_EQ(text(fs.bytes(id + 100)), "");
}

TEST_F(ItemIoTest, LoadIReadsTheWholeFile) {
  put("Sub/Kernel.WAV", std::string("RIFF\0\1\2", 7));
  CoreFsys fs(pool, dirs(), false);
  // Case and separator both differ from the file Sub/Kernel.WAV, so the load below also proves
  // that the search on disk ignores them.
  const int32_t id = disk(fs, "sub\\kernel.wav");
  EXPECT_FALSE(fs.inmem(id));
  // The second argument loads only an item not yet in memory; with false the file is read again.
  // The path "0" means the item's own name is used.
  ASSERT_TRUE(fs.loadi(id, true, CoreStrg("0")));
  EXPECT_EQ(held(fs, id), std::string("RIFF\0\1\2", 7));
  EXPECT_FALSE(fs.loadi(id, true, CoreStrg("0")));  // already in memory
  EXPECT_TRUE(fs.loadi(id, false, CoreStrg("0")));
  // An explicit path.
  put("other.bin", "xyz");
  EXPECT_TRUE(fs.loadi(id, false, CoreStrg((dir() + "other.bin").c_str())));
  EXPECT_EQ(held(fs, id), "xyz");
  EXPECT_FALSE(fs.loadi(disk(fs, "none.bin"), false, CoreStrg("0")));
  EXPECT_FALSE(fs.loadi(-5, false, CoreStrg("0")));
}

TEST_F(ItemIoTest, ExistAndLockedLoad) {
  put("there.xml", "<X/>");
  CoreFsys fs(pool, dirs(), false);
  EXPECT_TRUE(fs.exist(CoreStrg("there.xml")));
  EXPECT_FALSE(fs.exist(CoreStrg("absent.xml")));
  // exist registered the name it found, and not the one that names nothing.
  EXPECT_GE(fs.getid(CoreStrg("there.xml")), 0);
  EXPECT_EQ(fs.getid(CoreStrg("absent.xml")), -1);

  // Only when missing: the file exists, nothing is loaded.
  EXPECT_TRUE(fs.loadf(CoreStrg("there.xml"), CoreStrg("0"), true));
  EXPECT_FALSE(fs.inmem(fs.getid(CoreStrg("there.xml"))));
  // Without the flag the file is loaded, and a second load gives false.
  EXPECT_TRUE(fs.loadf(CoreStrg("there.xml"), CoreStrg("0"), false));
  EXPECT_TRUE(fs.inmem(fs.getid(CoreStrg("there.xml"))));
  EXPECT_FALSE(fs.loadf(CoreStrg("there.xml"), CoreStrg("0"), false));
  EXPECT_TRUE(fs.exist(CoreStrg("there.xml")));
}

TEST_F(ItemIoTest, DiskItemPlainMode) {
  put("d.bin", "abcdefgh");
  CoreFsys fs(pool, dirs(), false);
  const int32_t id = disk(fs, "D.BIN");
  char buf[8] = {};
  // Not open: nothing to read or move.
  EXPECT_EQ(fs.read(id, buf, 1, false), 0);
  EXPECT_EQ(fs.seek(id, 0, 0, false), -1);
  EXPECT_EQ(fs.skip_(id, 1), -1);
  EXPECT_EQ(fs.tell(id, false), -1);

  ASSERT_TRUE(fs.open(id, CoreStrg("rb"), false));
  EXPECT_EQ(text(fs.fndid(id)->mode), "rb");
  EXPECT_EQ(fs.seek(id, 0, 2, false), 0);
  EXPECT_EQ(fs.tell(id, false), 8);  // a file's end is its size
  EXPECT_EQ(fs.seek(id, 2, 0, false), 0);
  // Traced from position 2: three bytes "cde" lead to 5, the skip to 6, and "gh" to 8, where a
  // further read fails.
  EXPECT_EQ(fs.read(id, buf, 3, false), 1);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(fs.skip_(id, 1), 0);
  EXPECT_EQ(fs.read(id, buf, 2, false), 1);
  EXPECT_EQ(std::string(buf, 2), "gh");
  EXPECT_EQ(fs.read(id, buf, 1, false), 0);
  EXPECT_EQ(fs.seek(id, -100, 1, false), -1);
  EXPECT_EQ(fs.skip_(id, -100), -1);
  fs.close(id, false);
  EXPECT_EQ(fs.fndid(id)->isopen, 0);
  EXPECT_FALSE(fs.open(disk(fs, "nothing.bin"), CoreStrg("rb"), false));
}

TEST_F(ItemIoTest, DiskItemWholeFileMode) {
  put("w.bin", "0123456789");
  CoreFsys fs(pool, dirs(), false);
  const int32_t id = disk(fs, "w.bin");
  // The last argument chooses whole-file mode, and the later calls on this item pass it too. The
  // size is kept in wsize, a field of the manager and not of the item.
  ASSERT_TRUE(fs.open(id, CoreStrg("rb"), true));
  EXPECT_EQ(fs.wsize, 10);
  char buf[16] = {};
  EXPECT_EQ(fs.seek(id, 0, 2, true), 0);
  EXPECT_EQ(fs.tell(id, true), 10);  // the whole-file end is the size
  EXPECT_EQ(fs.read(id, buf, 1, true), 0);
  EXPECT_EQ(fs.seek(id, -4, 2, true), 0);
  EXPECT_EQ(fs.read(id, buf, 4, true), 1);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(fs.seek(id, 3, 0, true), 0);
  // From position 3, 8 bytes would end at 11 in a file of 10, so nothing is read and the position
  // stays.
  EXPECT_EQ(fs.read(id, buf, 8, true), 0);  // runs past the end
  EXPECT_EQ(fs.tell(id, true), 3);
  EXPECT_EQ(fs.read(id, buf, -1, true), 0);
  EXPECT_EQ(fs.seek(id, -4, 0, true), -1);
  EXPECT_EQ(fs.seek(id, -4, 1, true), -1);
  EXPECT_EQ(fs.tell(id, true), 3);
  // Closing in this mode also empties the manager's buffer, so the read that follows finds
  // nothing.
  fs.close(id, true);
  EXPECT_EQ(fs.wsize, 0);
  EXPECT_EQ(fs.wbuf.count(), 0);
  EXPECT_EQ(fs.read(id, buf, 1, true), 0);
}

TEST_F(ItemIoTest, MemoryItemOpenRewinds) {
  CoreFsys fs(pool);
  const int32_t id = mem(fs, "m", "abc");
  fs.seek(id, 2, 0, false);
  // For an item in memory, opening only has to put the position back from 2 to 0, even with a
  // write mode and the whole-file flag.
  EXPECT_TRUE(fs.open(id, CoreStrg("wb"), true));
  EXPECT_EQ(fs.tell(id, false), 0);
}

TEST_F(ItemIoTest, UnknownIdResults) {
  CoreFsys fs(pool);
  char buf[4];
  // Starts non-null, so the check after datap shows that an unknown id sets the pointer to null.
  uint8_t* p = reinterpret_cast<uint8_t*>(buf);
  EXPECT_FALSE(fs.open(7, CoreStrg("rb"), false));
  EXPECT_FALSE(fs.loadi(7, false, CoreStrg("0")));
  EXPECT_FALSE(fs.inmem(7));
  EXPECT_EQ(fs.read(7, buf, 1, false), 0);
  EXPECT_EQ(fs.seek(7, 0, 0, false), -1);
  EXPECT_EQ(fs.skip_(7, 0), -1);
  EXPECT_EQ(fs.tell(7, false), -1);
  EXPECT_EQ(text(fs.bytes(7)), "");
  EXPECT_EQ(fs.datap(7, p), 0);
  EXPECT_EQ(p, nullptr);
  // setit and close are called here for their side effects; the count of 0 shows that neither made
  // a record for the unknown id.
  fs.setit(7, p, 0, false, CoreStrg("0"), false, false);
  fs.close(7, true);
  EXPECT_EQ(fs.count(), 0);
}

TEST_F(ItemIoTest, LdXmlGivesTheRoot) {
  put("prog.xml", "<PROGRAM><NAME>x</NAME></PROGRAM>");
  CoreFsys fs(pool, dirs(), false);
  CoreHndl<CoreXml_> doc(new CoreXml_());
  CoreXmln* root = fs.ldxml(doc, CoreStrg("PROG.XML"));
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root->findc(CoreStrg("PROGRAM")), nullptr);
  // A missing file gives null and not an empty root, so callers must test the pointer before using
  // it.
  EXPECT_EQ(fs.ldxml(doc, CoreStrg("missing.xml")), nullptr);
}

TEST_F(ItemIoTest, TraversalNamesAreNeverRead) {
  put("outside.txt", "secret");
  put("base/inside.txt", "fine");
  CoreFsys fs(pool, CoreStrg((dir() + "base/").c_str()), false);
  uint8_t e = 0;
  const int32_t bad = fs.regit(e, CoreStrg("../outside.txt"), false, false, true, false, true);
  EXPECT_EQ(bad, -1);
  // The refused id -1 behaves like an unknown one, so a caller that passes it on without a check
  // still reads nothing.
  EXPECT_FALSE(fs.open(bad, CoreStrg("rb"), false));
  EXPECT_FALSE(fs.loadi(bad, false, CoreStrg("0")));
  const int32_t good = fs.regit(e, CoreStrg("inside.txt"), false, false, true, false, true);
  ASSERT_TRUE(fs.loadi(good, false, CoreStrg("0")));
  EXPECT_EQ(held(fs, good), "fine");
}

}  // namespace

TEST_F(ItemIoTest, DiskReadsStayInsideTheReadRoots) {
  // A manager with read roots reads a file whose links lead out of them as
  // a missing one (a kernel linked in from elsewhere is never read); a link
  // to a file inside them is followed, and without roots every link is.
  put("data/Vectors/real.wav", "inside");
  put("elsewhere/out.wav", "outside");
  std::filesystem::create_symlink(dir() + "elsewhere/out.wav", dir() + "data/Vectors/linked.wav");
  std::filesystem::create_symlink(dir() + "data/Vectors/real.wav", dir() + "data/Vectors/alias.wav");
  // Here the folder is the link and deep.wav an ordinary file, so looking at the last part of the
  // path alone would not notice that it leads outside.
  std::filesystem::create_symlink(dir() + "elsewhere", dir() + "data/Folder");
  put("elsewhere/deep.wav", "outside too");
  struct Row {
    const char* name;
    bool roots;
    const char* want;  // "0": read as missing
  } rows[] = {
      {"Vectors/real.wav", true, "inside"},   {"Vectors/alias.wav", true, "inside"},
      {"Vectors/linked.wav", true, "0"},      {"Folder/deep.wav", true, "0"},
      {"Vectors/linked.wav", false, "outside"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CoreFsys fs(pool, CoreStrg((dir() + "data/").c_str()), false);
    if (r.roots) fs.setrr({dir() + "data/"});
    bool opened = false;
    EXPECT_EQ(text(fs.getas(CoreStrg(r.name), opened, false)), r.want);
    uint8_t e = 0;
    const int32_t id = fs.regit(e, CoreStrg(r.name), false, true, true, false);
    // The second way of reading must agree with getas. It can still load the item because getas
    // was told not to keep the content; for an item already in memory this call would give false.
    EXPECT_EQ(fs.loadi(id, true, CoreStrg("0")), std::string(r.want) != "0");
  }
}
