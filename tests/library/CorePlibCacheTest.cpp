// Program header cache files of a program library, in both forms: what is
// written, what is read back, validity, naming and deletion.
#include <gtest/gtest.h>

#include <string>

#include "tests/library/PlibRig.h"

namespace {

// One row for each cache form: csv selects the form through plibargs, ext is the extension of the
// file that form writes, and label tells the forms apart in failure messages.
struct Form {
  const char* label;
  uint8_t csv;
  const char* ext;
};
const Form kForms[] = {{"tab form", 1, ".CSV"}, {"XML form", 0, ".XML"}};

// Takes the library's lock around the read; hold is released after the result has been computed,
// so the slot is filled entirely under the lock.
bool chred(CorePlib& lib, int32_t i, const char* name, const char* modsub = "") {
  CoreLock hold(lib.lock());
  return lib.chred(i, CoreStrg(name), CoreStrg(modsub));
}

// Writes the slot's cache under the library's lock. Without force a module slot is not written, as
// the module test below relies on.
void chwrt(CorePlib& lib, int32_t i, bool force = false) {
  CoreLock hold(lib.lock());
  lib.chwrt(i, false, force);
}

}  // namespace

TEST(CorePlibCache, WriteThenReadRestoresTheHeaderInBothForms) {
  for (const Form& f : kForms) {
    TempDir dir;
    const std::string prog = dir.put("Programs/Foo.xml", "<PROGRAM/>");
    Hdr h;
    h.source = prog.c_str();
    h.plug = "Kavro/BOX.T2S";
    h.crypted = 1;
    h.valreq = 1;
    {
      CorePlib w(plibargs(dir.path(), {1, f.csv}));
      putslot(w, 0, h);
      chwrt(w, 0);
      // The text is in the index at once: the same library reads it back.
      putslot(w, 1, Hdr{});
      EXPECT_TRUE(chred(w, 1, "FOO")) << f.label;
      // The two slots may differ in the last character of hdrtext alone: slot 0's text has that
      // character cut off and a 1 put in its place.
      EXPECT_EQ(hdrtext(w, 1), hdrtext(w, 0).substr(0, hdrtext(w, 0).size() - 1) + "1") << f.label;
    }
    // Program and cache were made moments apart and equal times count as out of date, so the
    // program is moved back an hour to make the cache clearly newer.
    settime(prog, -3600);
    // A new library has an empty index: the file is read.
    CorePlib r(plibargs(dir.path(), {1, f.csv}));
    // The slot starts with a vendor of its own, so a field left alone can be told from one that
    // was emptied.
    Hdr other;
    other.vendor = "Kept";
    putslot(r, 5, other);
    EXPECT_TRUE(chred(r, 5, "FOO")) << f.label << ": cache newer than its program";
    EXPECT_EQ(hdrtext(r, 5), "Foo.xml|Foo Prog|DLY|ECH|TAP|Long echo|Kavro/BOX.T2S|" + prog + "|1111") << f.label;
    // VENDOR is written but not read back: the XML read empties it, the tab
    // read leaves it as it was.
    EXPECT_EQ(str(r.slot(5)->vendor), f.csv ? "Kept" : "") << f.label;
    EXPECT_FALSE(r.slot(5)->doc.valid()) << f.label;
    // The lookup went by FOO, yet the file is Foo with the form's extension; the check needs a
    // file system that tells upper from lower case.
    const std::string cache = TempDir::read(dir / (std::string("Cache/FOO") + f.ext));
    EXPECT_EQ(cache, "<missing>") << f.label << ": the cache file keeps the slot's spelling";
    EXPECT_NE(TempDir::read(dir / (std::string("Cache/Foo") + f.ext)).find("Acme"), std::string::npos) << f.label;
  }
}

