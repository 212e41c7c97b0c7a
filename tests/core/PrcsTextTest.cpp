// Text settings of an engine instance: the case table of the text switch
// pair over the configuration, folder and list codes, the frame rules, the
// placeholder expansion with injected user folders, and the listing and log
// commands.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/modulation/CoreEvfm.h"
#include "engine/platform/UserDirs.h"
#include "engine/program/CorePrm_.h"
#include "tests/core/LatencyModule.h"
#include "tests/core/PrcsHooks.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/PrmMark.h"

namespace {

// One case of the table: runrowsPrcsText builds a new instance, boots it if asked, runs the
// set-up, then reads one text code and compares it with the wanted text after fill has put the
// folders in.
struct PrcsTextTextRow {
  const char* label;
  // False leaves out the boot call, so both the set-up and the read meet an instance whose boot is
  // still pending.
  bool booted;
  // May be null; runs after the boot step, never before it.
  std::function<void(CorePrcs&)> setup;
  int32_t code;
  // Decides whether the address of the index or a null pointer goes to getbs; when false, the
  // index in the row is ignored.
  bool indexed;
  CoreCidx ix;
  std::string want;  // "{D}" stands for the data folder, "{C}" for the configuration folder
};

// Reads the folders from the instance at the time of the check, so a row can be written without
// knowing the temporary folder of its rig. For example "{D}prg/" becomes the data folder followed
// by "prg/".
std::string fill(std::string w, const CorePrcs& p) {
  for (auto [k, v] : {std::pair<std::string, std::string>{"{D}", p.configuration().DATAPATH.text()},
                      std::pair<std::string, std::string>{"{C}", p.configuration().folder.text()}}) {
    // The search starts from the beginning after each replacement, so the loop ends only as long
    // as a folder text does not contain its own placeholder.
    for (std::size_t at; (at = w.find(k)) != std::string::npos;) w.replace(at, k.size(), v);
  }
  return w;
}

// Stands in for the user name; the rows for codes 497 and 555 expect "ann" where the keys have
// $USER.
std::string fakeName() { return "ann"; }
std::string fakeRoaming() { return "/home/ann/.config"; }
// A user name that itself contains the placeholder twice, so an expansion that scanned its own
// output again would grow without end.
std::string selfName() { return "$USER$USER"; }

// Backslashes and placeholders are mixed on purpose. The three USERPRESET keys joined give
// C:\Users\$USER\p\mine.xml, which code 497 must answer as C:/Users/ann/p/mine.xml; PERSISTENTPATH
// must come back from code 555 as /home/ann/.config/talvon/ann.
const char* kPrcsTextKeys =
    "<PROGRAMSUBPATH>prg/</PROGRAMSUBPATH><VECTORSUBPATH>vec/</VECTORSUBPATH><SETUPSUBPATH>set/</SETUPSUBPATH>"
    "<SETUPROMNAME>bank.xml</SETUPROMNAME><RESIZESUFFIX>_x2</RESIZESUFFIX><DLAQSUBPATH>aq/</DLAQSUBPATH>"
    "<USERPRESETPATH>C:\\Users\\$USER\\</USERPRESETPATH><USERPRESETSUBPATH>p\\</USERPRESETSUBPATH>"
    "<USERPRESETNAME>mine.xml</USERPRESETNAME><PERSISTENTPATH>$HOME\\talvon\\$USER</PERSISTENTPATH>";

// Shared by the two case table tests, which differ only in the locale. It returns void because the
// fatal assertions inside need that.
void runrowsPrcsText() {
  plat::UserDirs::inject(&fakeName, &fakeRoaming);
  const PrcsTextTextRow rows[] = {
      {"76 file name while booting", false, [](CorePrcs& p) { p.setbi(prcscode::int_::kSlot, 0, nullptr); }, 76, false, {}, ""},
      {"76 file name of the current slot", true, [](CorePrcs& p) { p.setbi(prcscode::int_::kSlot, 1, nullptr); }, 76, false, {}, "b"},
      {"440 set does not mark the routing loaded", true, [](CorePrcs& p) { p.setbs(440, CoreStrg("r.xml"), nullptr); },
       440, false, {}, "NULL"},
      {"495 refused name keeps the stored one", true,
       [](CorePrcs& p) {
         p.setbs(495, CoreStrg("pack"), nullptr);
         p.setbs(495, CoreStrg("../pack"), nullptr);
       },
       18, false, {}, "bank.xml"},
      {"setup name plain", true, [](CorePrcs& p) { p.setbs(18, CoreStrg("x"), nullptr); }, 18, false, {}, "x"},
      {"unknown code", true, nullptr, 9999, false, {}, ""},
      {"setup folder while booting", false, nullptr, 15, false, {}, ""},
      {"program folder while booting (second group)", false, nullptr, 101, false, {}, "{D}prg/"},
      {"setup folder booted", true, nullptr, 15, false, {}, "{D}set/"},
      {"vector folder", true, nullptr, 17, false, {}, "{D}vec/"},
      {"kernel description while booting", false, nullptr, 40, false, {}, ""},
      {"engine version", false, nullptr, 47, false, {}, "1.4.908"},
      {"setup name set", true, [](CorePrcs& p) { p.setbs(18, CoreStrg("other.xml"), nullptr); }, 18, false, {},
       "other.xml"},
      {"setup name escaping its folder refused", true,
       [](CorePrcs& p) { p.setbs(18, CoreStrg("../../etc/passwd"), nullptr); }, 18, false, {}, "bank.xml"},
      {"setup name absolute refused", true, [](CorePrcs& p) { p.setbs(18, CoreStrg("/etc/passwd"), nullptr); }, 18,
       false, {}, "bank.xml"},
      {"invalid text keeps the stored one", true,
       [](CorePrcs& p) { p.setbs(556, CoreStrg(CoreStrg::Unbuilt{}), nullptr); }, 556, false, {}, "_x2"},
      {"resize suffix set", true, [](CorePrcs& p) { p.setbs(556, CoreStrg("_y"), nullptr); }, 556, false, {}, "_y"},
      {"aq folder", true, nullptr, 423, false, {}, "{C}aq/"},
      {"preset path folder empty", true, nullptr, 426, false, {}, ""},
      {"user preset path expanded, slashes", true, nullptr, 497, false, {}, "C:/Users/ann/p/mine.xml"},
      {"preset folder expanded", true, nullptr, 555, false, {}, "/home/ann/.config/talvon/ann"},
      {"group before any load", true, nullptr, 408, false, {}, "A"},
      {"group equal to the configuration's ignored", true,
       [](CorePrcs& p) {
         p.setbs(prcscode::txt::kElementGroup, CoreStrg(""), nullptr);
         p.setbs(408, CoreStrg("A"), nullptr);
       },
       408, false, {}, "A"},
      {"group set", true, [](CorePrcs& p) { p.setbs(408, CoreStrg("B"), nullptr); }, 408, false, {}, "B"},
      {"group set while booting ignored", false, [](CorePrcs& p) { p.setbs(408, CoreStrg("B"), nullptr); }, 408,
       false, {}, "A"},
      {"routing name without a routing", true, nullptr, 440, false, {}, "NULL"},
      {"data folder 344 twice, both slash forms", true,
       [](CorePrcs& p) {
         // Both texts name one folder, first with a backslash and then with slashes only; entry 0
         // must read back in the slash form although the backslash form was set first.
         p.setbs(344, CoreStrg("/z/alt\\d"), nullptr);
         p.setbs(344, CoreStrg("/z/alt/d"), nullptr);
       },
       343, true, {-1 + 1, 0}, "/z/alt/d"},
      {"data folder index -1", true, nullptr, 343, true, {-1, 0}, "0"},
      {"data folder removed", true,
       [](CorePrcs& p) {
         // Added with a slash and removed with a backslash, so the removal has to match across the
         // slash forms. Entry 0 then answers "0", as index -1 does.
         p.setbs(344, CoreStrg("/q"), nullptr);
         p.setbs(345, CoreStrg("\\q"), nullptr);
       },
       343, true, {0, 0}, "0"},
      {"log line out of range", true, nullptr, 221, true, {30000, 0}, ""},
      {"log line negative", true, nullptr, 221, true, {-1, 0}, ""},
      {"routing slot 24 out of range", true, nullptr, 276, true, {24, 0}, ""},
      {"routing slot FUN", true, nullptr, 276, true, {23, 0}, "NULL"},
      {"listing entry out of range", true, nullptr, 239, true, {0, 0}, ""},
      {"merge skin out of range", true, nullptr, 313, true, {-1, 0}, ""},
      {"byte size of the shared pool", true, nullptr, 257, false, {}, "0.0 B"},
  };
  // Each row has its own rig and instance, so a text set by one row cannot reach the next and rows
  // can be added or reordered freely.
  for (const PrcsTextTextRow& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    // Rows that stay in the boot phase get the boot keys too; what sets them apart is only that
    // rig.boot is not called.
    auto p = rig.build(1, rig.master(PrcsRig::bootkeys(kPrcsTextKeys)));
    ASSERT_FALSE(p->failed());
    // Booting has to come before the set-up, because the same set can act differently in the two
    // states: code 408 set to "B" reads back "B" once booted, but "A" while the boot is pending.
    if (r.booted) {
      ASSERT_TRUE(rig.boot(*p));
    }
    if (r.setup) r.setup(*p);
    // The call gets the address of a copy, so the constant row table cannot be changed through it.
    CoreCidx ix = r.ix;
    // Wrapping the result in std::string makes the comparison go by content; two plain character
    // pointers would be compared by address.
    EXPECT_EQ(std::string(p->getbs(r.code, r.indexed ? &ix : nullptr).text()), fill(r.want, *p));
  }
  // The injection belongs to no rig, so the fakes would otherwise still answer in tests that run
  // later in the same process.
  plat::UserDirs::inject(nullptr, nullptr);
}

}  // namespace

