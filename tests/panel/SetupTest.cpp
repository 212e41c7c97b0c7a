// Set-up stores over documents the tests write (XML and JSON): the sorted
// entry list with duplicates, neighbours, applying with and without force,
// group composition, the persistent selection, images from a folder and
// from a container into the skin's image store, and names that would leave
// the set-up folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/panel/CoreSetp.h"
#include "engine/skin/CoreSkin.h"
#include "tests/support/PlainContainer.h"
#include "tests/support/TempDir.h"

namespace {

// spEntry: one set-up entry element.
std::string spEntry(const std::string& tag, const std::string& name, const std::string& original,
                    const std::string& more = "") {
  std::string s = "<" + tag + "><FILENAME>" + name + "</FILENAME>";
  if (!original.empty()) s += "<ORIGINALFILENAME>" + original + "</ORIGINALFILENAME>";
  return s + more + "</" + tag + ">";
}

std::string spDoc(const std::string& entries) { return "<SETUP>" + entries + "</SETUP>"; }

// SpRig: a set-up folder and a default skin whose image store receives
// applied images.
struct SpRig {
  TempDir dir;
  CoreHndl<CoreSkin> skin{new CoreSkin(SkinArgs{})};

  std::string folder() const { return dir.path() + "/setups/"; }
  void doc(const std::string& file, const std::string& text) const { dir.put("setups/" + file, text); }
  SetpArgs args(const std::string& root = "amp") const {
    SetpArgs a;
    a.folder = CoreStrg(folder().c_str());
    a.root = CoreStrg(root.c_str());
    a.skin = skin;
    a.images = CoreStrg("IMG");
    return a;
  }
  std::vector<std::string> names(CoreSetp& s) const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.count(); ++i) out.emplace_back(s.mnutx(i).text());
    return out;
  }
};

TEST(CoreSetpRead, SortedEntriesFromXmlAndJsonDocumentsOfTheAddOn) {
  SpRig r;
  r.doc("amp_1.xml", spDoc(spEntry("A", "Dark", "d1", "<DEFAULTVALUE>1</DEFAULTVALUE><LOAD>1</LOAD>") +
                           spEntry("B", "Bright", "b1") + spEntry("C", "0", "skipped") +
                           "<D><ORIGINALFILENAME>nameless</ORIGINALFILENAME></D>"));
  r.doc("amp_2.json",
        R"({"SETUP": {"A": {"FILENAME": "Dark", "ORIGINALFILENAME": "d2", "DEFAULTVALUE": "2", "LOAD": "1"},)"
        R"( "B": {"FILENAME": "Warm", "TYPE": "1.9", "MIX": "3", "ROUTING": "2"}}})");
  r.doc("amp_3.xml", "<NOSETUP>" + spEntry("A", "Lost", "x") + "</NOSETUP>");
  r.doc("amp_4.xml", "</A></B>");
  r.doc("other.xml", spDoc(spEntry("A", "Foreign", "f")));
  SetpArgs a = r.args();
  a.direct = true;
  CoreSetp s(a);
  // Duplicates are kept; documents without SETUP, malformed ones and other
  // add-ons' documents give nothing.
  EXPECT_EQ(r.names(s), (std::vector<std::string>{"Bright", "Dark", "Dark", "Warm"}));
  EXPECT_EQ(std::string(s.current().text()), "NULL");
  // The first LOAD entry read gives the original; a direct store has no
  // autoload name.
  EXPECT_EQ(std::string(s.original().text()), "d1");
  EXPECT_EQ(std::string(s.autoload().text()), "");
  // A lookup by name finds the entry read last.
  const CoreSetn* e = nullptr;
  EXPECT_EQ(std::string(s.apply(CoreStrg("Dark"), &e, false).text()), "d2");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->dflt, 2.0);
  const CoreSetn w = s.entry(3);
  EXPECT_EQ(w.type, 1);
  EXPECT_EQ(w.mix, 3);
  EXPECT_EQ(w.routing, 2);
  EXPECT_EQ(std::string(w.original.text()), "0");
  // Neighbours wrap around.
  EXPECT_EQ(std::string(w.next.text()), "Bright");
  EXPECT_EQ(std::string(s.entry(0).previous.text()), "Warm");
  EXPECT_EQ(std::string(s.mnutx(4).text()), "");
  EXPECT_EQ(std::string(s.mnutx(-1).text()), "");
}

TEST(CoreSetpRead, LoadEntriesInTwoDocuments) {
  SpRig r;
  r.doc("amp_1.xml", spDoc(spEntry("A", "One", "o1", "<LOAD>1</LOAD>") + spEntry("B", "Off", "x", "<LOAD>0</LOAD>")));
  r.doc("amp_2.xml", spDoc(spEntry("A", "Two", "o2", "<LOAD>2.5</LOAD>")));
  CoreSetp s(r.args());
  EXPECT_EQ(std::string(s.autoload().text()), "Two");
  EXPECT_EQ(std::string(s.original().text()), "o1");
}

