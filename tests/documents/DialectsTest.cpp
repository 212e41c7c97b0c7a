// Dialect header, reader factory, keyed shift and the scrambled dialect
// readers. Documents are written with the test encoder (DialectEncoder.h) or
// by hand with ASCII stand-ins mapped onto each dialect's marks.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/DialectReaders.h"
#include "engine/documents/Dialects.h"
#include "engine/documents/KeyShift.h"
#include "engine/platform/Alloc.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/PathKey.h"
#include "tests/documents/CountingNew.h"
#include "tests/documents/DialectEncoder.h"
#include "tests/documents/DocTreeUtil.h"

using dlgenc::dump;
using dlgenc::Elem;

namespace {

std::string shift(std::string text, const std::string& key) {
  CoreStrg s(text.c_str());
  dscrm(s, CoreStrg(key.c_str()));
  return s.text();
}

// x2: a dialect-2 text from an XML-like template: "<" opener, "</" two
// openers, ">" closer, "?" and "!" the declaration bytes.
std::string x2(const std::string& t) {
  const Dlg2Marks& m = dlg2marks;
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '<' && i + 1 < t.size() && t[i + 1] == '/') {
      out += std::string(2, static_cast<char>(m.open));
      ++i;
    } else if (c == '<') {
      out += static_cast<char>(m.open);
    } else if (c == '>') {
      out += static_cast<char>(m.close);
    } else if (c == '?') {
      out += static_cast<char>(m.decl1);
    } else if (c == '!') {
      out += static_cast<char>(m.decl2);
    } else {
      out += c;
    }
  }
  return out;
}

// xj: a text of dialect d (3 to 8) from a JSON-like template: '"' name mark,
// '~' escape, '{' '}' child and end, '[' ']' list marks, ':' value, ',' sep.
std::string xj(int d, const std::string& t) {
  const DlgJsonMarks& m = dlgjsmarks[d - 3];
  std::string out;
  for (char c : t) {
    std::uint8_t b = static_cast<std::uint8_t>(c);
    switch (c) {
      case '"': b = m.name; break;
      case '~': b = m.escape; break;
      case '{': b = m.child; break;
      case '}': b = m.end; break;
      case '[': b = m.lopen; break;
      case ']': b = m.lclose; break;
      case ':': b = m.value; break;
      case ',': b = m.sep; break;
      default: break;
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::string head(int d, const std::string& key) { return dlgenc::header(d, key); }

// open: xmlopen of a text; the dump of its root.
std::string opened(const std::string& text) {
  CoreHndl<CoreXmlb> r = xmlopen(CoreStrg(text.c_str()));
  return dump(r->root());
}

}  // namespace

// ---------------------------------------------------------------- keyed shift

TEST(KeyShift, ShiftsLettersAndDigitsBackByTheKeyBytes) {
  struct Case {
    std::string text, key, out;
  };
  const Case cases[] = {
      {"AAAA", "B", "MAMA"},                   // one-byte key: every second character unshifted
      {"5555", "B", "9595"},                   // digits by the key byte mod 10
      {"ABCDEFG", "KEY", "DKRDHOV"},           // period = key length + 1
      {"a1b2C3-Z9", "Q", "a1b2Z3-Z8"},         // other bytes pass but advance the key
      {"ZZ99ZZ", "\xff\x01", "EY94YZ"},        // high key bytes: remainders stay positive
      {"HELLO WORLD 2024", "0", "LEPLS AOVLH 4044"},  // the shift itself knows no "0" rule
      {"HELLO", "", "HELLO"},                  // an empty key changes nothing
      {"\xc3\xa9Z", "A", "\xc3\xa9M"},         // bytes above 127 pass but advance the key
  };
  for (const Case& c : cases) EXPECT_EQ(shift(c.text, c.key), c.out) << c.text << " / " << c.key;
}

TEST(KeyShift, EncoderScrambleIsItsInverse) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text, key;
    for (int i = 0; i < 20; ++i) text += static_cast<char>(1 + rng() % 255);
    for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) key += static_cast<char>(1 + rng() % 255);
    EXPECT_EQ(shift(dlgenc::scramble(text, key), key), text);
  }
}

