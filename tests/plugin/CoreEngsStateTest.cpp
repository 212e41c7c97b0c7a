// The state document of all instances: what it holds for one and three
// instances (golden files), how a restore hands each instance its part, the
// META and POPUPMENU texts, round trips in both call modes, and a read
// after any part of the document changed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugin/StateRig.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"

namespace {

// The document tests share these texts, and the golden files are compared with documents built
// from them, so an edit here changes what those files must hold. kFirst carries a PROGRAM section
// besides its selection, kSecond a selection alone, and kHost a KAVROPLUGIN section without an
// inception.
const std::string kFirst = "<SETUP><SELECTEDPROGRAM>4</SELECTEDPROGRAM><PROGRAM><NAME>Room</NAME></PROGRAM></SETUP>";
const std::string kSecond = "<SETUP><SELECTEDPROGRAM>5</SELECTEDPROGRAM></SETUP>";
const std::string kHost = "<SETUP><KAVROPLUGIN><NAME>Duo</NAME><KAVROFILE>Duo.xml</KAVROFILE></KAVROPLUGIN></SETUP>";

// Fills two kinds of engine text that the state document carries beside the instances' states. The
// META index counts from 0 while the keys and metaOf count from 1: index 0 is read back as META 1
// and index 4 as META 5. POPUPMENU numbers are not shifted, so index 7 is read back as 7.
void texts(CoreEngn& eng) {
  CoreCidx m0{0, -1}, m2{2, -1}, m4{4, -1}, p0{0, -1}, p7{7, -1};
  eng.setbs(430, CoreStrg("Song A"), &m0, -1);
  eng.setbs(430, CoreStrg("0"), &m2, -1);  // "0" is no text: not written
  eng.setbs(430, CoreStrg("Last"), &m4, -1);
  eng.setbs(496, CoreStrg("Menu zero"), &p0, -1);
  eng.setbs(496, CoreStrg("Seven"), &p7, -1);
}

// Takes the number as the key writes it, counted from 1. Returning a std::string makes the
// comparisons below go by content, not by pointer.
std::string metaOf(CoreEngn& eng, int32_t k) { return eng.meta(k).text(); }
std::string popupOf(CoreEngn& eng, int32_t k) { return eng.popup(k).text(); }

}  // namespace

