#include <gtest/gtest.h>

#include <string>

#include "engine/documents/CoreXml_.h"
#include "tests/documents/CountingNew.h"
#include "tests/documents/DocTreeUtil.h"

namespace {

using doctest::raw;

std::string rawOf(const char* text) {
  CoreXml_ doc;
  CoreXmln* root = doc.parse(text);
  return root ? raw(root) : "<none>";
}

}  // namespace

TEST(JsonRead, MappingRules) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"{}", "[]"},
      {"{\"A\":\"1\",\"B\":{\"C\":\"2\"}}", "[A]([ 1])[B]([C]([ 2]))"},
      {"{\"A\":5}", "[A]([ 5])"},                        // unquoted, last member: the number alone
      {"{\"A\": 5 ,\"B\":\"x\"}", "[A]([  5 ])[B]([ x])"},  // unquoted keeps its blanks
      {"{\"P\":\"C:\\\\dir\\\\f\"}", "[P]([ C:\\dir\\f])"},  // doubled backslashes halve
      {"{\"1A\":{\"B\":\"1\"},\"_x\":\"2\",\"C\":\"3\"}", "[C]([ 3])"},  // invalid keys dropped whole
      {"{\"gain\":\"1\"}", "[gain]([ 1])"},
      {"{\" Sp \":\"1\"}", "[ Sp ]([ 1])"},
      {"{\"K\\\"Q\":\"1\"}", "[KQ]([ 1])"},              // escaped quote in a key: both dropped
      {"{\"V\":[\"1\",\"2\",\"3\"]}", "[V]([ 1])[V]([ 2])[V]([ 3])"},
      {"{\"V\":[\"1\"]}", "[V][V]([ 1])"},
      {"{\"V\":[]}", "[V][V]([])"},
      {"{\"V\":[{\"A\":\"1\"},{\"A\":\"2\"}]}", "[V]([A]([ 1]))[V]([A]([ 2]))"},
      {"{\"E\":{}}", "[E]([])"},
      {"{\"A\":\"x,y:z\"}", "[A]([ x,y:z])"},
      {"{\"A\":\"1\"", "[A]([ 1])"},                        // unbalanced: ends at the end
      {"{\"A\":{\"B\":\"1\"", "[A]([B]([ 1]))"},
      {"{\"A", "[A]([])"},
      {"{\"A\":\"1\"}{\"B\":\"2\"}", "[A]([ 1])"},          // what follows the object is not read
  };
  for (const Case& c : cases) EXPECT_EQ(rawOf(c.text), c.tree) << c.text;
}

// Inside a quoted value every byte is the value's own but the closing quote
// and the escape: a value holding a list, object, separator or quote mark, or
// a backslash, keeps the member after it. Each value is read, then written in
// both forms (with and without indentation) and read back to the same tree.
TEST(JsonRead, PunctuationInValuesIsLiteral) {
  const char specials[] = {'[', ']', '{', '}', ',', ':', '"', '\\'};
  for (const char c : specials) {
    const std::string value = std::string(1, c) + "x" + c;
    std::string quoted;  // as a JSON text carries it
    for (const char v : value) {
      if (v == '"' || v == '\\') quoted += '\\';
      quoted += v;
    }
    SCOPED_TRACE(value);
    const std::string want = "[P]([NAME]([ " + value + "])[GAINOUT]([ -3]))";
    const std::string text = "{\"P\":{\"NAME\":\"" + quoted + "\",\"GAINOUT\":\"-3\"}}";
    CoreXml_ doc;
    CoreXmln* root = doc.parse(text.c_str());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(raw(root), want);
    const std::string canonical = doctest::canon(root, true);
    for (const bool json : {true, false}) {
      for (const bool indent : {false, true}) {
        SCOPED_TRACE(std::string(json ? "json" : "xml") + (indent ? " indented" : ""));
        const CoreStrg written = doc.text(indent, false, json);
        CoreXml_ again;
        CoreXmln* back = again.parse(written);
        ASSERT_NE(back, nullptr) << written.text();
        EXPECT_EQ(doctest::canon(back, true), canonical) << written.text();
      }
    }
  }
  // The same in a list, and an escaped backslash just before the closing
  // quote (the quote still closes the value).
  EXPECT_EQ(rawOf("{\"V\":[\"a]\",\"{b}\"],\"W\":\"c\"}"), "[V]([ a]])[V]([ {b}])[W]([ c])");
  EXPECT_EQ(rawOf("{\"A\":\"x\\\\\",\"B\":\"y\"}"), "[A]([ x\\])[B]([ y])");
}

