// Program library: programs made from module templates found through the
// module catalogue, and programs found through the second file-system
// manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/McatFace.h"
#include "engine/documents/CoreFsys.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"
#include "tests/library/PlibFixture.h"
#include "tests/library/PlibRig.h"
#include "tests/support/TempDir.h"

namespace {

std::string sPlibMod(const CoreStrg& t) { return t.text(); }

// A catalogue of fixed records, looked up by the name without slashes and
// backslashes.
class TestMcat : public McatFace {
 public:
  struct Rec {
    std::string name;
    std::string category;
    std::string datasub;
  };
  explicit TestMcat(std::vector<Rec> recs) : recs_(std::move(recs)) {}
  int32_t count() override { return static_cast<int32_t>(recs_.size()); }
  // Both slashes are dropped from the asked name before the compare, so "Re/ver\b" finds the
  // record "Reverb". The compare is exact, the first match wins, and on a miss the three outputs
  // keep what the caller had in them.
  bool path(const CoreStrg& name, CoreStrg& file, CoreStrg& category, CoreStrg& datasub) override {
    std::string key;
    for (const char* c = name.text(); *c != '\0'; ++c)
      if (*c != '/' && *c != '\\') key += *c;
    for (const Rec& r : recs_)
      if (r.name == key) {
        // The file comes from the record's name and the data sub-path from its own field. For
        // Reverb they differ ("Reverb.XML" and "Verb"), so the expected "Modules/Verb.XML" shows
        // that the template is found by the sub-path.
        file = CoreStrg((r.name + ".XML").c_str());
        category = CoreStrg(r.category.c_str());
        datasub = CoreStrg(r.datasub.c_str());
        return true;
      }
    return false;
  }
  CoreStrg folder() override { return CoreStrg(""); }
  bool modat(int32_t i, CoreStrg& name, CoreStrg& datasub) override {
    // An index outside 0 to count() - 1 is refused before the cast to an unsigned type, which
    // would turn -1 into a huge position.
    if (i < 0 || i >= count()) return false;
    name = CoreStrg(recs_[static_cast<std::size_t>(i)].name.c_str());
    datasub = CoreStrg(recs_[static_cast<std::size_t>(i)].datasub.c_str());
    return true;
  }

 private:
  std::vector<Rec> recs_;
};

// The category x is a decoy: it stays in the document text, while the slot's own category must
// come from the catalogue ("Rooms"). NAME and ALIAS use different placeholders, yet both end up as
// the program's name.
const char* const kTemplate =
    "<PROGRAM><NAME>$NAME</NAME><ALIAS>$RESOURCENAME</ALIAS><RES>$RESOURCEPATH</RES><CATEGORY>x</CATEGORY>"
    "</PROGRAM>";

}  // namespace