TEST(CoreEngsState, DocumentGoldens) {
  struct Case {
    const char* label;
    std::vector<std::string> states;
    bool host;
    // Passed on to the state read: 0 writes the POPUPMENU texts, 1 leaves them out.
    int32_t popup;
    const char* file;
  };
  // Each set of instances appears twice, differing just in the popup argument, so a pair of golden
  // files shows what that argument alone takes away.
  const std::vector<Case> cases = {
      {"one instance, with popups", {kFirst}, false, 0, "state1_popup0.xml"},
      {"one instance, without popups", {kFirst}, false, 1, "state1_popup1.xml"},
      {"three instances with a plug-in host, with popups", {kFirst, kSecond, kHost}, true, 0, "state3_popup0.xml"},
      {"three instances with a plug-in host, without popups", {kFirst, kSecond, kHost}, true, 1,
       "state3_popup1.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StateRig rig(keepFakes(c.states), c.host);
    texts(*rig.eng);
    // The document itself has no closing line break; one is added here to match the golden file.
    // This must stay the rig's single state read, because the count below expects exactly one
    // getck for each instance.
    golden(TALVON_PLUGIN_GOLDEN_DIR, c.file, rig.state(c.popup) + "\n");
    // Every instance was asked with the option byte.
    for (auto& f : rig.fakes) EXPECT_EQ(f->count("getck"), 1u);
  }
}

TEST(CoreEngsState, WhatTheDocumentHolds) {
  struct Case {
    const char* label;
    std::vector<std::string> states;
    // Compared byte for byte, including the blanks the document writer puts around a value: 5 is
    // given as <SELECTEDPROGRAM>5 and comes out with a blank on either side.
    std::string want;  // the whole document
  };
  // MULTI holds the number of instances, and the second instance's state sits under SETUP2. The
  // first instance's text is the base of the document, which is why NOCHUNK there drops kSecond
  // entirely, while NOCHUNK in second place just fills its own key.
  const std::vector<Case> cases = {
      {"first instance NOCHUNK makes the whole state NOCHUNK", {"NOCHUNK", kSecond}, "NOCHUNK"},
      {"SETUP made when the first document has none", {"<OTHER>1</OTHER>"},
       "<OTHER> 1 </OTHER><SETUP><MULTI> 1 </MULTI></SETUP>"},
      {"a plain text of another instance stays a value", {kSecond, "NOCHUNK"},
       "<SETUP><SELECTEDPROGRAM> 5 </SELECTEDPROGRAM><MULTI> 2 </MULTI><SETUP2> NOCHUNK </SETUP2></SETUP>"},
      {"malformed state of another instance is kept as NOCHUNK", {kSecond, "<A>1</A></B></C>"},
       "<SETUP><SELECTEDPROGRAM> 5 </SELECTEDPROGRAM><MULTI> 2 </MULTI><SETUP2> NOCHUNK </SETUP2></SETUP>"},
      {"no KAVROPLUGIN without a plug-in host", {kSecond, kSecond},
       "<SETUP><SELECTEDPROGRAM> 5 </SELECTEDPROGRAM><MULTI> 2 </MULTI><SETUP2><SETUP><SELECTEDPROGRAM> 5 "
       "</SELECTEDPROGRAM></SETUP></SETUP2></SETUP>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StateRig rig(keepFakes(c.states), false);
    EXPECT_EQ(rig.state(), c.want);
    // The pointer form hands out the same text, kept by the engine.
    const uint8_t* p = nullptr;
    const int32_t n = rig.eng->getck(&p, false);
    // Has to stop the test on null, since the next line reads through the pointer up to its NUL.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p)), c.want);
    // The returned length counts the closing NUL: NOCHUNK has 7 characters and gives 8.
    EXPECT_EQ(n, static_cast<int32_t>(c.want.size()) + 1);
  }
}

// Instance 0 receives the input text unchanged with the caller's length, and the further instances
// receive what stands under their SETUP2 and SETUP3 keys. The recorded setck calls show both the
// text and the length handed over.
TEST(CoreEngsState, RestoreHandsEachInstanceItsPart) {
  const std::string two = "<SETUP><MULTI>2</MULTI><SETUP2><SETUP><A>2</A></SETUP></SETUP2></SETUP>";
  // Differs from the text above only in MULTI. With 2, the third instance lies beyond the saved
  // set and gets an empty state; with 3 it belongs to the set but its key is absent, so it gets
  // NOCHUNK.
  const std::string gap = "<SETUP><MULTI>3</MULTI><SETUP2><SETUP><A>2</A></SETUP></SETUP2></SETUP>";
  const std::string full =
      "<SETUP><MULTI>3</MULTI><SETUP2><SETUP><A>2</A></SETUP></SETUP2><SETUP3> NOCHUNK </SETUP3></SETUP>";
  // The two stray closing tags make the text malformed, although the MULTI in front of them reads
  // well. No part is then taken from it for the further instances.
  const std::string bad = "<SETUP><MULTI>3</MULTI></SETUP></X></Y>";
  const std::string nosetup = "<OTHER><MULTI>3</MULTI></OTHER>";
  // A JSON state of another instance, kept as a value with its markup
  // characters as entities.
  const std::string plain = "<SETUP><MULTI>2</MULTI><SETUP2>{&quot;A&quot;:&quot;R&amp;B&quot;}</SETUP2></SETUP>";
  // What one instance should be handed: the text and the length argument of its setck call.
  struct Given {
    std::string text;
    int32_t length;
  };
  struct Case {
    const char* label;
    std::string in;
    int32_t length;  // -1: the text's size
    Given want[3];   // a length of -1: the input's
  };
  // Lengths of parts are counted without a NUL and after rewriting: <A>2</A> gains two blanks,
  // which makes the SETUP text 25 characters. The plain JSON state is 11 characters once its
  // entities are decoded. The blanks around NOCHUNK in SETUP3 are dropped, leaving 7.
  const std::vector<Case> cases = {
      {"MULTI 2 into 3 instances", two, -1, {{two, -1}, {"<SETUP><A> 2 </A></SETUP>", 25}, {"", 0}}},
      {"a missing SETUP3 gives NOCHUNK", gap, -1, {{gap, -1}, {"<SETUP><A> 2 </A></SETUP>", 25}, {"NOCHUNK", 7}}},
      {"every key present", full, -1, {{full, -1}, {"<SETUP><A> 2 </A></SETUP>", 25}, {"NOCHUNK", 7}}},
      {"NOCHUNK as input", "NOCHUNK", -1, {{"NOCHUNK", 7}, {"NOCHUNK", 7}, {"NOCHUNK", 7}}},
      {"NOCHUNK with its NUL", "NOCHUNK", 8, {{"NOCHUNK", 8}, {"NOCHUNK", 7}, {"NOCHUNK", 7}}},
      {"an empty text", "", -1, {{"", 0}, {"NOCHUNK", 7}, {"NOCHUNK", 7}}},
      {"malformed text raw to instance 0", bad, -1, {{bad, -1}, {"", 0}, {"", 0}}},
      {"a document without SETUP", nosetup, -1, {{nosetup, -1}, {"", 0}, {"", 0}}},
      {"a plain state is handed over as it reads", plain, -1, {{plain, -1}, {R"({"A":"R&B"})", 11}, {"", 0}}},
  };
  for (int16_t mode : {int16_t{0}, int16_t{2}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (mode == 0 ? ", broadcast" : ", serial"));
      StateRig rig(keepFakes({"", "", ""}), false, mode);
      // A case gives its own length only where it differs from the text's size: 8 for NOCHUNK
      // counts the NUL as well. The same resolved value is what instance 0 must see below.
      const int32_t length = c.length < 0 ? static_cast<int32_t>(c.in.size()) : c.length;
      rig.restore(c.in, length);
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        std::vector<InstanceFake::Call> got;
        for (const auto& call : rig.fakes[static_cast<std::size_t>(i)]->calls())
          if (call.sw == "setck") got.push_back(call);
        // Broadcast: an empty state is posted as a job of length 0, which
        // calls nothing; one after another, the instance gets the empty call.
        if (mode == 0 && c.want[i].length == 0) {
          EXPECT_TRUE(got.empty());
          // The setbv 283 call is due once for each instance even when its state was empty and no
          // setck came.
          EXPECT_EQ(rig.fakes[static_cast<std::size_t>(i)]->count("setbv", 283), 1u);
          continue;
        }
        // Exactly one call is required before got[0] is read; a second one would mean a state
        // handed over twice.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, c.want[i].text);
        EXPECT_EQ(got[0].value, c.want[i].length < 0 ? length : c.want[i].length);
        EXPECT_EQ(rig.fakes[static_cast<std::size_t>(i)]->count("setbv", 283), 1u);
      }
    }
  }
}