TEST(CoreSetpFind, NeighboursOfTheSelection) {
  SpRig r;
  r.doc("amp.xml", spDoc(spEntry("A", "a", "1") + spEntry("B", "b", "2") + spEntry("C", "c", "3")));
  SetpArgs a = r.args();
  a.direct = true;
  CoreSetp s(a);
  struct Case {
    const char* current;
    bool next;
    const char* want;
  } cases[] = {{nullptr, true, "b"}, {nullptr, false, "c"}, {"c", true, "a"}, {"a", false, "c"}, {"nothing", true, "0"}};
  for (const Case& c : cases) {
    if (c.current != nullptr) s.apply(CoreStrg(c.current), nullptr, true);
    EXPECT_EQ(std::string(s.findn(c.next).text()), c.want) << (c.current ? c.current : "none");
  }
  SpRig one;
  one.doc("amp.xml", spDoc(spEntry("A", "solo", "1")));
  CoreSetp o(one.args());
  EXPECT_EQ(std::string(o.findn(true).text()), "solo");
  EXPECT_EQ(std::string(o.findn(false).text()), "solo");
  SpRig none;
  CoreSetp z(none.args());
  EXPECT_EQ(std::string(z.findn(true).text()), "0");
}

TEST(CoreSetpApply, PersistentSelectionForceAndUnknownNames) {
  SpRig r;
  r.doc("amp.xml", spDoc(spEntry("A", "Dark", "d", "<RESIZEVALUE>0.5</RESIZEVALUE>") +
                         spEntry("B", "Bright", "b", "<RESIZEVALUE>2</RESIZEVALUE>")));
  const std::string pfile = r.dir / "persist.xml";
  SetpArgs a = r.args();
  a.persist = CoreStrg(pfile.c_str());
  a.resize = true;
  a.resizevalue = 9.0;
  a.resizeoriginal = CoreStrg("before");
  {
    CoreSetp s(a);
    EXPECT_EQ(std::string(s.rdpst().text()), "NULL");
    EXPECT_EQ(std::string(s.resizeoriginal().text()), "before");
    EXPECT_EQ(s.resizevalue(), 9.0);
    EXPECT_EQ(std::string(s.apply(CoreStrg("Bright"), nullptr, true).text()), "b");
    EXPECT_EQ(std::string(s.rdpst().text()), "Bright");
    // The selected name again, forced: nothing is applied or written.
    std::remove(pfile.c_str());
    EXPECT_EQ(std::string(s.apply(CoreStrg("Bright"), nullptr, true).text()), "");
    EXPECT_FALSE(TempDir::exists(pfile));
    // Without force it is applied again.
    EXPECT_EQ(std::string(s.apply(CoreStrg("Bright"), nullptr, false).text()), "b");
    EXPECT_EQ(std::string(s.rdpst().text()), "Bright");
    // An unknown name is remembered and gives "0".
    EXPECT_EQ(std::string(s.apply(CoreStrg("Gone"), nullptr, true).text()), "0");
    EXPECT_EQ(std::string(s.current().text()), "Gone");
    s.apply(CoreStrg("Bright"), nullptr, true);
  }
  // A new store restores the selection into the resize values only.
  CoreSetp again(a);
  EXPECT_EQ(std::string(again.current().text()), "NULL");
  EXPECT_EQ(std::string(again.resizeoriginal().text()), "b");
  EXPECT_EQ(again.resizevalue(), 2.0);
  // Persistent path "0": nothing read or written.
  SetpArgs n = r.args();
  CoreSetp s0(n);
  s0.apply(CoreStrg("Dark"), nullptr, true);
  EXPECT_EQ(std::string(s0.rdpst().text()), "NULL");
  // A broken persistent file is no selection.
  r.dir.put("broken.xml", "</X></Y>");
  SetpArgs b = r.args();
  b.persist = CoreStrg((r.dir / "broken.xml").c_str());
  EXPECT_EQ(std::string(CoreSetp(b).rdpst().text()), "NULL");
}

TEST(CoreSetpApply, EntryWithoutOriginalKeepsTheCurrentOriginal) {
  SpRig r;
  r.doc("amp.xml", spDoc(spEntry("A", "Plain", "") + spEntry("B", "Full", "full")));
  r.dir.put("setups/0/IMG/ZERO.PNG", "z");
  CoreSetp s(r.args());
  EXPECT_EQ(std::string(s.apply(CoreStrg("Full"), nullptr, false).text()), "full");
  EXPECT_EQ(std::string(s.apply(CoreStrg("Plain"), nullptr, false).text()), "0");
  EXPECT_EQ(std::string(s.original().text()), "full");
  // The images below the folder "0" were looked for.
  EXPECT_TRUE(r.skin->registry()->bmfind(CoreStrg("ZERO.PNG")).valid());
}