TEST(KeyShift, BinaryTextIsShiftedOverItsZeroBytes) {
  CoreStrg s;
  const char bytes[] = {'A', '\0', 'B', '\0'};
  s.putat(bytes, 0, 4, true);
  dscrm(s, CoreStrg("\x01"));
  ASSERT_EQ(s.size(), 3);
  EXPECT_EQ(s.text()[0], 'Z');
  EXPECT_EQ(s.text()[1], '\0');
  EXPECT_EQ(s.text()[2], 'A');  // position 2 wraps to the key's first byte
  EXPECT_FALSE(s.txtmode());
}

TEST(KeyShift, IsTheRuntimesDescrambler) {
  EXPECT_EQ(std::string(dscrcopy(CoreStrg("AAAA"), CoreStrg("B")).text()), "MAMA");
}

// ---------------------------------------------------------------- header and factory

TEST(DialectHeader, SelectsReaderNumberAndKey) {
  struct Case {
    std::string text;
    int dialect;     // the reader's dialect field
    std::string key; // the reader's key (scrambled dialects only)
    std::string tree;
  };
  const Case cases[] = {
      {"<A> 1</A>", 1, "", "[ROOT]([A]([  1]))"},
      {"{\"A\":\"1\"}", 1, "", "[ROOT]([A]([ 1]))"},
      {"$02@", 2, "", "[ROOT]"},                      // empty key, empty body
      {"$2@" + x2("<A>1</A>"), 2, "", "[ROOT]([A]([1]))"},  // at sign at 3: one digit, no key
      {"$02K@" + x2("<a>x</a>"), 2, "K", "[ROOT]([a]([x]))"},  // lower case: no shift
      {"$020@" + x2("<A>1</A>"), 2, "0", "[ROOT]([A]([1]))"},  // key "0": taken as it stands
      {"$ 3k@" + xj(3, "{\"a\":\"v\"}"), 3, "k", "[ROOT]([a]([ v]))"},
      {"$08ab@" + xj(8, "{\"x\":\"v@w\"}"), 8, "ab", "[ROOT]([x]([ v@w]))"},  // later at signs are body
      {"$@" + x2("<A>1</A>"), 0, "", "null"},         // no number: bare reader
      {"$x5K@body", 0, "", "null"},
      {"$09KEY@body", 9, "", "null"},
      {"$-1@body", -1, "", "null"},
      {"$0@", 1, "", "[ROOT]"},                       // 3 characters: dialect 1 whole
      {"$abc<A> 1</A>", 1, "", "[ROOT]([A]([  1]))"}, // no at sign: dialect 1 whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dlgenc::quote(c.text));
    CoreHndl<CoreXmlb> r = xmlopen(CoreStrg(c.text.c_str()));
    EXPECT_EQ(r->dialect, c.dialect);
    EXPECT_EQ(dump(r->root()), c.tree);
    if (auto* s = dynamic_cast<DlgReader*>(r.get())) {
      EXPECT_EQ(std::string(s->key().text()), c.key);
    }
  }
}

TEST(DialectHeader, ReaderOfEachNumber) {
  for (int d = -1; d <= 10; ++d) {
    CoreHndl<CoreXmlb> r = xmlmake(d, CoreStrg("KY"));
    EXPECT_EQ(r->dialect, d);
    EXPECT_EQ(r->root(), nullptr);
    const bool scrambled = d >= 2 && d <= 8;
    EXPECT_EQ(dynamic_cast<CoreXml_*>(r.get()) != nullptr, d == 1);
    auto* s = dynamic_cast<DlgReader*>(r.get());
    ASSERT_EQ(s != nullptr, scrambled);
    if (scrambled) {
      EXPECT_EQ(std::string(s->key().text()), "KY");
      EXPECT_FALSE(s->stripping());
    }
    if (!scrambled && d != 1) {
      EXPECT_EQ(r->parse(CoreStrg("<A>1</A>")), nullptr);  // a bare reader never reads
    }
  }
}