TEST(PrcsText, CaseTable) { runrowsPrcsText(); }

// Texts with numbers in them, such as "0.0 B" from code 257, must keep the decimal point even when
// the C locale functions write a comma.
TEST(PrcsText, CaseTableUnderDecimalComma) {
  // A null result means the locale is not installed and nothing was changed, so the skip needs no
  // restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  runrowsPrcsText();
  // The locale holds for the whole process; "C" is the one a program starts with.
  std::setlocale(LC_ALL, "C");
}

// A failed instance answers "0" to every text get, ignores every text set
// and runs no command.
TEST(PrcsText, FailedInstance) {
  PrcsRig rig;
  // The pool has to be in place before the init record is made and the instance is constructed
  // from it.
  rig.usepool(FailingPool::make());
  PrcsInit in = rig.init(2, rig.master(kPrcsTextKeys));
  // Armed only after the init record exists, so that the failure falls into the construction, and
  // reset straight after it so that the checks run under normal conditions.
  FailingPool::arm(40);
  CorePrcs p(std::move(in), rig.make());
  FailingPool::arm(-1);
  ASSERT_TRUE(p.failed());
  CoreCidx ix{0, 0};
  // Code 9999 is unknown and gives an empty text on a working instance; "0" here shows that the
  // failed state is answered before the code is looked at.
  for (int32_t c : {18, 101, 9999, 56, 116, 170, 224, 343}) EXPECT_EQ(std::string(p.getbs(c, &ix).text()), "0") << c;
  // Drops the calls logged during construction, so that an empty list at the end speaks for the
  // sets and commands below alone.
  rig.libs->calls.clear();
  p.setbs(494, CoreStrg("<SETUP/>"), &ix);
  p.setbs(559, CoreStrg("<SETUP/>"), &ix);
  p.setbs(556, CoreStrg("_z"), &ix);
  // LibraryCommands shows that these codes reach the libraries on a working instance, which gives
  // the empty call list its meaning.
  for (int32_t c : {242, 244, 320}) p.setbv(c, &ix);
  EXPECT_TRUE(rig.libs->calls.empty());
  // Read straight from the configuration, because getbs answers "0" on a failed instance whatever
  // is stored.
  EXPECT_STRNE(p.configuration().RESIZESUFFIX.text(), "_z");
}