TEST(CoreSetpApply, GroupComposesTheOriginalsAlongTheChain) {
  SpRig r;
  r.doc("g1.xml", spDoc(spEntry("A", "A", "a")));
  r.doc("g2.xml", spDoc(spEntry("A", "B", "b") + spEntry("B", "X", "x")));
  r.doc("g3.xml", spDoc(spEntry("A", "C", "c")));
  r.dir.put("setups/axc/IMG/LAMP.PNG", "lamp");
  CoreSetp s1(r.args("g1")), s2(r.args("g2")), s3(r.args("g3"));
  s1.link(&s1, &s2);
  s2.link(&s1, &s3);
  s3.link(&s1, nullptr);
  s1.apply(CoreStrg("A"), nullptr, false);
  s2.apply(CoreStrg("B"), nullptr, false);
  s3.apply(CoreStrg("C"), nullptr, false);
  EXPECT_EQ(std::string(s2.apply(CoreStrg("X"), nullptr, false).text()), "axc");
  EXPECT_EQ(std::string(s2.original().text()), "x");
  // The images of the composed set-up carry the composed name.
  CoreHndl<CoreSkbe> img = r.skin->registry()->bmfind(CoreStrg("LAMP.PNG"));
  ASSERT_TRUE(img.valid());
  EXPECT_EQ(std::string(img->source.text()), "axc");
}

TEST(CoreSetpImages, FromAFolderAndFromAContainerIntoTheSkin) {
  SpRig r;
  r.doc("amp.xml", spDoc(spEntry("A", "Disk", "disk") + spEntry("B", "Packed", "packed")));
  r.dir.put("setups/disk/IMG/KNOB.PNG", "knob-bytes");
  r.dir.put("setups/disk/IMG/README.TXT", "not an image");
  CoreSetp s(r.args());
  EXPECT_EQ(std::string(s.apply(CoreStrg("Disk"), nullptr, false).text()), "disk");
  CoreHndl<CoreSkbe> k = r.skin->registry()->bmfind(CoreStrg("knob.png"));
  ASSERT_TRUE(k.valid());
  EXPECT_EQ(std::string(k->source.text()), "Disk");
  EXPECT_FALSE(r.skin->registry()->bmfind(CoreStrg("README.TXT")).valid());
  EXPECT_TRUE(r.skin->registry()->bmchg());

  SetpArgs a = r.args();
  a.images = CoreStrg("IMG.T2S");
  r.dir.put("setups/packed/IMG.T2S", plaincntr({{"SLIDER.PNG", "slider-bytes"}, {"NOTES.TXT", "x"}}));
  CoreSetp c(a);
  c.apply(CoreStrg("Packed"), nullptr, false);
  CoreHndl<CoreSkbe> p = r.skin->registry()->bmfind(CoreStrg("SLIDER.PNG"));
  ASSERT_TRUE(p.valid());
  EXPECT_EQ(std::string(p->source.text()), "Packed");
  EXPECT_FALSE(r.skin->registry()->bmfind(CoreStrg("NOTES.TXT")).valid());
}

TEST(CoreSetpImages, NamesThatWouldLeaveTheFolderReadNothing) {
  SpRig r;
  // Images a traversing name would reach, beside and above the folder.
  r.dir.put("outside/IMG/EVIL.PNG", "evil");
  r.dir.put("setups/ok/IMG/EVIL.PNG", "fine");
  const std::string abs = r.dir / "outside";
  r.doc("amp.xml", spDoc(spEntry("A", "Up", "../outside") + spEntry("B", "Abs", abs) +
                         spEntry("C", "Drive", "C:outside") + spEntry("D", "Ok", "ok")));
  CoreSetp s(r.args());
  for (const char* n : {"Up", "Abs", "Drive"}) {
    SCOPED_TRACE(n);
    s.apply(CoreStrg(n), nullptr, false);
    EXPECT_EQ(r.skin->registry()->bmcount(), 0);
  }
  // An images name that climbs out reads nothing either.
  SetpArgs a = r.args();
  a.images = CoreStrg("../../outside/IMG");
  CoreSetp up(a);
  up.apply(CoreStrg("Ok"), nullptr, false);
  EXPECT_EQ(r.skin->registry()->bmcount(), 0);
  s.apply(CoreStrg("Ok"), nullptr, false);
  EXPECT_EQ(r.skin->registry()->bmcount(), 1);
}

}  // namespace