TEST(JsonWrite, LayoutSortingAndArrays) {
  CoreXml_ doc;
  doc.parse("<MASTER><B><C>2</C></B><A>1</A></MASTER>");
  EXPECT_STREQ(doc.text(true, false, true).text(),
               "{\r\n \"MASTER\":{\r\n   \"A\":\"1\",\r\n   \"B\":{\r\n     \"C\":\"2\"\r\n   }\r\n }\r\n}");
  EXPECT_STREQ(doc.text(false, true, true).text(), "{\"MASTER\":{\"A\":\"1\",\"B\":{\"C\":\"2\"}}}");

  doc.parse("<V>1</V><a>x</a><V>2</V><A>y</A><V>3</V><P>C:\\d</P>");
  EXPECT_STREQ(doc.text(false, false, true).text(),
               "{\"A\":\"y\",\"P\":\"C:\\\\d\",\"V\":[\"1\",\"2\",\"3\"],\"a\":\"x\"}");
  EXPECT_STREQ(doc.text(true, false, true).text(),
               "{\r\n \"A\":\"y\",\r\n \"P\":\"C:\\\\d\",\r\n \"V\":[\r\n  \"1\",\r\n  \"2\",\r\n  \"3\"\r\n ],\r\n"
               " \"a\":\"x\"\r\n}");

  // An empty object reads as an empty value and is written as the empty string.
  doc.parse("{\"E\":{}}");
  EXPECT_STREQ(doc.text(false, false, true).text(), "{\"E\":\"\"}");

  CoreXml_ none;
  EXPECT_STREQ(none.text(false, false, true).text(), "0");
  none.setrt(nullptr);
  EXPECT_STREQ(none.text(false, false, true).text(), "{}");
  EXPECT_STREQ(CoreXml_::jstxt(nullptr, 0, false).text(), "0");
}

TEST(JsonRead, MembersIntoNodeFromPosition) {
  CoreXml_ doc;
  CoreXmln target("T");
  const CoreStrg text("xx\"A\":\"1\",\"B\":\"2\"}tail");
  int32_t pos = 2;
  doc.jsprs(text, pos, 0, &target);
  EXPECT_EQ(pos, 17);  // on the closing brace
  EXPECT_EQ(raw(&target), "[A]([ 1])[B]([ 2])");
  pos = 2;
  doc.jsprs(text, pos, 0, nullptr);  // read and drop
  EXPECT_EQ(pos, 17);
}

namespace {

// chain: a document whose root holds N0 > N1 > ... > N(depth-1); each level
// also holds `width` members M<i> with a value, and the last level holds V.
void chain(CoreXml_& doc, int depth, int width) {
  doc.setrt(nullptr);
  CoreXmln* at = doc.root();
  for (int d = 0; d < depth; ++d) {
    for (int i = 0; i < width; ++i) {
      auto* m = new CoreXmln(CoreStrg(("M" + std::to_string(i)).c_str()));
      m->addch(new CoreXmln(CoreStrg(" x")));
      at->addch(m);
    }
    auto* n = new CoreXmln(CoreStrg(("N" + std::to_string(d)).c_str()));
    at->addch(n);
    at = n;
  }
  at->addch(new CoreXmln(CoreStrg(" v")));
}

}  // namespace

TEST(JsonWrite, DeepDocumentLayout) {
  CoreXml_ doc;
  chain(doc, 4, 0);
  EXPECT_STREQ(doc.text(true, false, true).text(),
               "{\r\n \"N0\":{\r\n   \"N1\":{\r\n     \"N2\":{\r\n       \"N3\":\"v\"\r\n     }\r\n   }\r\n }\r\n}");
  EXPECT_STREQ(doc.text(false, false, true).text(), "{\"N0\":{\"N1\":{\"N2\":{\"N3\":\"v\"}}}}");

  // Arrays nested in arrays keep their layout at every level.
  doc.parse("{\"A\":[{\"B\":[\"1\",\"2\"]},{\"B\":\"3\"}]}");
  EXPECT_STREQ(doc.text(true, false, true).text(),
               "{\r\n \"A\":[\r\n  {\r\n   \"B\":[\r\n    \"1\",\r\n    \"2\"\r\n   ]\r\n  },\r\n"
               "  {\r\n   \"B\":\"3\"\r\n  }\r\n ]\r\n}");
  EXPECT_STREQ(doc.text(false, false, true).text(), "{\"A\":[{\"B\":[\"1\",\"2\"]},{\"B\":\"3\"}]}");
}

// A document nested to the depth limit with many members at every level
// (about 2 MB of JSON): a writer that copied each level's text again at
// every level above it would allocate and move gigabytes here. The writer's
// allocations (its output, and a sorted list of children per node) stay a
// small multiple of its output; the output is checked by
// its length and its deepest part.
TEST(JsonWrite, DeepWideDocumentIsWrittenWhole) {
  constexpr int kDepth = CoreXmlb::kMaxDepth - 1;
  constexpr int kWidth = 150;
  CoreXml_ doc;
  chain(doc, kDepth, kWidth);
  const std::int64_t asked = countnew::requested();
  const CoreStrg text = doc.text(false, false, true);
  const std::int64_t spent = countnew::requested() - asked;
  const std::string out = text.text();
  EXPECT_LT(spent, 64 * static_cast<std::int64_t>(out.size()));
  // Per level: the members "M0":"x", .. (sorted, each with a comma), then
  // "N<d>":{ and its closing brace.
  std::size_t members = 0;
  for (int i = 0; i < kWidth; ++i) members += std::to_string(i).size() + 8;
  std::size_t want = 2 + 1;  // outer braces; "v" in quotes is one longer than {}
  for (int d = 0; d < kDepth; ++d) want += members + std::to_string(d).size() + 6;
  EXPECT_EQ(out.size(), want);
  const std::string tail = "\"N" + std::to_string(kDepth - 1) + "\":\"v\"" + std::string(kDepth - 1, '}') + "}";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}