// Starts from known META and POPUPMENU texts and restores over them. The two kinds differ when
// their keys are absent: META texts fall back to "0", POPUPMENU texts stay.
TEST(CoreEngsState, MetaAndPopupTexts) {
  struct Case {
    const char* label;
    std::string in;
    const char* meta1;
    const char* meta4;
    const char* popup3;
    const char* popup0;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"no META keys reset them, no POPUPMENU keys keep them", "<SETUP><MULTI>1</MULTI></SETUP>", "0", "0", "old",
       "zero", false},
      {"META taken, a new POPUPMENU text flags the change",
       "<SETUP><META4>Take</META4><POPUPMENU3>new</POPUPMENU3></SETUP>", "0", "Take", "new", "zero", true},
      {"the same POPUPMENU text changes nothing", "<SETUP><POPUPMENU3>old</POPUPMENU3></SETUP>", "0", "0", "old",
       "zero", false},
      {"NOCHUNK keeps everything", "NOCHUNK", "Song", "Four", "old", "zero", false},
      {"a malformed text keeps everything", "<SETUP><META1>x</META1></SETUP></Z>", "Song", "Four", "old", "zero",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StateRig rig(keepFakes({""}), false);
    // Indexes 0 and 3 set META 1 and META 4, the numbers checked below; the popup indexes 0 and 3
    // are checked under the same numbers.
    CoreCidx m0{0, -1}, m3{3, -1}, p0{0, -1}, p3{3, -1};
    rig.eng->setbs(430, CoreStrg("Song"), &m0, -1);
    rig.eng->setbs(430, CoreStrg("Four"), &m3, -1);
    rig.eng->setbs(496, CoreStrg("zero"), &p0, -1);
    rig.eng->setbs(496, CoreStrg("old"), &p3, -1);
    // The setbs 496 calls above raised the change flag themselves. Without this read it would
    // still be up after the restore, and the cases expecting false would fail.
    EXPECT_TRUE(rig.eng->getbb(496, nullptr, -1));  // read and cleared
    rig.restore(c.in);
    EXPECT_EQ(metaOf(*rig.eng, 1), c.meta1);
    EXPECT_EQ(metaOf(*rig.eng, 4), c.meta4);
    EXPECT_EQ(popupOf(*rig.eng, 3), c.popup3);
    EXPECT_EQ(popupOf(*rig.eng, 0), c.popup0);
    EXPECT_EQ(rig.eng->popchanged(), c.changed);
  }
}