// $USER is replaced once by "$USER$USER" and that text is not expanded again, while the later
// $HOME still is. The double slash comes from the slash in the input followed by the one that
// starts the home folder.
TEST(PrcsText, SelfReferencingUserNameEnds) {
  plat::UserDirs::inject(&selfName, &fakeRoaming);
  EXPECT_EQ(std::string(CorePrcs::expnd(CoreStrg("a$USER/$HOME")).text()), "a$USER$USER//home/ann/.config");
  plat::UserDirs::inject(nullptr, nullptr);
}

TEST(PrcsText, ListingMatchesFilesOnly) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(""));
  ASSERT_FALSE(p->failed());
  const std::string dir = rig.tmp.dir("list");
  // This folder's name fits the pattern "*.x" as well, so a count of 1 proves that folders are
  // left out.
  rig.tmp.dir("list/sub.x");
  // The unnamed stream is destroyed at the end of the statement, which closes the file before the
  // listing runs.
  std::ofstream(dir + "/a.x") << "1";
  // Folder and pattern have to be set before command 239, which builds the list from them. Code
  // 239 is also the text get that reads an entry by index.
  p->setbs(237, CoreStrg((dir + "/").c_str()), nullptr);
  p->setbs(238, CoreStrg("*.x"), nullptr);
  p->setbv(239, nullptr);
  EXPECT_EQ(p->listedcount(), 1);
  CoreCidx i0{0, 0};
  EXPECT_EQ(std::string(p->getbs(239, &i0).text()), "a.x");
  // Running the command again must replace the old list, not add to it: the count falls to 0 and
  // index 0 is then out of range, giving an empty text.
  std::remove((dir + "/a.x").c_str());
  p->setbv(239, nullptr);
  EXPECT_EQ(p->listedcount(), 0);
  EXPECT_EQ(std::string(p->getbs(239, &i0).text()), "");
}