TEST(CorePlibMod, ModuleTemplates) {
  struct Row {
    const char* label;
    // A plain function pointer, so a row's lambda can't capture anything; all it needs comes
    // through the folder argument.
    void (*setup)(const TempDir&);
    const char* file;
    // The text "0" means no module is given here; the read then falls back on the slot's own
    // module name.
    const char* vecsub;
    const char* modname;  // the slot's module name before the read
    bool ok;
    // Tells a failed lookup from a failed template read: an unknown module leaves 0, while a known
    // module without a template file leaves 1, though both reads return false.
    uint8_t module;
    const char* name;
    // After a template read this is the template's path. When the read fails it is the asked name
    // with .XML added, such as "Big Hall.XML".
    const char* orgfn;
    uint8_t crypted;
    const char* res;  // what "$RESOURCEPATH" became
  };
  auto plain = [](const TempDir& d) { d.put("Modules/Verb.XML", kTemplate); };
  const Row rows[] = {
      {"plain template", plain, "Big Hall", "Reverb", "", true, 1, "Big Hall", "Modules/Verb.XML", 0, "Reverb"},
      {"module key without slashes", plain, "Big Hall", "Re/ver\\b", "", true, 1, "Big Hall", "Modules/Verb.XML", 0,
       "Reverb"},
      {"enciphered template", [](const TempDir& d) { putcntr(d / "Modules/Verb.T2P", "Verb.xml", kTemplate); },
       "Big Hall", "Reverb", "", true, 1, "Big Hall", "Modules/Verb.T2P", 1, "Reverb"},
      {"plain before enciphered",
       [](const TempDir& d) {
         d.put("Modules/Verb.XML", kTemplate);
         // The enciphered file carries another program name, so picking it over the plain one
         // would show in the name as well as in the file and the crypted mark.
         putcntr(d / "Modules/Verb.T2P", "Verb.xml", "<PROGRAM><NAME>Other</NAME></PROGRAM>");
       },
       "Big Hall", "Reverb", "", true, 1, "Big Hall", "Modules/Verb.XML", 0, "Reverb"},
      {"the slot's module name", plain, "Big Hall", "0", "Reverb", true, 1, "Big Hall", "Modules/Verb.XML", 0,
       "Reverb"},
      {"program file present",
       [](const TempDir& d) {
         d.put("Modules/Verb.XML", kTemplate);
         // A program file of the asked name wins over the module, even with a usable template
         // present: the name is the file's own and the module mark stays 0.
         d.put("Programs/Big Hall.XML", "<PROGRAM><NAME>Own</NAME></PROGRAM>");
       },
       "Big Hall", "Reverb", "", true, 0, "Own", "Big Hall.XML", 0, ""},
      {"unknown module", plain, "Big Hall", "Nope", "", false, 0, "", "Big Hall.XML", 0, ""},
      {"no template file", [](const TempDir&) {}, "Big Hall", "Reverb", "", false, 1, "", "Big Hall.XML", 0,
       ""},
      {"name with markup refused", plain, "Big<Hall", "Reverb", "", false, 0, "", "Big<Hall.XML", 0, ""},
      {"name with markup refused (>)", plain, "Big>Hall", "Reverb", "", false, 0, "", "Big>Hall.XML", 0, ""},
      {"data sub-path outside refused", plain, "Big Hall", "Outside", "", false, 0, "", "Big Hall.XML", 0, ""},
  };
  for (const Row& r : rows) {
    PlibFixture l;
    // Makes the target of "../outside" exist for the refused row. Without it that read would fail
    // for lack of a file, and the row would prove nothing about the path check.
    l.dir.put("outside.XML", kTemplate);
    r.setup(l.dir);
    l.lib.setmc(CoreHndl<McatFace>(new TestMcat({{"Reverb", "Rooms", "Verb"}, {"Outside", "Out", "../outside"}})),
                CoreStrg("Modules"));
    // One lock covers the slot pointer, the read and the checks on what the read left in the slot.
    CoreLock hold(l.lib.lock());
    CorePent* p = l.lib.slot(0);
    p->modname = CoreStrg(r.modname);
    EXPECT_EQ(l.lib.readp(0, CoreStrg(r.file), CoreStrg(r.vecsub), 1, false, CoreStrg("0")), r.ok) << r.label;
    EXPECT_EQ(p->module, r.module) << r.label;
    EXPECT_EQ(sPlibMod(p->name), r.name) << r.label;
    EXPECT_EQ(sPlibMod(p->file), r.orgfn) << r.label;
    EXPECT_EQ(p->crypted, r.crypted) << r.label;
    // Rows that failed or read their own program file end here; the checks below hold just for a
    // document made from the template.
    if (!r.ok || r.module == 0) continue;
    EXPECT_EQ(sPlibMod(p->cat[0]), "Rooms") << r.label;
    EXPECT_EQ(sPlibMod(p->modname), "Reverb") << r.label;
    const std::string doc = sPlibMod(p->doc->totxt(false, false));
    // The written text puts one space on each side of a value, hence " Big Hall " where the
    // template had only the placeholder.
    EXPECT_EQ(doc, "<PROGRAM><NAME> Big Hall </NAME><ALIAS> Big Hall </ALIAS><RES> " + std::string(r.res) +
                       " </RES><CATEGORY> x </CATEGORY></PROGRAM>")
        << r.label;
  }
}