TEST(CorePlibCache, WrittenBytesOfBothForms) {
  TempDir dir;
  Hdr h;
  h.vendor = "0";
  h.cat[1] = "0";
  h.cat[2] = "";
  h.source = "/p/Foo.xml";
  {
    CorePlib w(plibargs(dir.path(), {1, 1}));
    putslot(w, 0, h);
    chwrt(w, 0);
  }
  // Eleven fields parted by ten tabs. A value of "0" and an empty one both leave an empty field,
  // which keeps the later fields in their places.
  EXPECT_EQ(TempDir::read(dir / "Cache/Foo.CSV"), "Foo.xml\t\tFoo Prog\tDLY\t\t\t\tLong echo\t0\t0\t/p/Foo.xml");
  {
    CorePlib w(plibargs(dir.path(), {1, 0}));
    putslot(w, 0, h);
    chwrt(w, 0);
  }
  // The XML form has no places to keep, so the same "0" and empty values drop their elements
  // altogether.
  EXPECT_EQ(TempDir::read(dir / "Cache/Foo.XML"),
            "<CACHE><ORIGINALFILENAME> Foo.xml </ORIGINALFILENAME><NAME> Foo Prog </NAME><CATEGORY> DLY </CATEGORY>"
            "<DESCRIPTION> Long echo </DESCRIPTION><WASCRYPTED> 0 </WASCRYPTED>"
            "<VALIDATIONREQUIRED> 0 </VALIDATIONREQUIRED><CACHEDFILE> /p/Foo.xml </CACHEDFILE></CACHE>");
}

TEST(CorePlibCache, ValidityComparesLastWriteTimesStrictly) {
  struct Row {
    const char* label;
    int progsecs;  // program time relative to the cache's; 1 << 20: removed
    bool valid;
  } rows[] = {
      {"cache newer", -3600, true},
      {"same time", 0, false},
      {"program newer", 3600, false},
      {"program vanished", 1 << 20, true},
  };
  for (const Form& f : kForms)
    for (const Row& row : rows) {
      TempDir dir;
      const std::string prog = dir.put("Programs/Foo.xml", "<PROGRAM/>");
      Hdr h;
      h.source = prog.c_str();
      {
        CorePlib w(plibargs(dir.path(), {1, f.csv}));
        putslot(w, 0, h);
        chwrt(w, 0);
      }
      const std::string cache = dir / (std::string("Cache/Foo") + f.ext);
      // The program's time is set from the time the file system gave the cache, not from the
      // clock, so the row with 0 seconds is an exact tie.
      const auto t = std::filesystem::last_write_time(cache);
      if (row.progsecs == 1 << 20) std::filesystem::remove(prog);
      else std::filesystem::last_write_time(prog, t + std::chrono::seconds(row.progsecs));
      // A second library is needed because the writer's index already holds the text, while this
      // one has to go to the file.
      CorePlib r(plibargs(dir.path(), {1, f.csv}));
      EXPECT_EQ(chred(r, 0, "FOO"), row.valid) << f.label << ": " << row.label;
      // A refused, outdated cache still marks the slot as used, so a caller must go by chred's
      // result and not by the slot.
      EXPECT_EQ(r.slot(0)->used, 1) << f.label << ": " << row.label << " fills the slot all the same";
    }
}

TEST(CorePlibCache, ShortBrokenAndMissingCachesAreRefused) {
  struct Row {
    const char* label;
    uint8_t csv;
    const char* file;  // null: no cache file
    const char* text;
  } rows[] = {
      {"no file", 1, nullptr, ""},
      {"empty line", 1, "FOO.CSV", ""},
      {"ten fields", 1, "FOO.CSV", "a\tb\tc\td\te\tf\tg\th\t0\t0"},
      {"text 0", 1, "FOO.CSV", "0"},
      {"no file", 0, nullptr, ""},
      {"no CACHE", 0, "FOO.XML", "<OTHER><NAME>x</NAME></OTHER>"},
      {"CACHE 0", 0, "FOO.XML", "<CACHE>0</CACHE>"},
      {"malformed", 0, "FOO.XML", "<CACHE><NAME>x</NAME></CACHE></CACHE>"},
  };
  // Unlike an outdated cache, these leave the slot unused. The row with ten fields is one short of
  // the eleven that a tab line needs.
  for (const Row& row : rows) {
    TempDir dir;
    if (row.file != nullptr) dir.put(std::string("Cache/") + row.file, row.text);
    CorePlib r(plibargs(dir.path(), {1, row.csv}));
    EXPECT_FALSE(chred(r, 0, "FOO")) << row.label;
    EXPECT_EQ(r.slot(0)->used, 0) << row.label;
  }
  // A short text in the index is no cache either; the file is read instead.
  TempDir dir;
  // Ten tabs make eleven fields, the last one empty, and that is enough: the third gives the name
  // N and the tenth sets valreq to 1.
  dir.put("Cache/FOO.CSV", "F.xml\t\tN\tC\t\t\t\tD\t0\t1\t");
  CorePlib r(plibargs(dir.path(), {1, 1}));
  r.ixput(CoreStrg("FOO"), CoreStrg("x\ty"), true);
  EXPECT_TRUE(chred(r, 0, "FOO"));
  EXPECT_EQ(str(r.slot(0)->name), "N");
  EXPECT_EQ(r.slot(0)->valreq, 1);
  EXPECT_FALSE(chred(r, -1, "FOO"));
}

