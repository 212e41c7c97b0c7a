/*
 * Reads XML documents into node trees through `eltree` and `rwtree` and checks the nodes, the
 * arrays that list them, the log lines and the state left after a failure. A rig parses the text,
 * registers control files in memory before the read, and then hands the parsed element to the
 * program. The caller owns the returned root, while the program's arrays just list the nodes:
 * leaves in the first array, inner nodes in the second, children before parents. Helpers turn
 * trees and arrays into short strings, so that table rows can state a whole result. Log checks
 * need the capture to be set up before the read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CoreProg.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/program/ProgRig.h"
#include "tests/runtime/LogCapture.h"

namespace {

// File: a control file held as a memory item of the program's file manager.
struct File {
  const char* name;  // below the vector folder
  // Both members are plain pointers, so a string they point into must outlive the record; this
  // matters where a row is built from a `std::string`.
  const char* text;
};

// TreeRig: a program over the rig's resources, a document to read trees
// from and control files as memory items.
struct TreeRig : ProgRig {
  // The base rig is constructed before this member, so its resources are ready when `args()` is
  // called, and it is destroyed after it, so the program never outlives the pool it draws from.
  std::unique_ptr<CoreProg> prog{new CoreProg(args())};
  CoreXml_ doc;

  // Starts the flag at a non-zero value, so that the later checks for 1 show that a read leaves it
  // as it was, after success and after failure alike.
  TreeRig() { prog->elemseen = 1; }

  // element: the top-level ELEMENT of `text`.
  const CoreXmln* element(const std::string& text) {
    // Gives null both for text that does not parse and for a document without a top-level ELEMENT.
    const CoreXmln* root = doc.parse(CoreStrg(text.c_str()));
    return root != nullptr ? root->findc(CoreStrg("ELEMENT")) : nullptr;
  }
  void add(const std::vector<File>& files) {
    for (const File& f : files) {
      uint8_t existed = 0;
      // The prefix has to match the program's vector folder, since the reader joins that folder
      // with the name it finds in the document.
      const std::string name = std::string("/data/vectors/") + f.name;
      const int32_t id = fsys->regit(existed, CoreStrg(name.c_str()), false, true, true, false);
      // The length leaves out the terminating zero, so the item holds just the characters of the
      // text.
      fsys->setit(id, reinterpret_cast<const uint8_t*>(f.text), static_cast<int32_t>(std::string(f.text).size()),
                  false, CoreStrg("0"), false, true);
    }
  }
  // The reference is into the program's own table, so changes made by a read are seen through it.
  CoreElem& elem(int16_t e) { return *prog->elems.at(static_cast<uint32_t>(e)); }
};

std::string txtProgTree(const CoreStrg& s) { return s.text(); }

// rel: a file name without the vector folder.
std::string rel(const CoreStrg& s) {
  std::string t = txtProgTree(s);
  const std::string dir = "/data/vectors/";
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test. A path outside the vector folder comes back unchanged, so a wrong folder shows up
  // in the compared string.
  return t.rfind(dir, 0) == 0 ? t.substr(dir.size()) : t;
}

// shape: label[slot names] for a leaf, label(children) for an inner node,
// a child written name=shape when it came from a control file.
std::string shape(const CoreNode* n) {
  // A null root gives the empty string, so rows for documents that yield no tree can be compared
  // like the others.
  if (n == nullptr) return "";
  std::string out = txtProgTree(n->label) + (n->leaf != 0 ? "[" : "(");
  for (uint32_t k = 0; k < n->slotnm.count(); ++k) {
    if (k > 0) out += ",";
    // A slot has a child, a file name or both. A vector file has just the name, giving `a.wav`; an
    // inline VECTOR has just the child, giving `c[x.wav]`; a control file has both, giving
    // `ctl.xml=f[x.wav]`.
    const CoreNode* c = *n->child.at(k);
    const std::string nm = rel(*n->slotnm.at(k));
    out += c != nullptr ? (nm.empty() ? "" : nm + "=") + shape(c) : nm;
  }
  return out + (n->leaf != 0 ? "]" : ")");
}

// labels: the labels of a node array, in order.
std::string labels(const CoreHndl<CoreArry<void>>& a) {
  std::string out;
  // The array stores untyped pointers, and the cast back is valid because the nodes are entered as
  // `CoreNode` pointers. A derived node stored under its own type could give a different address.
  for (int32_t i = 0; i < a->count(); ++i)
    out += (i > 0 ? " " : "") + txtProgTree(static_cast<const CoreNode*>((*a)[i])->label);
  return out;
}

TEST(CoreProgTreeTest, DocumentsGiveTreesAndPostOrderArrays) {
  // Shared by several rows: a one-slot leaf labelled f, so an f in the expected string marks a
  // subtree that came from the file.
  const char* ctlF = R"(<VECTOR><COMMON><UNITVALUE>f</UNITVALUE></COMMON>
      <ELEMENT><FILENAME>x.wav</FILENAME></ELEMENT></VECTOR>)";
  // A FILENAME with a CONTROL beside it names a control file to read; without one it is a vector
  // file that stays a slot name. An inline VECTOR takes precedence over both: in that row z.xml is
  // not registered, yet the read succeeds, and the FILEPATH next to it leaves the current folder
  // empty.
  const struct {
    const char* label;
    const char* doc;
    std::vector<File> files;
    const char* shape;
    // The listing order shows the descent. In the row with nested control files, g is the leaf and
    // f and r are inner nodes, so the second array reads "f r": the included file's node is
    // finished before the one that includes it.
    const char* vecsa;
    const char* vecsb;
    // The sub-folder belongs to the program and not to a level of the tree. `sub/` set inside c
    // therefore also applies to d's file, to the control file after it and to the vector file
    // inside that, and is still set when the read returns.
    const char* filepath;  // the current sub-folder afterwards
  } cases[] = {
      {"inline leaf",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>
            <ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT><ELEMENT><FILENAME>b.wav</FILENAME></ELEMENT>
          </VECTOR></ELEMENT>)",
       {}, "r[a.wav,b.wav]", "r", "", ""},
      {"inner node listed after its child",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>
            <ELEMENT><VECTOR><COMMON><UNITVALUE>c</UNITVALUE></COMMON>
              <ELEMENT><FILENAME>x.wav</FILENAME></ELEMENT></VECTOR></ELEMENT>
            <ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT><ELEMENT><FILENAME>b.wav</FILENAME></ELEMENT>
          </VECTOR></ELEMENT>)",
       {}, "r(c[x.wav],a.wav,b.wav)", "c", "r", ""},
      {"control file at the top", R"(<ELEMENT><FILENAME>ctl.xml</FILENAME><CONTROL></CONTROL></ELEMENT>)",
       {{"ctl.xml", ctlF}}, "f[x.wav]", "f", "", ""},
      {"control file including another",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>
            <ELEMENT><FILENAME>ctl.xml</FILENAME><CONTROL></CONTROL></ELEMENT>
            <ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT>
          </VECTOR></ELEMENT>)",
       {{"ctl.xml", R"(<VECTOR><COMMON><UNITVALUE>f</UNITVALUE></COMMON>
            <ELEMENT><FILENAME>in.xml</FILENAME><CONTROL></CONTROL></ELEMENT></VECTOR>)"},
        {"in.xml", R"(<VECTOR><COMMON><UNITVALUE>g</UNITVALUE></COMMON>
            <ELEMENT><FILENAME>y.wav</FILENAME></ELEMENT></VECTOR>)"}},
       "r(ctl.xml=f(in.xml=g[y.wav]),a.wav)", "g", "f r", ""},
      {"one control file twice side by side",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>
            <ELEMENT><FILENAME>ctl.xml</FILENAME><CONTROL></CONTROL></ELEMENT>
            <ELEMENT><FILENAME>ctl.xml</FILENAME><CONTROL></CONTROL></ELEMENT>
          </VECTOR></ELEMENT>)",
       {{"ctl.xml", ctlF}}, "r(ctl.xml=f[x.wav],ctl.xml=f[x.wav])", "f f", "r", ""},
      {"empty", R"(<ELEMENT><WEIGHT>2</WEIGHT></ELEMENT>)", {}, "", "", "", ""},
      {"vector file at the top", R"(<ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT>)", {}, "", "", "", ""},
      {"CONTROL without a node", R"(<ELEMENT><CONTROL><SOURCE>LFO1</SOURCE></CONTROL></ELEMENT>)", {}, "", "", "",
       ""},
      {"VECTOR beside FILENAME",
       R"(<ELEMENT><FILENAME>z.xml</FILENAME><FILEPATH>p/</FILEPATH><CONTROL></CONTROL>
            <VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>
              <ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR></ELEMENT>)",
       {}, "r[a.wav]", "r", "", ""},
      {"mixed-case ELEMENT counted, ELEMENTS skipped",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>
            <element><FILENAME>a.wav</FILENAME></element>
            <ELEMENTS><FILENAME>s.wav</FILENAME></ELEMENTS>
            < Element ><FILENAME>b.wav</FILENAME></ Element >
            <OTHER><FILENAME>o.wav</FILENAME></OTHER>
          </VECTOR></ELEMENT>)",
       {}, "r[a.wav,b.wav]", "r", "", ""},
      {"VECTOR without ELEMENT children",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON></VECTOR></ELEMENT>)", {}, "r[]", "r", "",
       ""},
      {"VECTOR without COMMON",
       R"(<ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR></ELEMENT>)", {}, "[a.wav]", "",
       "", ""},
      {"FILEPATH carried across subtrees",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>
            <ELEMENT><VECTOR><COMMON><UNITVALUE>c</UNITVALUE></COMMON>
              <ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT>
              <ELEMENT><FILEPATH>sub/</FILEPATH><FILENAME>b.wav</FILENAME></ELEMENT></VECTOR></ELEMENT>
            <ELEMENT><VECTOR><COMMON><UNITVALUE>d</UNITVALUE></COMMON>
              <ELEMENT><FILENAME>e.wav</FILENAME></ELEMENT></VECTOR></ELEMENT>
            <ELEMENT><FILENAME>ctl.xml</FILENAME><CONTROL></CONTROL></ELEMENT>
          </VECTOR></ELEMENT>)",
       {{"sub/ctl.xml", ctlF}}, "r(c[a.wav,sub/b.wav],d[sub/e.wav],sub/ctl.xml=f[sub/x.wav])", "c d f", "r",
       "sub/"},
      {"a later FILEPATH replaces the earlier",
       R"(<ELEMENT><VECTOR><COMMON><UNITVALUE>c</UNITVALUE></COMMON>
            <ELEMENT><FILEPATH>p1/</FILEPATH><FILENAME>a.wav</FILENAME></ELEMENT>
            <ELEMENT><FILEPATH>p2/</FILEPATH><FILENAME>b.wav</FILENAME></ELEMENT>
            <ELEMENT><FILENAME>c.wav</FILENAME></ELEMENT>
          </VECTOR></ELEMENT>)",
       {}, "c[p1/a.wav,p2/b.wav,p2/c.wav]", "c", "", "p2/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new rig per row, because the sub-folder and the node arrays would otherwise carry over
    // into the next read.
    TreeRig rig;
    rig.add(c.files);
    // Declared after the rig, so the tree is destroyed first, while the program whose arrays list
    // its nodes still exists.
    std::unique_ptr<CoreNode> root(rig.prog->eltree(rig.element(c.doc), 2));
    EXPECT_EQ(shape(root.get()), c.shape);
    EXPECT_EQ(labels(rig.elem(2).arr1), c.vecsa);
    EXPECT_EQ(labels(rig.elem(2).arr2), c.vecsb);
    EXPECT_EQ(txtProgTree(rig.prog->filepath), c.filepath);
    EXPECT_EQ(rig.prog->elemseen, 1);
    // The neighbours of element 2 must stay empty: the index passed to `eltree` selects the arrays
    // that are filled.
    EXPECT_EQ(rig.elem(1).arr1->count() + rig.elem(3).arr1->count(), 0);
    if (root != nullptr) {
      // The root sits in the array that fits its own kind, so a document with a single leaf has it
      // in the first array and a deeper tree in the second.
      const CoreArry<void>& a = root->leaf != 0 ? *rig.elem(2).arr1 : *rig.elem(2).arr2;
      // Fatal, because an empty array would make the next line read index -1.
      ASSERT_GT(a.count(), 0);
      EXPECT_EQ(a[a.count() - 1], root.get()) << "the root comes last";
    }
  }
}

// Common: one COMMON section's expected constructor values (a two-slot leaf).
struct Common {
  const char* label;
  const char* keys;
  // Assigned to the program before the read; -1 means that OFFSET is not limited.
  int32_t forceoffset;
  int32_t offset, fadein;
  // One value per slot. The document has two slots so that values meant for the first and the
  // second can be told apart.
  int32_t fadeout0, fadeout1, len0, len1;
  int16_t busidx, busch;
  uint8_t busflag;
};

TEST(CoreProgTreeTest, CommonKeysReachTheConstructor) {
  // The limits apply in sequence: OFFSET 5000 is cut to 2000, and FADEIN 3000 is then cut to that
  // reduced offset, not to 5000. Once an OT section is present, the other slot's missing length is
  // 0 and no longer -1, and plain FADEOUT and LENGTH are ignored. Without any, the plain keys
  // reach the first slot alone. SYNCFORCEPOSITIVE 2 becomes the flag 1, and 70000 - 65536 = 4464
  // is what remains of an oversized SYNC.
  const Common cases[] = {
      {"defaults", "", -1, 0, 0, 0, 0, -1, -1, -1, -1, 0},
      {"OFFSET limited by forceoffset, FADEIN by OFFSET", "<OFFSET>5000</OFFSET><FADEIN>3000</FADEIN>", 2000, 2000,
       2000, 0, 0, -1, -1, -1, -1, 0},
      {"forceoffset -1 leaves OFFSET", "<OFFSET>5000</OFFSET><FADEIN>3000</FADEIN>", -1, 5000, 3000, 0, 0, -1, -1,
       -1, -1, 0},
      {"forceoffset above OFFSET", "<OFFSET>500</OFFSET>", 2000, 500, 0, 0, 0, -1, -1, -1, -1, 0},
      {"OT1 and OT2",
       "<OT1><FADEOUT>1</FADEOUT><LENGTH>2</LENGTH></OT1><OT2><FADEOUT>3</FADEOUT><LENGTH>4</LENGTH></OT2>"
       "<FADEOUT>9</FADEOUT><LENGTH>9</LENGTH>",
       -1, 0, 0, 1, 3, 2, 4, -1, -1, 0},
      {"OT2 only", "<OT2><FADEOUT>5</FADEOUT><LENGTH>6</LENGTH></OT2>", -1, 0, 0, 0, 5, 0, 6, -1, -1, 0},
      {"FADEOUT and LENGTH without OT", "<FADEOUT>7</FADEOUT><LENGTH>8</LENGTH>", -1, 0, 0, 7, 0, 8, -1, -1, -1, 0},
      {"FADEOUT alone", "<FADEOUT>7</FADEOUT>", -1, 0, 0, 7, 0, -1, -1, -1, -1, 0},
      {"SYNC with channel and flag", "<SYNC>3</SYNC><SYNCCHAN>1</SYNCCHAN><SYNCFORCEPOSITIVE>2</SYNCFORCEPOSITIVE>", -1,
       0, 0, 0, 0, -1, -1, 3, 1, 1},
      {"SYNC alone", "<SYNC>3</SYNC>", -1, 0, 0, 0, 0, -1, -1, 3, -1, 0},
      {"SYNCCHAN without SYNC", "<SYNCCHAN>1</SYNCCHAN><SYNCFORCEPOSITIVE>1</SYNCFORCEPOSITIVE>", -1, 0, 0, 0, 0, -1,
       -1, -1, -1, 0},
      {"SYNC keeps its low 16 bits", "<SYNC>70000</SYNC>", -1, 0, 0, 0, 0, -1, -1, 4464, -1, 0},
  };
  for (const Common& c : cases) {
    SCOPED_TRACE(c.label);
    TreeRig rig;
    rig.prog->forceoffset = c.forceoffset;
    // The row's keys go inside COMMON, and the rest of the document is the same for each row, so a
    // differing value can be traced to the keys.
    const std::string doc = std::string("<ELEMENT><VECTOR><COMMON>") + c.keys +
                            "</COMMON><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT>"
                            "<ELEMENT><FILENAME>b.wav</FILENAME></ELEMENT></VECTOR></ELEMENT>";
    std::unique_ptr<CoreNode> n(rig.prog->eltree(rig.element(doc), 0));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->offset, c.offset);
    EXPECT_EQ(n->fadein, c.fadein);
    EXPECT_EQ(*n->fadeout.at(0), c.fadeout0);
    EXPECT_EQ(*n->fadeout.at(1), c.fadeout1);
    EXPECT_EQ(*n->lenrt.at(0), c.len0);
    EXPECT_EQ(*n->lenrt.at(1), c.len1);
    EXPECT_EQ(n->busidx, c.busidx);
    EXPECT_EQ(n->busch, c.busch);
    EXPECT_EQ(n->busflag, c.busflag);
  }
}

TEST(CoreProgTreeTest, RangesSlotsAndProgramSettingsReachTheConstructor) {
  TreeRig rig;
  // Three different numbers, so that settings swapped on their way to the constructor would be
  // noticed.
  rig.prog->tmsxfade = 11;
  rig.prog->convxfadesmooth = 12;
  rig.prog->tmstrimend = 13;
  // The values also exercise the text conversion: "2,5" with a decimal comma reads as 2.5, the
  // blanks around dB are dropped, and LIQUIDFACTOR is a percentage, so 50 becomes 0.5. The outer
  // WEIGHT of 9 belongs to the top ELEMENT, which has no parent slot to receive it, and must not
  // show up in the node's positions.
  std::unique_ptr<CoreNode> n(rig.prog->eltree(rig.element(R"(<ELEMENT><VECTOR><COMMON>
        <MINVALUE>-1</MINVALUE><MAXVALUE>2,5</MAXVALUE><BUSMINVALUE>3</BUSMINVALUE><BUSMAXVALUE>4</BUSMAXVALUE>
        <UNITVALUE> dB </UNITVALUE><LIQUIDFACTOR>50</LIQUIDFACTOR><LIQUIDSOURCE>LFO2</LIQUIDSOURCE>
        <SWITCHMODE>2</SWITCHMODE></COMMON>
      <ELEMENT><FILENAME>a.wav</FILENAME><WEIGHT>-1</WEIGHT><BUSWEIGHT>0.25</BUSWEIGHT>
        <SYNCDISPLACEMENT>7</SYNCDISPLACEMENT></ELEMENT>
      <ELEMENT><FILENAME>b.wav</FILENAME><WEIGHT>2.5</WEIGHT></ELEMENT>
    </VECTOR><WEIGHT>9</WEIGHT></ELEMENT>)"),
                                                 1));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->count, 2);
  EXPECT_EQ(n->leaf, 1);
  EXPECT_DOUBLE_EQ(n->vmin, -1.0);
  EXPECT_DOUBLE_EQ(n->vmax, 2.5);
  EXPECT_DOUBLE_EQ(n->pubmin, 3.0);
  EXPECT_DOUBLE_EQ(n->pubmax, 4.0);
  EXPECT_EQ(txtProgTree(n->label), "dB");
  EXPECT_DOUBLE_EQ(n->liquid, 0.5);
  EXPECT_EQ(txtProgTree(n->liqsrc), "LFO2");
  EXPECT_EQ(n->imode, 2);
  // No rate key is given, so both dividers keep -1.
  EXPECT_EQ(n->nddiv, -1);
  EXPECT_EQ(n->chdiv, -1);
  EXPECT_EQ(n->busx.get(), rig.bus.get());
  EXPECT_EQ(n->fadeus, 11);
  EXPECT_EQ(n->fadecv, 12);
  EXPECT_EQ(n->tsdisp, 13);
  EXPECT_EQ(rel(*n->slotnm.at(0)), "a.wav");
  EXPECT_DOUBLE_EQ(*n->pos.at(0), -1.0);
  EXPECT_DOUBLE_EQ(*n->pos.at(1), 2.5);
  EXPECT_DOUBLE_EQ(*n->pubval.at(0), 0.25);
  // The second ELEMENT gives neither BUSWEIGHT nor SYNCDISPLACEMENT; both fall back to 0 and do
  // not inherit the first slot's values.
  EXPECT_DOUBLE_EQ(*n->pubval.at(1), 0.0);
  EXPECT_EQ(*n->slotid.at(0), 7);
  EXPECT_EQ(*n->slotid.at(1), 0);
}

TEST(CoreProgTreeTest, ControlKeysReachSetct) {
  // The CONTROL log line carries every setct argument: position mode, range,
  // vector source, publish flag and slot, gain-pad depth and source,
  // normalisation position, gain source, normalisation mix, pan width and
  // source. The leaf node spans 0..10.
  const struct {
    const char* label;
    const char* keys;
    // The text after the indentation dashes. SOURCE and MINVALUE must both be present for the
    // section's own range to apply; otherwise the node's 0:10 is used. With both but no MAXVALUE
    // the range becomes 1:0, not 1:10. A 6 dB pad is 10^(6/20) = 1.99526, and a pan factor of 45
    // is logged as 0.5.
    const char* line;
    uint8_t nrmon;
    uint8_t panon;
  } cases[] = {
      {"empty", "", "CONTROL:-:0:10::-::1:ON:0:-:1:0:OFF", 0, 0},
      {"SOURCE with range", "<SOURCE>LFO1</SOURCE><MINVALUE>1</MINVALUE><MAXVALUE>3</MAXVALUE>",
       "CONTROL:S:1:3:LFO1:-::1:ON:0:-:1:0:OFF", 0, 0},
      {"SOURCE and MINVALUE: MAXVALUE defaults to 0", "<SOURCE>LFO1</SOURCE><MINVALUE>1</MINVALUE>",
       "CONTROL:S:1:0:LFO1:-::1:ON:0:-:1:0:OFF", 0, 0},
      {"MINVALUE without SOURCE: the node's range", "<MINVALUE>1</MINVALUE><MAXVALUE>3</MAXVALUE>",
       "CONTROL:-:0:10::-::1:ON:0:-:1:0:OFF", 0, 0},
      {"SOURCE without MINVALUE: the node's range", "<SOURCE>LFO1</SOURCE><MAXVALUE>3</MAXVALUE>",
       "CONTROL:S:0:10:LFO1:-::1:ON:0:-:1:0:OFF", 0, 0},
      {"BUSSOURCE publishes", "<BUSSOURCE>VEC1</BUSSOURCE>", "CONTROL:-:0:10::B:VEC1:1:ON:0:-:1:0:OFF", 0, 0},
      {"PANSOURCE without PANFACTOR ignored", "<PANSOURCE>LFO2</PANSOURCE>", "CONTROL:-:0:10::-::1:ON:0:-:1:0:OFF", 0,
       0},
      {"PANFACTOR with PANSOURCE", "<PANFACTOR>45</PANFACTOR><PANSOURCE>LFO2</PANSOURCE>",
       "CONTROL:-:0:10::-::1:ON:0:-:1:0.5:LFO2", 0, 1},
      {"GAINPADFACTOR 6 dB", "<GAINPADFACTOR>6</GAINPADFACTOR><GAINPADSOURCE>LFO3</GAINPADSOURCE>",
       "CONTROL:-:0:10::-::1.99526:LFO3:0:-:1:0:OFF", 0, 0},
      {"GAINSOURCE turns gain on", "<GAINSOURCE>LFO4</GAINSOURCE>", "CONTROL:-:0:10::-::1:ON:0:LFO4:1:0:OFF", 0, 0},
      {"GAINLIMITER normalises", "<GAINLIMITER>0.5</GAINLIMITER><GAINHANDLE>2</GAINHANDLE>",
       "CONTROL:-:0:10::-::1:ON:2:-:0.5:0:OFF", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Level 3 lets the descent's lines through, and the capture has to exist before the tree is
    // read.
    LogCapture cap(3);
    TreeRig rig;
    // CONTROL is written before VECTOR, yet its log line shows the node's range 0:10. The section
    // is therefore applied after the node has been built, whatever the order in the document.
    const std::string doc = std::string("<ELEMENT><CONTROL>") + c.keys +
                            "</CONTROL><VECTOR><COMMON><MAXVALUE>10</MAXVALUE></COMMON>"
                            "<ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT>"
                            "<ELEMENT><FILENAME>b.wav</FILENAME><WEIGHT>10</WEIGHT></ELEMENT></VECTOR></ELEMENT>";
    std::unique_ptr<CoreNode> n(rig.prog->eltree(rig.element(doc), 0));
    ASSERT_NE(n, nullptr);
    std::vector<std::string> lines = cap.lines();
    // The other lines of the descent are in the capture too, so the one of interest is searched
    // for.
    const auto hit = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.find("CONTROL:") != std::string::npos; });
    ASSERT_NE(hit, lines.end());
    EXPECT_EQ(*hit, ">---" + std::string(c.line) + "<");
    EXPECT_EQ(n->nrmon, c.nrmon);
    EXPECT_EQ(n->panon, c.panon);
  }
  // An absent GAINPADFACTOR is exactly 1; normalisation stays off on an
  // inner node.
  TreeRig rig;
  // The root's single child is itself a VECTOR, which makes the root an inner node; the same
  // GAINLIMITER that switched normalisation on for a leaf above has no effect here.
  std::unique_ptr<CoreNode> n(rig.prog->eltree(rig.element(R"(<ELEMENT>
      <CONTROL><GAINLIMITER>0.5</GAINLIMITER></CONTROL>
      <VECTOR><ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR></ELEMENT></VECTOR>
    </ELEMENT>)"),
                                                 0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->gpdepth, 1.0);
  EXPECT_EQ(n->leaf, 0);
  EXPECT_EQ(n->nrmon, 0);
}

TEST(CoreProgTreeTest, LogLinesFollowTheDescent) {
  LogCapture cap(3);
  TreeRig rig;
  std::unique_ptr<CoreNode> n(rig.prog->eltree(rig.element(R"(<ELEMENT><VECTOR>
        <COMMON><UNITVALUE>u</UNITVALUE><LIQUIDFACTOR>20</LIQUIDFACTOR><LENGTH>64</LENGTH></COMMON>
        <ELEMENT><FILENAME>a.wav</FILENAME><WEIGHT>0.5</WEIGHT><SYNCDISPLACEMENT>-3</SYNCDISPLACEMENT></ELEMENT>
      </VECTOR></ELEMENT>)"),
                                                 0));
  // One dash more per level down. COMMON stands first in the document but is logged after the
  // slots, when the node is about to be built. The outer ELEMENT then logs its own weights, at the
  // default 0 because the document gives none. LIQUIDFACTOR 20 appears as 0.2.
  const std::vector<std::string> want = {
      ">--ELEMENT<",
      ">---VECTOR<",
      ">----ELEMENT<",
      ">-----FILENAME:/data/vectors/a.wav<",
      ">-----WEIGHT:0.5<",
      ">-----BUSWEIGHT:0<",
      ">-----SYNCDISPLACEMENT:-3<",
      ">----COMMON:1:L:0:0:0:0:u:0.2:ON:0:0:0:64:0<",
      ">---WEIGHT:0<",
      ">---BUSWEIGHT:0<",
  };
  // Compares the whole list, so an additional or reordered line fails as well as a changed one.
  EXPECT_EQ(cap.lines(), want);
}

// Failing: a document whose tree cannot be read, its files and the name
// the failure gives.
struct Failing {
  const char* label;
  std::string doc;
  std::vector<File> files;
  // The expected message: the full path with the vector folder in front, or "VECTOR" when no
  // control file is involved.
  std::string name;
};

// failsCleanly: the read throws the name, logs it as the one error line and
// leaves no node, array entry, pool byte or descent state behind.
void failsCleanly(const Failing& c) {
  SCOPED_TRACE(c.label);
  // At level 1 the descent's own lines stay out, so the capture can be compared with a list
  // holding just the error.
  LogCapture cap(1);
  TreeRig rig;
  rig.add(c.files);
  // Parsed before the two measurements below, so that the document is part of the starting level
  // and not mistaken for something the failed read left behind.
  const CoreXmln* el = rig.element(c.doc);
  const int64_t before = rig.pool->allocated();
  const int32_t refs = rig.pool.count();  // every live node holds the pool
  try {
    // Held in a `unique_ptr` so that a read that wrongly succeeds still frees its tree after the
    // failure is recorded.
    std::unique_ptr<CoreNode> n(rig.prog->eltree(el, 0));
    ADD_FAILURE() << "no failure";
  } catch (const CoreAnsx& x) {
    EXPECT_EQ(txtProgTree(x.msg()), c.name);
  }
  // Exactly one line, even when the failure passes through several nested files and levels on its
  // way out.
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"***ERROR***>Error in file " + c.name});
  EXPECT_EQ(rig.pool->allocated(), before);
  EXPECT_EQ(rig.pool.count(), refs);
  EXPECT_EQ(rig.elem(0).arr1->count(), 0);
  EXPECT_EQ(rig.elem(0).arr2->count(), 0);
  EXPECT_EQ(rig.prog->elemseen, 1);
  // The depth and the list of open control files are kept in the program while a read is under
  // way. A remainder would count against the next read, giving a depth or self-inclusion failure
  // for a sound document.
  EXPECT_EQ(rig.prog->treelevels, 0);
  EXPECT_EQ(rig.prog->treefiles, nullptr);
}

TEST(CoreProgTreeTest, FailingFilesLogTheNameAndLeaveNothingBehind) {
  // The failing ELEMENT comes after a subtree that was read already, so the
  // clean-up has nodes to take back.
  auto doc = [](const std::string& failing) {
    // The subtree c is complete and listed before the failing part is reached, so the checks for
    // empty arrays and an unchanged pool have something to prove.
    return "<ELEMENT><VECTOR><COMMON><UNITVALUE>r</UNITVALUE></COMMON>"
           "<ELEMENT><VECTOR><COMMON><UNITVALUE>c</UNITVALUE></COMMON>"
           "<ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR></ELEMENT>" +
           failing + "</VECTOR></ELEMENT>";
  };
  // The empty CONTROL is needed: without it the name would be taken for a vector file and not
  // opened.
  auto control = [&](const std::string& name) {
    return doc("<ELEMENT><FILENAME>" + name + "</FILENAME><CONTROL></CONTROL></ELEMENT>");
  };
  const std::string dir = "/data/vectors/";
  const char* self = R"(<VECTOR><ELEMENT><FILENAME>self.xml</FILENAME><CONTROL></CONTROL></ELEMENT></VECTOR>)";
  // Names are matched without regard to case: `TWO.xml` finds the registered `two.xml`, and
  // `One.XML` is recognised as the file already being read. The message keeps the spelling of the
  // inclusion that closed the circle. In the last row the path itself is refused, since vector
  // files are not opened here: a.wav is not registered either and passes.
  const Failing cases[] = {
      {"missing", control("missing.xml"), {}, dir + "missing.xml"},
      {"text 0", control("zero.xml"), {{"zero.xml", "0"}}, dir + "zero.xml"},
      {"no VECTOR", control("nov.xml"), {{"nov.xml", "<COMMON></COMMON><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT>"}},
       dir + "nov.xml"},
      {"malformed", control("bad.xml"), {{"bad.xml", "<VECTOR></VECTOR></VECTOR>"}}, dir + "bad.xml"},
      {"includes itself", control("self.xml"), {{"self.xml", self}}, dir + "self.xml"},
      {"includes itself through another", control("one.xml"),
       {{"one.xml", R"(<VECTOR><ELEMENT><FILENAME>TWO.xml</FILENAME><CONTROL></CONTROL></ELEMENT></VECTOR>)"},
        {"two.xml", R"(<VECTOR><ELEMENT><FILENAME>One.XML</FILENAME><CONTROL></CONTROL></ELEMENT></VECTOR>)"}},
       dir + "One.XML"},
      {"parent folder", control("../x"), {}, dir + "../x"},
      {"absolute", control("/x"), {}, dir + "/x"},
      {"drive prefix", control("C:x"), {}, dir + "C:x"},
      {"vector file below a parent FILEPATH",
       doc("<ELEMENT><FILEPATH>../</FILEPATH><FILENAME>x.wav</FILENAME></ELEMENT>"), {}, dir + "../x.wav"},
  };
  for (const Failing& c : cases) failsCleanly(c);
}

// nested: an ELEMENT holding `levels` VECTORs one inside the other.
std::string nested(int levels) {
  // The innermost ELEMENT holds the file, so the result is one leaf with `levels - 1` inner nodes
  // above it.
  std::string s = "<ELEMENT>";
  for (int i = 0; i < levels; ++i) s += "<VECTOR><ELEMENT>";
  s += "<FILENAME>a.wav</FILENAME>";
  for (int i = 0; i < levels; ++i) s += "</ELEMENT></VECTOR>";
  return s + "</ELEMENT>";
}

TEST(CoreProgTreeTest, TreeDepthIsLimited) {
  // The greatest depth that still reads. Cutting 9 characters for the opening ELEMENT tag and 10
  // for the closing one leaves the bare outer VECTOR, which serves below as the content of a
  // control file.
  const std::string deep = nested(CoreProg::kTreeLevels);
  {
    TreeRig rig;
    std::unique_ptr<CoreNode> n(rig.prog->eltree(rig.element(deep), 0));
    ASSERT_NE(n, nullptr);
    // One leaf and an inner node for each remaining level, which shows that no level was dropped
    // at the limit.
    EXPECT_EQ(rig.elem(0).arr1->count(), 1);
    EXPECT_EQ(rig.elem(0).arr2->count(), CoreProg::kTreeLevels - 1);
  }
  // One level more, inline or below a control file (which names the file).
  const std::string deepVector = deep.substr(9, deep.size() - 9 - 10);  // the outer VECTOR
  // There is no file to blame for an inline document, so the message names the tag.
  failsCleanly({"inline", nested(CoreProg::kTreeLevels + 1), {}, "VECTOR"});
  // The file alone is just within the limit; the VECTOR that includes it adds the one level too
  // many. The depth thus counts on through control files and does not start again in each.
  failsCleanly({"through a control file",
                "<ELEMENT><VECTOR><ELEMENT><FILENAME>deep.xml</FILENAME><CONTROL></CONTROL></ELEMENT></VECTOR></ELEMENT>",
                {{"deep.xml", deepVector.c_str()}},
                "/data/vectors/deep.xml"});
}

// Rates are in microseconds and become samples first: 100000 at 44100 Hz is 4410. The VECTOR
// variants are then divided by the parent period, 4410 / 441 = 10, and the node's own 4410 becomes
// its child's parent period, so the child's 8820 gives 2. The plain variants stay in samples and
// hand the old period on: 20000 at 48 kHz is 960, and the child gets 960 / 441, truncated to 2.
TEST(CoreProgTreeTest, RawDividersFollowTheRatesAndTheParentPeriod) {
  // The root's dividers and those of its one child VECTOR, which reads the
  // root's period as its parent period.
  const struct {
    const char* label;
    int32_t rate;
    int32_t period;
    const char* root;
    const char* child;
    // -1 means no such rate was given. A parent period of 0 is not divided by, so 4410 stays 4410,
    // and a result of 0 is raised to 1: 10 microseconds are 0.44 samples, and 44 / 441 is 0 as
    // well.
    int32_t nddiv, chdiv, childdiv;
  } cases[] = {
      {"441 and 100000 give 10", 44100, 441, "<VECTORPROGRAMRATE>100000</VECTORPROGRAMRATE>",
       "<VECTORPROGRAMRATE>200000</VECTORPROGRAMRATE>", 10, -1, 2},
      {"20000 at 48 kHz", 48000, 441, "<PROGRAMRATE>20000</PROGRAMRATE>", "<VECTORPROGRAMRATE>20000</VECTORPROGRAMRATE>",
       960, -1, 2},
      {"spot-off over the node's period", 44100, 441,
       "<VECTORPROGRAMRATE>100000</VECTORPROGRAMRATE><VECTORSPOTOFFPROGRAMRATE>200000</VECTORSPOTOFFPROGRAMRATE>", "",
       10, 2, -1},
      {"spot-off with parent period 0", 44100, 0, "<VECTORSPOTOFFPROGRAMRATE>100000</VECTORSPOTOFFPROGRAMRATE>",
       "<VECTORPROGRAMRATE>100000</VECTORPROGRAMRATE>", -1, 4410, 4410},
      {"SPOTOFFPROGRAMRATE in samples", 44100, 441, "<SPOTOFFPROGRAMRATE>10000</SPOTOFFPROGRAMRATE>", "", -1, 441,
       -1},
      {"negative rate passed on", 44100, 441, "<PROGRAMRATE>-5</PROGRAMRATE>", "", -5, -1, -1},
      {"shorter than a sample counts every tick", 44100, 441, "<PROGRAMRATE>10</PROGRAMRATE>",
       "<VECTORPROGRAMRATE>1000</VECTORPROGRAMRATE>", 1, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TreeRig rig;
    // Set before the read, because the conversion to samples uses it while the nodes are built.
    rig.prog->samplerate = c.rate;
    const std::string doc = std::string("<ELEMENT><VECTOR><COMMON>") + c.root +
                            "</COMMON><ELEMENT><VECTOR><COMMON>" + c.child +
                            "</COMMON><ELEMENT><FILENAME>a.csv</FILENAME></ELEMENT></VECTOR></ELEMENT>"
                            "</VECTOR></ELEMENT>";
    CoreProg::RawGroup g;
    g.index = 1;
    g.period = c.period;
    std::unique_ptr<CoreNraw> n(rig.prog->rwtree(rig.element(doc), g));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->nddiv, c.nddiv);
    EXPECT_EQ(n->chdiv, c.chdiv);
    // The child needs no cast to the raw type, as the divider is a member of the base node.
    EXPECT_EQ((*n->child.at(0))->nddiv, c.childdiv);
  }
}

TEST(CoreProgTreeTest, RawTreesUseTheirSetsArraysAndFewerKeys) {
  LogCapture cap(3);
  TreeRig rig;
  rig.add({{"raw.xml", R"(<VECTOR><COMMON><MINVALUE>0</MINVALUE><MAXVALUE>4</MAXVALUE></COMMON>
      <ELEMENT><FILENAME>a.csv</FILENAME></ELEMENT><ELEMENT><FILENAME>b.csv</FILENAME><WEIGHT>4</WEIGHT></ELEMENT>
    </VECTOR>)"}});
  CoreProg::RawGroup g;
  // Counts from 0, so this is the set named RAW5; its nodes must appear in `raws[4]` and nowhere
  // in `raws[0]` or the element arrays.
  g.index = 4;
  g.publish = 1;
  g.slot = CoreStrg("RAW5");
  g.kind = CoreStrg("LIN");
  // Carries keys that an element tree would honour, such as OFFSET, SYNC, gain and pan, to show
  // that a raw tree leaves them at their defaults.
  std::unique_ptr<CoreNraw> n(rig.prog->rwtree(rig.element(R"(<ELEMENT><VECTOR>
        <COMMON><LIQUIDFACTOR>30</LIQUIDFACTOR><SWITCHMODE>1</SWITCHMODE><UNITVALUE>u</UNITVALUE>
          <OFFSET>7</OFFSET><SYNC>2</SYNC></COMMON>
        <ELEMENT><FILENAME>raw.xml</FILENAME><CONTROL><SOURCE>LFO1</SOURCE><BUSSOURCE>VEC2</BUSSOURCE>
          <GAINSOURCE>LFO2</GAINSOURCE><PANFACTOR>90</PANFACTOR><GAINPADFACTOR>6</GAINPADFACTOR></CONTROL>
          <SYNCDISPLACEMENT>5</SYNCDISPLACEMENT></ELEMENT>
        <ELEMENT><FILENAME>c.csv</FILENAME></ELEMENT>
      </VECTOR></ELEMENT>)"),
                                                g));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(rig.prog->raws[4].arr1->count(), 1);
  ASSERT_EQ(rig.prog->raws[4].arr2->count(), 1);
  // Cast to the base first, because the array holds base pointers as untyped addresses; comparing
  // with the derived pointer directly could differ although the object is the same.
  EXPECT_EQ((*rig.prog->raws[4].arr2)[0], static_cast<CoreNode*>(n.get()));
  EXPECT_EQ(rig.prog->raws[0].arr1->count() + rig.elem(0).arr1->count(), 0);
  // UNITVALUE, OFFSET, SYNC and SYNCDISPLACEMENT are not read.
  EXPECT_EQ(txtProgTree(n->label), "0");
  EXPECT_EQ(n->offset, 0);
  EXPECT_EQ(n->busidx, -1);
  EXPECT_EQ(*n->slotid.at(0), 0);
  EXPECT_DOUBLE_EQ(n->liquid, 0.3);
  EXPECT_EQ(n->imode, 1);
  EXPECT_EQ(n->rpub, 1);
  auto* leaf = dynamic_cast<CoreNraw*>(*n->child.at(0));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ((*rig.prog->raws[4].arr1)[0], static_cast<CoreNode*>(leaf));
  // The publish flag comes from the group and not from the document, so it reaches the leaf inside
  // the control file just as it reaches the root.
  EXPECT_EQ(leaf->rpub, 1);
  EXPECT_DOUBLE_EQ(*leaf->pos.at(1), 4.0);
  // Only SOURCE, BUSSOURCE and the range of CONTROL apply.
  EXPECT_EQ(leaf->vecmode, 1);
  EXPECT_EQ(leaf->publish, 1);
  EXPECT_EQ(leaf->gainon, 0);
  EXPECT_EQ(leaf->panon, 0);
  EXPECT_EQ(leaf->gpdepth, 1.0);
  const std::vector<std::string> lines = cap.lines();
  // Shorter than the line of an element tree, as it ends after the publish slot. Without a
  // MINVALUE in CONTROL, the range 0:4 is that of the leaf node from the file.
  EXPECT_NE(std::find(lines.begin(), lines.end(), ">-----CONTROL:S:0:4:LFO1:B:VEC2:<"), lines.end());
  // The leaf's line carries L and the inner root's line T. The file's COMMON is indented two
  // levels deeper than the root's, as a VECTOR written inline would be.
  EXPECT_NE(std::find(lines.begin(), lines.end(), ">------COMMON:2:L:0:4:0:0:0:ON:0:-1<"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), ">----COMMON:2:T:0:0:0:0:0.3:ON:1:-1<"), lines.end());
  n.reset();
}

TEST(CoreProgTreeTest, RawControlFileFailureLeavesTheSetEmpty) {
  LogCapture cap(1);
  TreeRig rig;
  rig.add({{"r.xml", "<VECTOR><ELEMENT><FILENAME>r.xml</FILENAME><CONTROL></CONTROL></ELEMENT></VECTOR>"}});
  // Left at its defaults; the checks at the end look at the first set, `raws[0]`.
  CoreProg::RawGroup g;
  const int64_t before = rig.pool->allocated();
  const int32_t refs = rig.pool.count();
  // The a.csv subtree is read before r.xml includes itself, so a finished raw node has to be taken
  // back out of the set when the read fails.
  EXPECT_THROW(rig.prog->rwtree(rig.element(R"(<ELEMENT><VECTOR>
      <ELEMENT><VECTOR><ELEMENT><FILENAME>a.csv</FILENAME></ELEMENT></VECTOR></ELEMENT>
      <ELEMENT><FILENAME>r.xml</FILENAME><CONTROL></CONTROL></ELEMENT></VECTOR></ELEMENT>)"),
                                g),
               CoreAnsx);
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"***ERROR***>Error in file /data/vectors/r.xml"});
  EXPECT_EQ(rig.pool->allocated(), before);
  EXPECT_EQ(rig.pool.count(), refs);
  EXPECT_EQ(rig.prog->raws[0].arr1->count() + rig.prog->raws[0].arr2->count(), 0);
}

}  // namespace