TEST(DialectHeader, MalformedBodyThrowsThrough) {
  EXPECT_THROW(xmlopen(CoreStrg(("$02@" + x2("<A>1</A></B>")).c_str())), CoreAnsx);
  EXPECT_THROW(xmlopen(CoreStrg("<A></A></B>")), CoreAnsx);
}

// ---------------------------------------------------------------- round trips

namespace {

// Random documents within what each dialect can carry: names begin with a
// letter (a blank may come first in dialects 3 to 8) and hold no marks;
// values hold no marks that keep their role inside quotes.
class Gen {
 public:
  Gen(int dialect, unsigned seed) : d_(dialect), rng_(seed) {}

  std::vector<Elem> doc() {
    std::vector<Elem> top;
    for (int i = 0, n = 1 + pick(4); i < n; ++i) top.push_back(elem(0));
    return top;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  Elem elem(int depth) {
    Elem e;
    e.name = name();
    if (depth < 4 && pick(3) == 0) {
      e.isValue = false;
      for (int i = 0, n = 1 + pick(4); i < n; ++i) {
        e.kids.push_back(elem(depth + 1));
        if (pick(3) == 0) {  // equal names next to each other (value lists)
          Elem twin = elem(depth + 1);
          twin.name = e.kids.back().name;
          e.kids.push_back(twin);
        }
      }
    } else {
      e.value = value();
    }
    return e;
  }

  std::string name() {
    static const std::string first = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static const std::string rest = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-. ";
    std::string n;
    if (d_ != 2 && pick(5) == 0) n += ' ';
    n += first[pick(static_cast<int>(first.size()))];
    for (int i = 0, k = pick(8); i < k; ++i) n += rest[pick(static_cast<int>(rest.size()))];
    return n;
  }

  std::string value() {
    std::string pool = "ABCXYZ019 abc\\/.,;:'\"<>&\t";
    pool += "\xc0\xe9\xff";
    if (d_ == 2) {
      pool += static_cast<char>(dlg2marks.close);
      pool += static_cast<char>(dlg2marks.decl1);
    } else {
      pool += static_cast<char>(dlgjsmarks[d_ - 3].sep);    // ordinary inside quotes
      pool += static_cast<char>(dlgjsmarks[d_ - 3].value);
    }
    std::string v;
    for (int i = 0, k = pick(12); i < k; ++i) v += pool[pick(static_cast<int>(pool.size()))];
    return v;
  }

  int d_;
  std::mt19937 rng_;
};

}  // namespace

TEST(DialectRoundTrip, EveryDialectReadsBackWhatTheEncoderWrote) {
  const std::string keys[] = {"0", "", "K", "LONGERKEY42", std::string("\xff\x01Z", 3), "a-b"};
  int docs = 0;
  for (int d = 2; d <= 8; ++d) {
    for (const std::string& key : keys) {
      for (int opt = 0; opt < 4; ++opt) {
        dlgenc::Options o;
        o.lists = (opt & 1) != 0;
        o.escapes = (opt & 2) != 0;
        o.noise = opt == 3;
        for (unsigned seed = 0; seed < 6; ++seed) {
          Gen g(d, seed * 131 + static_cast<unsigned>(d * 7 + opt));
          const std::vector<Elem> doc = g.doc();
          const std::string text = dlgenc::Encoder(d, key, o).encode(doc);
          SCOPED_TRACE("dialect " + std::to_string(d) + " key " + dlgenc::quote(key) + " opt " + std::to_string(opt));
          CoreHndl<CoreXmlb> r = xmlopen(CoreStrg(text.c_str()));
          ASSERT_EQ(r->dialect, d);
          EXPECT_EQ(dump(r->root()), dlgenc::expected(d, doc)) << dlgenc::quote(text);
          ++docs;
        }
      }
    }
  }
  EXPECT_EQ(docs, 7 * 6 * 4 * 6);
}

TEST(DialectRoundTrip, WrongKeyShiftsOnlyLettersAndDigits) {
  const std::vector<Elem> doc{{"NAME", true, "Value 12 x", {}}};
  const std::string text = dlgenc::Encoder(5, "RIGHT", {}).encode(doc);
  std::string wrong = text;
  wrong.replace(3, 5, "WRONG");
  const std::string got = opened(wrong);
  EXPECT_NE(got, dlgenc::expected(5, doc));
  EXPECT_EQ(got.size(), dlgenc::expected(5, doc).size());
  EXPECT_NE(got.find("a"), std::string::npos);  // lower case untouched
}

// ---------------------------------------------------------------- dialect 2

TEST(Dialect2, ReadsByTheSubsetRules) {
  struct Case {
    const char* what;
    std::string body;
    std::string tree;
  };
  const Case cases[] = {
      {"empty element gets an empty value", "<A></A>", "[ROOT]([A]([]))"},
      {"value exact, no blank added", "<A> 1 </A>", "[ROOT]([A]([ 1 ]))"},
      {"end tag naming another element closes", "<A><B>x</C></D>", "[ROOT]([A]([B]([x])))"},
      {"declarations anywhere are skipped", "<?x><S><!y><A>v</A><?z></S>", "[ROOT]([S]([A]([v])))"},
      {"text before the first child is dropped", "<S>junk<A>1</A>tail</S>", "[ROOT]([S]([A]([1])))"},
      {"unclosed elements stay open", "<A><B>1", "[ROOT]([A]([B]))"},
      {"a tag cut off ends the reading", "<A>1</A><B", "[ROOT]([A]([1]))"},
      {"names untrimmed, case kept", "< a b >v</x>", "[ROOT]([ a b ]([v]))"},
      {"empty body", "", "[ROOT]"},
      {"bytes without tags", "plain text", "[ROOT]"},
  };
  for (const Case& c : cases) EXPECT_EQ(opened("$02@" + x2(c.body)), c.tree) << c.what;
}

TEST(Dialect2, TextZeroGivesNoRoot) {
  CoreXml2 r;
  EXPECT_EQ(r.parse(CoreStrg("0")), nullptr);
  EXPECT_EQ(r.root(), nullptr);
  EXPECT_EQ(opened("$02@0"), "null");
}

TEST(Dialect2, FailuresClearTheTree) {
  CoreXml2 r;
  ASSERT_NE(r.parse(CoreStrg(x2("<A>1</A>").c_str())), nullptr);
  EXPECT_THROW(r.parse(CoreStrg(x2("<A>1</A></A>").c_str())), CoreAnsx);
  EXPECT_EQ(r.root(), nullptr);

  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += x2("<A>");
  EXPECT_THROW(r.parse(CoreStrg(deep.c_str())), CoreAnsx);
  EXPECT_EQ(r.root(), nullptr);

  std::string ok;
  for (int i = 0; i < CoreXmlb::kMaxDepth; ++i) ok += x2("<A>");
  for (int i = 0; i < CoreXmlb::kMaxDepth; ++i) ok += x2("</A>");
  EXPECT_NE(r.parse(CoreStrg(ok.c_str())), nullptr);
}

TEST(Dialect2, CommentsAreCutOnlyWhenAsked) {
  const std::string open(3, '\xAB');
  const std::string close(3, '\xBB');
  const std::string body = x2("<A>1</A>") + open + x2("<B>2</B>") + close + x2("<C>3</C>");
  EXPECT_EQ(std::string(dlcmnt(CoreStrg(body.c_str())).text()), x2("<A>1</A><C>3</C>"));
  EXPECT_EQ(std::string(dlcmnt(CoreStrg((x2("<A>1</A>") + open + "rest").c_str())).text()), x2("<A>1</A>"));

  CoreXml2 stripping(true);
  EXPECT_EQ(dump(stripping.parse(CoreStrg(body.c_str()))), "[ROOT]([A]([1])[C]([3]))");
  // The factory's readers keep comments: the marks are ordinary bytes.
  EXPECT_EQ(opened("$02@" + body), "[ROOT]([A]([1])[B]([2])[C]([3]))");
}

TEST(Dialect2, ReaderSlots) {
  CoreXml2 r;
  EXPECT_EQ(std::string(r.totxt(true, false).text()), "0");
  r.newdc(CoreStrg("SETUP"));
  EXPECT_EQ(dump(r.root()), "[ROOT]([SETUP])");
  const CoreStrg path[] = {CoreStrg("SETUP"), CoreStrg("SUB")};
  r.addpt(path, 2, new CoreXmln("V"));
  EXPECT_EQ(dump(r.root()), "[ROOT]([SETUP]([SUB]([V])))");
  CoreXmln* mine = r.root();
  r.dtach();
  EXPECT_EQ(r.root(), nullptr);
  r.setrt(mine);  // adopted again: the reader deletes it
  EXPECT_EQ(r.root(), mine);
  r.setrt(nullptr);
  EXPECT_EQ(dump(r.root()), "[ROOT]");
  r.clear();
  EXPECT_EQ(r.root(), nullptr);
}

// ---------------------------------------------------------------- dialects 3 to 8

TEST(DialectJson, ReadsByTheJsonFormRules) {
  struct Case {
    const char* what;
    std::string body;
    std::string tree;
  };
  const Case cases[] = {
      {"plain members", "{\"A\":\"1\",\"B\":\"x y\"}", "[ROOT]([A]([ 1])[B]([ x y]))"},
      {"empty list gives an empty-named child", "{\"S\":{}}", "[ROOT]([S]([]))"},
      {"name not starting with a letter drops the branch", "{\"1A\":{\"B\":\"2\"},\"C\":\"3\"}", "[ROOT]([C]([ 3]))"},
      {"lower-case names are valid and kept", "{\" ab\":\"1\"}", "[ROOT]([ ab]([ 1]))"},
      {"escape drops itself and the next byte", "{\"A~xB~\"C\":\"1\"}", "[ROOT]([ABC]([ 1]))"},
      {"value list gives sibling elements", "{\"V\":[\"1\",\"2\",\"3\"]}", "[ROOT]([V]([ 1])[V]([ 2])[V]([ 3]))"},
      {"list of objects", "{\"P\":[{\"A\":\"1\"},{\"A\":\"2\"}]}", "[ROOT]([P]([A]([ 1]))[P]([A]([ 2])))"},
      {"unquoted last value ends at the end mark", "{\"A\": 5}", "[ROOT]([A]([  5]))"},
      {"separator and value mark are plain inside quotes", "{\"A\":\"a,b:c\"}",
       std::string("[ROOT]([A]([ a\\x") + "XX" + "b\\x" + "YY" + "c]))"},
      {"list, object and end marks are plain inside quotes", "{\"A\":\"a]{}b\",\"B\":\"1\"}",
       std::string("[ROOT]([A]([ a\\x") + "#L" + "\\x" + "#O" + "\\x" + "#E" + "b])[B]([ 1]))"},
      {"backslash pairs become one", "{\"A\":\"c\\\\\\\\d\"}", "[ROOT]([A]([ c\\x5C\\x5Cd]))"},
      {"empty body", "", "[ROOT]"},
  };
  for (int d = 3; d <= 8; ++d) {
    const DlgJsonMarks& m = dlgjsmarks[d - 3];
    for (const Case& c : cases) {
      std::string want = c.tree;
      // Marks read as value bytes show in the dump by their hex code.
      static const char* hex = "0123456789ABCDEF";
      const auto code = [](std::uint8_t b) { return std::string{hex[b >> 4], hex[b & 15]}; };
      const std::pair<const char*, std::uint8_t> marks[] = {
          {"XX", m.sep}, {"YY", m.value}, {"#L", m.lclose}, {"#O", m.child}, {"#E", m.end}};
      for (const auto& [holder, mark] : marks)
        if (auto p = want.find(holder); p != std::string::npos) want.replace(p, 2, code(mark));
      EXPECT_EQ(opened(head(d, "0") + xj(d, c.body)), want) << "dialect " << d << ": " << c.what;
    }
  }
}

TEST(DialectJson, TextZeroAndDepth) {
  for (int d = 3; d <= 8; ++d) {
    EXPECT_EQ(opened(head(d, "K") + "0"), "null");
    std::string deep = head(d, "0");
    for (int i = 0; i < 100000; ++i) deep += xj(d, "{\"A\":");
    EXPECT_THROW(xmlopen(CoreStrg(deep.c_str())), CoreAnsx) << d;

    CoreHndl<CoreXmlb> r = xmlmake(d, CoreStrg("0"));
    std::string ok = xj(d, "{");
    for (int i = 0; i < CoreXmlb::kMaxDepth - 2; ++i) ok += xj(d, "\"A\":{");
    EXPECT_NE(r->parse(CoreStrg(ok.c_str())), nullptr) << d;
    EXPECT_THROW(r->parse(CoreStrg((ok + xj(d, "\"A\":{\"A\":{\"A\":{")).c_str())), CoreAnsx);
    EXPECT_EQ(r->root(), nullptr);
  }
}

TEST(DialectJson, TruncatedValueListEnds) {
  for (int d = 3; d <= 8; ++d) {
    EXPECT_EQ(opened(head(d, "0") + xj(d, "{\"V\":[\"1\",\"2\"")), "[ROOT]([V]([ 1])[V]([ 2]))") << d;
    EXPECT_EQ(opened(head(d, "0") + xj(d, "{\"V\":[")), "[ROOT]([V]([]))") << d;
  }
}

// The plain JSON form and dialects 3 to 8 share one list reader: the same
// text, written with each dialect's marks, gives the same tree.
TEST(DialectJson, ListsReadAsInThePlainJsonForm) {
  const char* texts[] = {
      "{\"V\":[\"1\",\"2\",\"3\"]}",
      "{\"V\":[\"1\"]}",
      "{\"V\":[]}",
      "{\"V\":[{\"A\":\"1\"},{\"A\":\"2\"}],\"W\":\"x\"}",
      "{\"V\":[\"1\",{\"A\":\"2\"},\"3\"]}",
      "{\"1V\":[\"1\",\"2\"],\"W\":[ \"a,b\" , 7 ]}",
      "{\"V\":[\"1\",\"2\"",
  };
  for (const char* t : texts) {
    CoreXml_ plain;
    const std::string want = doctest::raw(plain.parse(CoreStrg(t)));
    for (int d = 3; d <= 8; ++d) {
      CoreHndl<CoreXmlb> r = xmlmake(d, CoreStrg("0"));
      const CoreXmln* root = r->parse(CoreStrg(xj(d, t).c_str()));
      ASSERT_NE(root, nullptr) << t;
      // Separators and value marks inside quotes are the dialect's bytes.
      std::string got = doctest::raw(root);
      const DlgJsonMarks& m = dlgjsmarks[d - 3];
      for (char& c : got) {
        if (static_cast<std::uint8_t>(c) == m.sep) c = ',';
      }
      EXPECT_EQ(got, want) << "dialect " << d << ": " << t;
    }
  }
}

// An allocation failing anywhere while a list is read frees every node made
// so far: the count of live blocks returns to where it was. Each reader is
// run once per allocation it makes, failing at that allocation: a request to
// operator new (nodes) or to the heap with retries (texts, child arrays).
TEST(DialectJson, AllocationFailureInsideAListLeaksNothing) {
  const std::string text = "{\"V\":[\"1\",\"2\",{\"A\":\"3\"},[\"4\"]],\"E\":{},\"W\":\"x\"}";
  for (int d = 0; d <= 8; ++d) {
    if (d == 1 || d == 2) continue;  // 0: the plain JSON form
    const std::string body = d == 0 ? text : xj(d, text);
    const CoreStrg input(body.c_str());
    const auto make = [d]() -> CoreHndl<CoreXmlb> {
      return d == 0 ? CoreHndl<CoreXmlb>(new CoreXml_()) : xmlmake(d, CoreStrg("0"));
    };
    make()->parse(input);  // first use: lazily made statics are made now
    for (const bool heap : {false, true}) {
      std::int64_t failures = 0;
      for (std::int64_t k = 0; k < 10000; ++k) {
        const std::int64_t before = countnew::live();
        bool failed = false;
        {
          CoreHndl<CoreXmlb> r = make();
          if (heap) plat::failAllocsAfter(static_cast<int>(k), plat::kAllocTries);
          else countnew::failAt(k + 1);
          try {
            r->parse(input);
          } catch (const std::bad_alloc&) {
          } catch (const CoreAnsx&) {
          }
          failed = heap ? !plat::allocFailuresPending() : !countnew::pending();
          plat::failNextAllocs(0);
          countnew::failAt(0);
        }
        ASSERT_EQ(countnew::live(), before) << "reader " << d << (heap ? ", heap" : ", new") << " failure " << k;
        if (!failed) break;
        ++failures;
      }
      EXPECT_GT(failures, 5) << "reader " << d;
    }
  }
}

namespace {

// prefixTree: true when `cut` is what a reader may build from a cut text of
// the document `whole`: its children are whole's first ones, equal except
// the last, whose name may be cut short and whose own children are again a
// prefix. `why` names the first node that breaks it.
bool prefixTree(const CoreXmln* cut, const CoreXmln* whole, std::string& why, const std::string& at = "ROOT") {
  if (cut->nkids() > whole->nkids()) {
    why = at + ": " + std::to_string(cut->nkids()) + " children, the document has " + std::to_string(whole->nkids());
    return false;
  }
  for (int32_t i = 0; i < cut->nkids(); ++i) {
    const CoreXmln* c = cut->kid(i);
    const CoreXmln* w = whole->kid(i);
    const std::string cn = c->name.text(), wn = w->name.text();
    const std::string here = at + "/" + std::to_string(i);
    const bool last = i == cut->nkids() - 1;
    if (last ? wn.compare(0, cn.size(), cn) != 0 : (cn != wn || dump(c) != dump(w))) {
      why = here + ": " + dlgenc::quote(cn) + " where the document has " + dlgenc::quote(wn);
      return false;
    }
    if (last && !prefixTree(c, w, why, here)) return false;
  }
  return true;
}

// outcome: the dump of the tree read from a text, or the reader's message.
std::string outcome(const std::string& text) {
  try {
    return dump(xmlopen(CoreStrg(text.c_str()))->root());
  } catch (const CoreAnsx& x) {
    return std::string("error: ") + x.msg().text();
  }
}

}  // namespace

// Every prefix of an encoded document, and bytes of a small alphabet of
// marks in random order, read without a fault (run under AddressSanitizer).
// A cut text fails by the reader's own exception or gives the document's
// beginning, never anything the document does not hold; a junk text gives
// the same outcome each time it is read.
TEST(DialectJson, MalformedInputNeverFaults) {
  std::mt19937 rng(3);
  for (int d = 2; d <= 8; ++d) {
    SCOPED_TRACE("dialect " + std::to_string(d));
    Gen g(d, 11u + static_cast<unsigned>(d));
    dlgenc::Options o;
    o.lists = true;
    const std::vector<Elem> doc = g.doc();
    const std::string text = dlgenc::Encoder(d, "KEY", o).encode(doc);
    // The whole text reads back as the document written; its cut and junk
    // variants below may fail, but only by the reader's own exception.
    CoreHndl<CoreXmlb> whole = xmlopen(CoreStrg(text.c_str()));
    ASSERT_EQ(dump(whole->root()), dlgenc::expected(d, doc));
    int read = 0;
    for (std::size_t n = 0; n < text.size(); ++n) {
      try {
        CoreHndl<CoreXmlb> cut = xmlopen(CoreStrg(text.substr(0, n).c_str()));
        if (cut->root() == nullptr) continue;
        std::string why;
        EXPECT_TRUE(prefixTree(cut->root(), whole->root(), why))
            << "cut at " << n << ": " << why << "\n" << dump(cut->root()) << "\n" << dump(whole->root());
        ++read;
      } catch (const CoreAnsx& x) {
        EXPECT_GT(x.msg().len(), 1) << "cut at " << n << ": an exception without a message";
      }
    }
    EXPECT_GT(read, 0) << "no cut text read: the beginning property was never checked";
    std::string alphabet = "AZ09 ";
    if (d == 2) {
      alphabet += x2("<>?!");
    } else {
      alphabet += xj(d, "\"~{}[]:,");
    }
    for (int round = 0; round < 300; ++round) {
      std::string junk = head(d, "Q");
      for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) junk += alphabet[rng() % alphabet.size()];
      const std::string first = outcome(junk);
      EXPECT_EQ(outcome(junk), first) << dlgenc::quote(junk);
    }
  }
}