TEST(CoreEngsState, RoundTripGivesEveryInstanceItsState) {
  const std::vector<std::string> states = {kFirst, kSecond, "<SETUP><SELECTEDPROGRAM>9</SELECTEDPROGRAM></SETUP>"};
  for (int16_t mode : {int16_t{0}, int16_t{2}}) {
    SCOPED_TRACE(mode == 0 ? "broadcast" : "serial");
    StateRig from(keepFakes(states), false, mode);
    texts(*from.eng);
    const std::string saved = from.state();
    // The target starts with empty states and no texts, so whatever is found in it below came from
    // the saved document.
    StateRig to(keepFakes({"", "", ""}), false, mode);
    to.restore(saved);
    auto* first = static_cast<KeepFake*>(to.fakes[0].get());
    // The first instance reads its own keys out of the whole document.
    EXPECT_EQ(first->state(), saved);
    // The further instances were given their part as rewritten by the document, so the expected
    // text goes through norm before the comparison.
    for (std::size_t i = 1; i < 3; ++i)
      EXPECT_EQ(static_cast<KeepFake*>(to.fakes[i].get())->state(), norm(states[i])) << "instance " << i;
    EXPECT_EQ(metaOf(*to.eng, 1), "Song A");
    EXPECT_EQ(metaOf(*to.eng, 5), "Last");
    EXPECT_EQ(popupOf(*to.eng, 7), "Seven");
  }
}

// Carries the state as raw bytes with an explicit length, the byte-vector getck feeding the
// byte-pointer setck, instead of the text calls the rig uses.
TEST(CoreEngsState, HostChunkRoundTripThroughTheTypedCalls) {
  StateRig from(keepFakes({kFirst, kSecond}), false);
  std::vector<uint8_t> bytes;
  const int32_t n = from.eng->getck(bytes, false);
  ASSERT_GT(n, 0);
  StateRig to(keepFakes({"", ""}), false);
  to.eng->setck(bytes.data(), n, false);
  EXPECT_EQ(static_cast<KeepFake*>(to.fakes[0].get())->state(), from.state());
  EXPECT_EQ(static_cast<KeepFake*>(to.fakes[1].get())->state(), norm(kSecond));
}