TEST(CorePlibCache, TabsAndLineEndsInsideFieldsBecomeBlanks) {
  TempDir dir;
  Hdr h;
  // Tab, carriage return and backspace each come back as one blank, while the line feed comes back
  // as itself; the source path in the last field must still be found behind them.
  h.descr = "two\tcols\r\nline\bend";
  h.source = "/p/Foo.xml";
  CorePlib w(plibargs(dir.path(), {1, 1}));
  putslot(w, 0, h);
  chwrt(w, 0);
  CorePlib r(plibargs(dir.path(), {1, 1}));
  EXPECT_TRUE(chred(r, 0, "FOO"));
  EXPECT_EQ(str(r.slot(0)->descr), "two cols \nline end");
  EXPECT_EQ(str(r.slot(0)->cached), "/p/Foo.xml");
  EXPECT_EQ(str(r.slot(0)->cat[2]), "TAP");
}

TEST(CorePlibCache, ModuleSlotsAndDeletion) {
  TempDir dir;
  Hdr m;
  m.file = "W1.WAV";
  m.name = "Warm";
  m.module = 1;
  m.modname = "AMP";
  m.source = "/p/w1.wav";
  {
    // The tab form never writes a module slot, even forced.
    CorePlib t(plibargs(dir.path(), {1, 1}));
    putslot(t, 0, m);
    chwrt(t, 0, true);
    EXPECT_FALSE(TempDir::exists(dir / "Cache/W1.CSV"));
    // ixtxt answers "0" for a name without an index entry, so the refused write left no trace
    // there either.
    EXPECT_EQ(str(t.ixtxt(CoreStrg("W1"))), "0");
  }
  CorePlib x(plibargs(dir.path(), {1, 0}));
  putslot(x, 0, m);
  chwrt(x, 0, false);
  EXPECT_FALSE(TempDir::exists(dir / "Cache/AMP_Warm.XML")) << "written only when forced";
  chwrt(x, 0, true);
  // A module slot's file is named from modname and name, here AMP and Warm, and not from its file
  // W1.WAV.
  EXPECT_TRUE(TempDir::exists(dir / "Cache/AMP_Warm.XML"));
  // The reader finds it from the entry's VECTORSUBPATH and FILENAME.
  CorePlib r(plibargs(dir.path(), {1, 0}));
  EXPECT_TRUE(chred(r, 3, "Warm", "AMP/"));
  EXPECT_EQ(r.slot(3)->module, 1);
  // The slot was written with "AMP"; what comes back has the slash of the subpath handed to chred.
  EXPECT_EQ(str(r.slot(3)->modname), "AMP/");
  EXPECT_EQ(str(r.slot(3)->name), "Warm");
  // Deleting drops the index entry; the module-named file stays.
  {
    CoreLock hold(x.lock());
    x.chdel(0);
  }
  EXPECT_EQ(str(x.ixtxt(CoreStrg("W1"))), "0");
  EXPECT_TRUE(TempDir::exists(dir / "Cache/AMP_Warm.XML"));

  // An ordinary slot's cache file goes, in both forms.
  for (const Form& f : kForms) {
    CorePlib d(plibargs(dir.path(), {1, f.csv}));
    putslot(d, 0, Hdr{});
    chwrt(d, 0);
    const std::string file = dir / (std::string("Cache/Foo") + f.ext);
    ASSERT_TRUE(TempDir::exists(file)) << f.label;
    CoreLock hold(d.lock());
    d.chdel(0);
    // A negative index must be harmless: the checks that follow still see just the effect of
    // deleting slot 0.
    d.chdel(-1);
    EXPECT_FALSE(TempDir::exists(file)) << f.label;
    // hold lasts to the end of the loop body, so this index lookup runs while the thread already
    // has the lock.
    EXPECT_EQ(str(d.ixtxt(CoreStrg("FOO"))), "0") << f.label;
  }
}
