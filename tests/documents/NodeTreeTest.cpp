#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"

namespace {

// A key node holding one value node.
CoreXmln* kv(const char* key, const char* value) {
  CoreXmln* k = new CoreXmln(key);
  k->addch(new CoreXmln(value));
  return k;
}

std::string names(const CoreXmln* n) {
  std::string s;
  for (int32_t i = 0; i < n->nkids(); ++i) s += std::string(n->kid(i)->name.text()) + "|";
  return s;
}

}  // namespace

// Name comparison: the name trimmed of blanks, tabs, LF, VT, FF and CR and
// with "a".."z" upper-cased; the key the same way, or as given.
TEST(NodeTree, NormalisedNameComparison) {
  const struct {
    const char* name;
    const char* key;
    bool normkey;
    bool equal;
  } rows[] = {
      {"A", "A", true, true},
      {"  abc\t", "ABC", true, true},
      {"ABC", "  abc ", true, true},
      {"ABC", "  abc ", false, false},
      {"abc", "ABC", false, true},
      {"abc", "abc", false, false},
      {"A B", "A  B", true, false},
      {"A\t", "A ", true, true},
      {"a\tb", "A\tB", true, true},
      {"\vA\f\r\n", "a", true, true},
      {"AB", "A", true, false},
      {"A", "AB", true, false},
      {"A\x01", "A", true, false},
      {"{", "[", true, false},
      {"", "   ", true, true},
      {"  ", "", false, true},
      {"", " ", false, false},
      {"X1", "x10", true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + "|" + r.key + (r.normkey ? "|normalised" : "|as given"));
    EXPECT_EQ(normeq(CoreStrg(r.name), CoreStrg(r.key), r.normkey), r.equal);
  }
}

// Which child a lookup uses: findc and every value reading take the last
// match, takec and path the first, count and getnt compare the key as given.
TEST(NodeTree, FirstAndLastMatch) {
  CoreXmln n("N");
  n.addch(kv("A", " first"));
  n.addch(kv(" a ", " second"));
  n.addch(kv("VEC", "x"));
  n.addch(kv("vec ", " y "));

  EXPECT_EQ(n.findc("A"), n.kid(1));
  EXPECT_STREQ(n.getst("a").text(), "second");
  const CoreStrg path[] = {"A"};
  EXPECT_EQ(n.path(path, 1, false, false), n.kid(0));

  EXPECT_EQ(n.count("A"), 2);
  EXPECT_EQ(n.count("a"), 0);  // the key is not normalised
  EXPECT_STREQ(n.getnt("VEC", 1).text(), "Y");
  EXPECT_STREQ(n.getnt("VEC", 2).text(), "");

  CoreXmln* taken = n.takec(" A");
  ASSERT_NE(taken, nullptr);
  EXPECT_STREQ(taken->name.text(), "A");
  delete taken;
  EXPECT_STREQ(names(&n).c_str(), " a |VEC|vec |");

  CoreXmln dest("D");
  dest.movec(&n, "vec");
  EXPECT_STREQ(names(&dest).c_str(), "VEC|");
  dest.movec(&n, "NONE");  // nothing to move
  EXPECT_EQ(dest.nkids(), 1);
}