// A read after any part of the document changed gives the document of an
// engine that reads only then: every part the document is made of, changed
// between two reads of one engine (the first read made the document the
// second must not serve again).
TEST(CoreEngsState, ReadAfterAPartChangedGivesTheDocumentOfAFreshRead) {
  const std::string third = "<SETUP><SELECTEDPROGRAM>9</SELECTEDPROGRAM></SETUP>";
  struct Case {
    const char* label;
    int32_t popup;        // the popup argument of the second read
    // Keeps a case honest: if its change left the document as it was, both engines would agree and
    // the comparison alone would prove nothing.
    bool changes;         // the change gives another document
    std::function<void(StateRig&)> change;
  };
  // Replaces the state a fake answers with, without a call to the engine, so the engine can learn
  // of it only by asking the instance again. The cast holds because the rigs here are filled with
  // KeepFake objects.
  auto keep = [](StateRig& r, std::size_t i, const std::string& t) {
    static_cast<KeepFake*>(r.fakes[i].get())->keep(t);
  };
  // The one-byte case turns Room into Roon, which keeps the length, so a comparison of sizes would
  // miss it. The last case changes no part at all: only the popup argument of the second read
  // differs from the first.
  const std::vector<Case> cases = {
      {"nothing changed", 0, false, [](StateRig&) {}},
      {"the first instance's state", 0, true,
       [&](StateRig& r) { keep(r, 0, "<SETUP><SELECTEDPROGRAM>4</SELECTEDPROGRAM><PROGRAM><NAME>Hall</NAME>"
                                     "</PROGRAM></SETUP>"); }},
      {"the first instance's state, one byte", 0, true,
       [&](StateRig& r) { keep(r, 0, "<SETUP><SELECTEDPROGRAM>4</SELECTEDPROGRAM><PROGRAM><NAME>Roon</NAME>"
                                     "</PROGRAM></SETUP>"); }},
      {"the first instance's state becomes NOCHUNK", 0, true, [&](StateRig& r) { keep(r, 0, "NOCHUNK"); }},
      {"another instance's state", 0, true, [&](StateRig& r) { keep(r, 2, kSecond); }},
      {"another instance's state becomes malformed", 0, true, [&](StateRig& r) { keep(r, 1, "<A>1</A></B>"); }},
      {"another instance becomes a plug-in host", 0, true, [](StateRig& r) { r.fakes[2]->bln[307] = true; }},
      {"one instance more", 0, true,
       [&](StateRig& r) {
         // The change runs once on each rig, so the fake is made inside it and the two engines do
         // not share an instance.
         auto f = std::make_shared<KeepFake>(third);
         nullSlots(*f);
         r.fakes.push_back(f);
         r.eng->addin();
       }},
      {"a META text", 0, true,
       [](StateRig& r) {
         // Index 1 is META 2, which texts() leaves unset, so this adds a key to the document
         // instead of altering one.
         CoreCidx m1{1, -1};
         r.eng->setbs(430, CoreStrg("Song B"), &m1, -1);
       }},
      {"META 4 from its number", 0, true, [](StateRig& r) { r.eng->setbi(383, 41, nullptr, -1); }},
      {"a POPUPMENU text", 0, true,
       [](StateRig& r) {
         // Index 7 already holds "Seven" from texts(), so here an existing text is replaced.
         CoreCidx p7{7, -1};
         r.eng->setbs(496, CoreStrg("Eight"), &p7, -1);
       }},
      {"without the POPUPMENU texts", 1, true, [](StateRig&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StateRig read(keepFakes({kFirst, kSecond, third}), false);
    StateRig fresh(keepFakes({kFirst, kSecond, third}), false);
    texts(*read.eng);
    texts(*fresh.eng);
    // Only this engine is read before the change. Reading fresh here too would give both the same
    // chance to serve an old document, and the comparison could no longer show it.
    const std::string before = read.state();
    c.change(read);
    c.change(fresh);
    const std::string after = read.state(c.popup);
    EXPECT_EQ(after, fresh.state(c.popup));
    EXPECT_EQ(after != before, c.changes);
    // A read after the change gives the same again.
    EXPECT_EQ(read.state(c.popup), after);
  }
}