namespace {

// Added to a command code to mark a row: 205 + 10000 = 10205 is sent as 205 with the other index.
// It must stay above every real code in the table, the largest being 9999.
constexpr int32_t kSub16 = 10000;
CoreCidx kIx3{3, 0};

}  // namespace

TEST(PrcsText, Commands) {
  // The loop runs each row in a fixed order: build, boot if asked, clear the log, prepare, send
  // the command, check.
  struct CmdRow {
    const char* label;
    // May be null when the command needs no preparation.
    std::function<void(CorePrcs&)> before;
    int32_t code;
    std::function<bool(CorePrcs&)> check;
    const char* keys = "";  // MASTER keys of the instance
    bool booted = true;     // false: the command comes while the boot is pending
  };
  const CmdRow rows[] = {
      {"222 empties the log", [](CorePrcs& p) { p.textlog()->add(CoreStrg("line")); }, 222,
       [](CorePrcs& p) { return p.textlog()->count() == 0; }},
      {"225 empties the posted-action document", [](CorePrcs& p) { p.messagestore()->put(CoreStrg("K"), CoreStrg("v")); },
       225, [](CorePrcs& p) { return std::string(p.messagestore()->get(CoreStrg("K")).text()) != "v"; }},
      {"479 takes the deferred chunk text", [](CorePrcs& p) { p.setck(CoreStrg("<STATE/>"), 8, 1); }, 479,
       [](CorePrcs& p) { return p.deferredchunk().size() == 0; }},
      {"479 twice hands the empty text", [](CorePrcs& p) { p.setbv(479, nullptr); }, 479,
       [](CorePrcs& p) { return p.deferredchunk().size() == 0; }},
      {"unknown command changes nothing", [](CorePrcs& p) { p.textlog()->add(CoreStrg("line")); }, 9999,
       [](CorePrcs& p) { return p.textlog()->count() == 1; }},
      {"533 recomputes the external latency",
       [](CorePrcs& p) {
         // A module instance reports 77 samples, then is unloaded: the
         // latency stands until it is recomputed.
         ASSERT_TRUE(latencyProgram(p, 77));
         // Proves the starting value, so that the 0 checked after the command is a real change. A
         // fatal assertion in here leaves only this lambda; the command and its check still run.
         ASSERT_EQ(p.externallatency(), 77);
         p.program()->externals[0]->unlod();
         ASSERT_EQ(p.externallatency(), 77);
       },
       533, [](CorePrcs& p) { return p.externallatency() == 0 && p.extdelaylimit() == -1; }},
      {"584 recomputes the external latency with the modules reset",
       [](CorePrcs& p) {
         // A module instance reports 77 samples, then is unloaded: the
         // latency stands until it is recomputed.
         ASSERT_TRUE(latencyProgram(p, 77));
         ASSERT_EQ(p.externallatency(), 77);
         p.program()->externals[0]->unlod();
         ASSERT_EQ(p.externallatency(), 77);
       },
       584, [](CorePrcs& p) { return p.externallatency() == 0 && p.extdelaylimit() == -1; }},
      {"285 restarts the mix countdown", nullptr, 285, [](CorePrcs& p) { return p.mixstepsleft() == 7; },
       "<MIXRATECYCLES>7</MIXRATECYCLES>"},
      {"205 exchanges PRMs 2 and 5", nullptr, 205,
       [](CorePrcs& p) { return p.program()->prms[2]->name == CoreStrg("PRM6") && p.program()->prms[5]->name == CoreStrg("PRM3"); }},
      {"205 with PRM 16 does nothing", nullptr, 205 + kSub16,
       [](CorePrcs& p) { return p.program()->prms[2]->name == CoreStrg("PRM3"); }},
      {"195 evaluates its PRM", [](CorePrcs& p) { prmmark(p, 3); }, 195,
       [](CorePrcs& p) { return p.program()->prms[3]->slot->value.load() != 42.0; }},
      {"195 while boot is pending does nothing", [](CorePrcs& p) { prmmark(p, 3); }, 195,
       [](CorePrcs& p) { return p.program()->prms[3]->slot->value.load() == 42.0; }, "", false},
      {"403 while boot is pending does nothing", [](CorePrcs& p) { prmmark(p, 3); }, 403,
       [](CorePrcs& p) { return p.program()->prms[3]->slot->value.load() == 42.0; }, "", false},
      {"403 evaluates every PRM", [](CorePrcs& p) { prmmark(p, 3); }, 403,
       [](CorePrcs& p) { return p.program()->prms[3]->slot->value.load() != 42.0; }},
      // The attack source as text 116 answers it once booted (a pending
      // boot answers every text get empty).
      {"121 runs while boot is pending",
       [](CorePrcs& p) { p.program()->evfs.at(3)->stored(0) = CoreStrg("0.25"); }, 121,
       [](CorePrcs& p) {
         // The handle is tested before it is followed. Ten decimals where "0.25" was stored show
         // that the text was evaluated to a number and not just copied.
         const CoreHndl<CoreMvar>& v = p.program()->evfs.at(3)->timevar(0);
         return v.valid() && v->text_().text() == std::string("0.2500000000");
       },
       "", false},
  };
  for (const CmdRow& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    // Unlike in the case table, a row that is not booted gets its bare keys, without the boot keys
    // around them.
    auto p = rig.build(1, rig.master(r.booted ? PrcsRig::bootkeys(r.keys) : std::string(r.keys)));
    ASSERT_FALSE(p->failed());
    // The rows and the loop follow both handles without testing them again.
    ASSERT_TRUE(p->textlog().valid() && p->messagestore().valid());
    if (r.booted) {
      ASSERT_TRUE(rig.boot(*p));
    }
    // Confirms the boot state the row relies on; a row for a pending boot would prove nothing on
    // an instance that had already booted.
    ASSERT_EQ(p->booting(), !r.booted);
    // Removes lines left by the build and boot. It has to come before the row's preparation, whose
    // own line must survive: the row for code 9999 expects a count of exactly 1.
    p->textlog()->clear();
    if (r.before) r.before(*p);
    // Codes past kSub16 carry PRM 16 as the sub-index; the others 3 and 5.
    CoreCidx ix = r.code > kSub16 ? CoreCidx{2, 16} : r.code == 205 ? CoreCidx{2, 5} : kIx3;
    // The remainder takes the mark off again: 10205 becomes 205, and 9999 stays as it is.
    p->setbv(r.code % kSub16, &ix);
    EXPECT_TRUE(r.check(*p));
  }
}