// Typed readings over raw values: read values carry a blank in front, values
// set by code do not, so a read "0" is present and a set "0" is absent.
TEST(NodeTree, TypedReadings) {
  CoreXml_ doc;
  CoreXmln* root = doc.parse("<S><READ0>0</READ0><COMMA>1,5</COMMA><EXP>2.5e3x</EXP><INT> 42abc</INT>"
                             "<POS>2.9</POS><NEG>-2.9</NEG><HALF>0.5</HALF><THREE>3</THREE><SMALL>0.9</SMALL>"
                             "<BIG>1e30</BIG><HUGEINT>99999999999</HUGEINT><TXT> Mixed Case </TXT>"
                             "<NONUM>abc</NONUM><EMPTY></EMPTY></S>");
  ASSERT_NE(root, nullptr);
  CoreXmln* s = root->findc("S");
  ASSERT_NE(s, nullptr);
  s->addch(kv("SET0", "0"));
  CoreXmln* setint = new CoreXmln("SETINT");
  setint->addch(new CoreXmln(0));
  s->addch(setint);
  s->addch(new CoreXmln("NOVALUE"));

  struct Case {
    const char* key;
    const char* raw;
    bool has;
    const char* st;
    double db;
    int32_t in;
    int32_t id7;
    bool fl;
  } cases[] = {
      {"READ0", " 0", true, "0", 0, 0, 0, false},
      {"SET0", "0", false, "", 0, 0, 7, false},
      {"SETINT", "0", false, "", 0, 0, 7, false},
      {"MISSING", "0", false, "", 0, 0, 7, false},
      {"NOVALUE", "0", false, "", 0, 0, 7, false},
      {"COMMA", " 1,5", true, "1,5", 1.5, 1, 1, true},
      {"EXP", " 2.5e3x", true, "2.5e3x", 2500, 2, 2500, true},
      {"INT", "  42abc", true, "42abc", 42, 42, 42, true},
      {"POS", " 2.9", true, "2.9", 2.9, 2, 2, true},
      {"NEG", " -2.9", true, "-2.9", -2.9, -2, -2, true},
      {"HALF", " 0.5", true, "0.5", 0.5, 0, 0, false},
      {"THREE", " 3", true, "3", 3, 3, 3, true},
      {"SMALL", " 0.9", true, "0.9", 0.9, 0, 0, false},
      {"BIG", " 1e30", true, "1e30", 1e30, 1, INT32_MAX, true},
      {"HUGEINT", " 99999999999", true, "99999999999", 99999999999.0, INT32_MAX, INT32_MAX, true},
      {"TXT", "  Mixed Case ", true, "Mixed Case", 0, 0, 0, false},
      {"NONUM", " abc", true, "abc", 0, 0, 0, false},
      {"EMPTY", "", true, "", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_STREQ(s->valrw(c.key).text(), c.raw);
    EXPECT_EQ(s->haskv(c.key), c.has);
    EXPECT_STREQ(s->getst(c.key).text(), c.st);
    EXPECT_DOUBLE_EQ(s->getdb(c.key), c.db);
    EXPECT_EQ(s->getin(c.key), c.in);
    EXPECT_EQ(s->getbo(c.key), c.in != 0);
    EXPECT_EQ(s->getid(c.key, 7), c.id7);
    EXPECT_DOUBLE_EQ(s->getdd(c.key, -1.0), c.has ? c.db : -1.0);
    EXPECT_EQ(s->getfl(c.key), c.fl);
    EXPECT_STREQ(xmlgetsd(s, c.key, "DEF").text(), c.has ? c.st : "DEF");
  }
  EXPECT_STREQ(xmlgetsd(nullptr, "A", "DEF").text(), "DEF");
}

TEST(NodeTree, NumberNames) {
  EXPECT_STREQ(CoreXmln(1234567.0).name.text(), "1.23457E+06");
  EXPECT_STREQ(CoreXmln(0.5).name.text(), "0.5");
  EXPECT_STREQ(CoreXmln(-3).name.text(), "-3");
  EXPECT_STREQ(CoreXmln(std::uint8_t{1}).name.text(), "1");
  EXPECT_STREQ(CoreXmln(std::uint8_t{255}).name.text(), "255");
}

TEST(NodeTree, PathsCreateAndRemove) {
  CoreXmln n("N");
  const CoreStrg abc[] = {"A", "B", "C"};
  EXPECT_EQ(n.path(abc, 0, false, false), nullptr);
  EXPECT_EQ(n.nkids(), 0);
  EXPECT_EQ(n.path(abc, 3, false, false), nullptr);  // A and A/B made, never C
  ASSERT_NE(n.findc("A"), nullptr);
  EXPECT_NE(n.findc("A")->findc("B"), nullptr);
  EXPECT_EQ(n.findc("A")->findc("B")->nkids(), 0);

  // putpt with replacement: parents made, the second call replaces.
  CoreXmln m("M");
  const CoreStrg xyz[] = {"x", "y", "Z"};
  m.putpt(xyz, 3, kv("Z", "1"), true);
  m.putpt(xyz, 3, kv("Z", "2"), true);
  const CoreStrg xy[] = {"X", "Y"};
  CoreXmln* y = m.path(xy, 2, false, false);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->count("Z"), 1);
  EXPECT_STREQ(y->getst("Z").text(), "2");
  EXPECT_STREQ(m.kid(0)->name.text(), "x");  // created under the name given
  // Without replacement both stay; a missing parent path is created.
  m.putpt(xyz, 3, kv("Z", "3"), false);
  EXPECT_EQ(y->count("Z"), 2);
  const CoreStrg pq[] = {"P", "Q", "R"};
  m.putpt(pq, 3, kv("R", "4"), false);
  EXPECT_STREQ(m.findc("P")->findc("Q")->getst("R").text(), "4");

  // remove with keep hands the node over; without keep deletes it.
  CoreXmln* kept = m.path(xyz, 3, true, true);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept->getst("Z").text(), "");
  EXPECT_STREQ(kept->first()->name.text(), "2");
  delete kept;
  EXPECT_EQ(m.path(xyz, 3, true, false), nullptr);
  EXPECT_EQ(y->nkids(), 0);
  EXPECT_EQ(y->count("Z"), 0);
}