TEST(CorePlibMod, ModuleProgramFileNames) {
  PlibFixture l;
  l.dir.put("Modules/Verb.XML", kTemplate);
  l.lib.setmc(CoreHndl<McatFace>(new TestMcat({{"Reverb", "Rooms", "Verb"}})), CoreStrg("Modules"));
  // Bank 0 with SEQUENCE 2 fills slot 2, and VECTORSUBPATH names the module, since no program file
  // called Big Hall exists.
  EXPECT_TRUE(l.lib.ldbnk(CoreStrg("0"), 0, 1, -1, 0, 0, 0,
                          CoreStrg("<SETUP><PROGRAM><FILENAME>Big Hall</FILENAME><SEQUENCE>2</SEQUENCE>"
                                   "<VECTORSUBPATH>Reverb</VECTORSUBPATH></PROGRAM></SETUP>")));
  // Starts as true so that the false below must have been written by filnm.
  bool alt = true;
  EXPECT_EQ(sPlibMod(l.lib.filnm(2, alt, false)), "Modules/Verb.XML");
  EXPECT_FALSE(alt);
  // The vector file is named after the catalogue's data sub-path Verb, not after the module Reverb
  // or the program Big Hall.
  EXPECT_EQ(sPlibMod(l.lib.vecfn(2, false)), "Vectors/Verb.T2V");
  EXPECT_EQ(sPlibMod(l.lib.name(2)), "Big Hall");
  // Read again from its template, with or without the entry's module name.
  for (bool use : {true, false}) {
    l.lib.reld(2, use);
    EXPECT_EQ(sPlibMod(l.lib.name(2)), "Big Hall") << use;
    EXPECT_NE(sPlibMod(l.lib.gettx(2, false)).find("<NAME> Big Hall </NAME>"), std::string::npos) << use;
  }
}

TEST(CorePlibMod, SecondFileSystemManager) {
  TempDir data;
  TempDir other;
  // The program lies only below the second folder, so a successful read must have gone through the
  // second manager.
  other.put("Programs/far.xml", "<PROGRAM><NAME>Far</NAME></PROGRAM>");
  PlibArgs a = PlibFixture::args(data, 0);
  a.fsys2 = CoreHndl<CoreFsys>(new CoreFsys(a.pool, CoreStrg((other.path() + "/").c_str()), false));
  CorePlib lib(a);
  CoreLock hold(lib.lock());
  EXPECT_TRUE(lib.readp(1, CoreStrg("far.xml"), CoreStrg("0"), 1, false, CoreStrg("0")));
  EXPECT_EQ(sPlibMod(lib.slot(1)->name), "Far");
  // The slot records the folder that served the file, with its closing slash, here that of the
  // second manager.
  EXPECT_EQ(sPlibMod(lib.slot(1)->source), other.path() + "/");
  // Without it the program is not found.
  CorePlib alone(PlibFixture::args(data, 0));
  CoreLock hold2(alone.lock());
  EXPECT_FALSE(alone.readp(1, CoreStrg("far.xml"), CoreStrg("0"), 1, false, CoreStrg("0")));
}

// A program made from a module template gets its header cache written afresh
// (a stale one is replaced) when caching is on, in the XML form.
TEST(CorePlibMod, ModuleProgramCacheIsWrittenAgain) {
  TempDir dir;
  dir.put("Modules/Verb.XML", kTemplate);
  // Caching on and the tab form off, which is why the helper below gathers .XML files.
  PlibArgs a = plibargs(dir.path(), {1, 0});
  CorePlib lib(a);
  lib.setmc(CoreHndl<McatFace>(new TestMcat({{"Reverb", "Rooms", "Verb"}})), CoreStrg("Modules"));
  const std::filesystem::path cache = std::filesystem::path(dir.path()) / "Cache";
  // Joins the text of every .XML file in the cache folder, or gives an empty text when there is no
  // folder. A second cache file left by a later read would therefore lengthen the result and fail
  // the final compare.
  auto cached = [&] {
    std::string all;
    if (std::filesystem::exists(cache))
      for (const auto& e : std::filesystem::directory_iterator(cache))
        if (e.path().extension() == ".XML") all += TempDir::read(e.path().string());
    return all;
  };
  {
    CoreLock hold(lib.lock());
    ASSERT_TRUE(lib.readp(0, CoreStrg("Big Hall"), CoreStrg("Reverb"), 1, false, CoreStrg("0")));
  }
  const std::string first = cached();
  EXPECT_NE(first.find("Big Hall"), std::string::npos) << first;
  // Rooms is found only in the catalogue record, as the template says x, so the cached header must
  // be taken from the filled slot.
  EXPECT_NE(first.find("Rooms"), std::string::npos) << first;
  // Read again: the cache is deleted and written again, not appended to.
  {
    CoreLock hold(lib.lock());
    ASSERT_TRUE(lib.readp(0, CoreStrg("Big Hall"), CoreStrg("Reverb"), 1, false, CoreStrg("0")));
  }
  EXPECT_EQ(cached(), first);
}