// The property document is found by the program's file name alone: /some/where/song.prg leads to
// prop/song.XML in the data folder, and index 2 picks the key SKIN2. When the document, the key or
// the program is absent, SKINBODYNAME is the answer.
TEST(PrcsText, SkinBodyFromTheProgramsPropertyDocument) {
  PrcsRig rig;
  rig.tmp.dir("data/prop");
  // The spaces around the name are there for the trimming check.
  std::ofstream(rig.datadir + "prop/song.XML") << "<PROPERTY><SKIN2>  body2.xml </SKIN2></PROPERTY>";
  rig.libs->files[0] = "/some/where/song.prg";
  // No bare.XML is written, so this slot has a program but no property document.
  rig.libs->files[1] = "/some/where/bare.prg";
  auto p = rig.build(1, rig.master(PrcsRig::bootkeys("<PROPERTYSUBPATH>prop/</PROPERTYSUBPATH><SKINBODYNAME>def.xml</SKINBODYNAME>")));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  struct Row {
    const char* label;
    int32_t slot, n;
    const char* want;
  } rows[] = {{"key present, trimmed", 0, 2, "body2.xml"},
              {"key absent", 0, 3, "def.xml"},
              {"no property document", 1, 2, "def.xml"},
              {"empty slot", 2, 2, "def.xml"}};
  // These rows share one instance, so each selects its own slot before it reads.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    p->setbi(prcscode::int_::kSlot, r.slot, nullptr);
    CoreCidx ix{r.n, 0};
    EXPECT_EQ(std::string(p->getbs(267, &ix).text()), r.want);
  }
}