TEST(NodeTree, ClearPath) {
  CoreXmln n("N");
  n.clrpt("A", "B");
  ASSERT_NE(n.findc("A"), nullptr);
  EXPECT_EQ(n.findc("A")->nkids(), 0);

  CoreXmln* a = n.findc("A");
  a->addch(kv("B", "1"));
  a->addch(kv("C", "2"));
  a->addch(kv("b", "3"));
  n.clrpt("a", "B");
  EXPECT_STREQ(names(a).c_str(), "C|");
}

TEST(NodeTree, RemoveChildReleasesEmptyArray) {
  CoreXmln n("N");
  CoreXmln* c = kv("A", "1");
  n.addch(c);
  EXPECT_FALSE(n.remch(nullptr, false));
  EXPECT_TRUE(n.remch(c, true));  // kept: still ours
  EXPECT_EQ(n.chldn(), nullptr);
  EXPECT_EQ(n.first(), nullptr);
  EXPECT_EQ(n.findc("A"), nullptr);
  EXPECT_STREQ(n.valrw("A").text(), "0");
  EXPECT_EQ(n.count("A"), 0);
  n.addch(c);
  EXPECT_NE(n.chldn(), nullptr);
  EXPECT_STREQ(n.getst("A").text(), "1");
  EXPECT_TRUE(n.remch(c, false));
  EXPECT_EQ(n.chldn(), nullptr);
}

TEST(NodeTree, DepthFirstSearch) {
  CoreXmln n("top");
  CoreXmln* a = new CoreXmln("A");
  a->addch(kv("deep", "x"));
  n.addch(a);
  n.addch(kv("Deep", "y"));
  n.addch(new CoreXmln(""));
  EXPECT_EQ(n.fndrc(" TOP "), &n);
  EXPECT_EQ(n.fndrc("DEEP"), a->kid(0));  // depth first, before the later sibling
  EXPECT_EQ(n.fndrc("0"), n.kid(2));      // "0" finds a node named by the empty text
  EXPECT_EQ(n.fndrc("nothing"), nullptr);
  CoreXmln zero("0");
  EXPECT_EQ(zero.fndrc(""), &zero);
}

// Teardown and search do not recurse: a chain 300,000 nodes deep is
// searched and deleted without exhausting the stack.
TEST(NodeTree, VeryDeepChain) {
  CoreXmln* top = new CoreXmln("C");
  CoreXmln* cur = top;
  for (int i = 0; i < 300000; ++i) {
    CoreXmln* next = new CoreXmln(i % 3 ? "C" : "D");
    cur->addch(next);
    if (i % 5 == 0) cur->addch(kv("V", "1"));
    cur = next;
  }
  cur->addch(new CoreXmln("LEAF"));
  EXPECT_EQ(top->fndrc("leaf"), cur->first());
  delete top;
}