// Library commands: the filter stack and the tree rebuild of the program
// library, the memory-preset rebuild with the configured menu type.
TEST(PrcsText, LibraryCommands) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<PRESETSMENUTYPE>2</PRESETSMENUTYPE><PRESETSUBPATH>presets/</PRESETSUBPATH>"));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(p->presetlibrary().valid());
  ASSERT_TRUE(p->proglibrary().valid());
  // Building the instance may already have logged library calls; only those of the commands are to
  // be compared.
  rig.libs->calls.clear();
  for (int32_t c : {242, 243, 244}) p->setbv(c, nullptr);
  const std::vector<std::string> lib = rig.libs->calls;
  // Splits the log, so that each of the two lists holds the calls of one library.
  rig.libs->calls.clear();
  p->setbv(320, nullptr);
  const std::vector<std::string> presets = rig.libs->calls;
  // Cuts the part before the first space, which names the library called, so that the calls can be
  // compared without it. An entry without a space stays whole, since npos + 1 wraps to 0.
  auto tail = [](std::vector<std::string> v) {
    for (std::string& c : v) c = c.substr(c.find(' ') + 1);
    return v;
  };
  EXPECT_EQ(tail(lib), (std::vector<std::string>{"fpush", "fpop", "trbld 0 0", "trsrt"}));
  // The 2 is the PRESETSMENUTYPE from the keys; the rebuild of the program library above has 0 in
  // that place.
  EXPECT_EQ(tail(presets), (std::vector<std::string>{"trbld 1 2", "trsrt"}));
  // The comparisons above do not stop the test, so this keeps the next line from indexing an empty
  // list.
  ASSERT_FALSE(lib.empty() || presets.empty());
  // Compares the parts that tail cut off: the two groups of commands must reach different library
  // objects.
  EXPECT_NE(lib[0].substr(0, lib[0].find(' ')), presets[0].substr(0, presets[0].find(' '))) << "two libraries";
}

// Command 79 saves the configuration in the form it was read in.
TEST(PrcsText, SaveConfigurationKeepsItsForm) {
  PrcsRig rig;
  // The file has to exist before the build, which reads its configuration from it.
  const std::string file =
      rig.tmp.put("cfg/TALVON2.XML", R"({"MASTER": {"DATAPATH": ")" + rig.datadir + R"(", "VENDOR": "Old"}})");
  auto p = rig.build(1, "0");
  ASSERT_FALSE(p->failed());
  // Without this the search for "<" below would say nothing about keeping the form.
  ASSERT_TRUE(p->configuration().doc->jsonmode());
  p->setbv(79, nullptr);
  const std::string text = TempDir::read(file);
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  // An empty file would also contain no "<"; finding the vendor value shows that the content was
  // written.
  EXPECT_NE(text.find("Old"), std::string::npos) << text;
}
