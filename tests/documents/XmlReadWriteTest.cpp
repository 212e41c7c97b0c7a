#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "engine/documents/CoreXml_.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreHndl.h"
#include "tests/documents/DocTreeUtil.h"
#include "tests/support/TempDir.h"

namespace {

using doctest::raw;

std::string rawOfXmlReadWrite(const char* text, bool strip = false) {
  CoreXml_ doc(strip);
  CoreXmln* root = doc.parse(text);
  return root ? raw(root) : "<none>";
}

}  // namespace

TEST(XmlRead, SubsetRules) {
  struct Case {
    const char* text;
    bool strip;
    const char* tree;
  } cases[] = {
      {"", false, ""},
      {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE x>", false, ""},
      {"{\"A\":\"1\"}", false, "[A]([ 1])"},  // JSON
      {" {\"A\":\"1\"}", false, ""},          // a blank first: XML, no tags
      {"<A>12</A>", false, "[A]([ 12])"},
      {"<A></A>", false, "[A]([])"},
      {"<A>  </A>", false, "[A]([   ])"},
      {"<A>lead<B>1</B>tail</A>", false, "[A]([B]([ 1]))"},  // mixed content drops data
      {"<Master >x</MASTER>", false, "[Master ]([ x])"},
      {"<A k=\"v\">1</A>", false, "[A k=\"v\"]([ 1])"},      // attributes stay in the name
      {"<A/><B>1</B>", false, "[A]([])[B]([ 1])"},            // an empty-element tag closes at once
      {"<M><A k=\"v\"/><B>1</B></M>", false, "[M]([A k=\"v\"]([])[B]([ 1]))"},  // with attributes
      {"<M>x<A/>y</M>", false, "[M]([A]([]))"},               // the parent's data is dropped as for any child
      {"<M><A/></M><B>2</B>", false, "[M]([A]([]))[B]([ 2])"},  // no close tag is taken by it
      {"<A><B>1</X></Y>", false, "[A]([B]([ 1]))"},           // close tags are not compared
      {"<A>&amp;</A>", false, "[A]([ &])"},                   // a predefined entity is decoded
      {"<A>1</A>> junk <B>2</B>", false, "[A]([ 1])[B]([ 2])"},
      {"<A>1<?pi?></A>", false, "[A]([ 1])"},                 // declarations skip, value stays pending
      {"<A><B>1</B>", false, "[A]([B]([ 1]))"},               // unclosed element: no value node
      {"<A><B>1</B><C>tru", false, "[A]([B]([ 1])[C])"},      // text ending in data
      {"<A><B>1</B><C", false, "[A]([B]([ 1]))"},             // text ending in a tag
      {"<A>x</A><!-- <B>1</B> --><C>2</C>", true, "[A]([ x])[C]([ 2])"},
      {"<A>x</A><!-- <B>1</B> --><C>2</C>", false, "[A]([ x])[!-- <B]([ 1])[C]([ 2])"},
      {"<A>x</A><!-- open", true, "[A]([ x])"},
      {"<A>x</A><!-- open", false, "[A]([ x])"},
      {"<<!-- x -->!-- y -->", true, ""},  // a comment opener joined by the cut is cut too
  };
  for (const Case& c : cases) EXPECT_EQ(rawOfXmlReadWrite(c.text, c.strip), c.tree) << c.text;
}

TEST(XmlRead, MissingTextAndFiles) {
  CoreXml_ doc;
  EXPECT_EQ(doc.parse("0"), nullptr);
  EXPECT_EQ(doc.root(), nullptr);
  EXPECT_EQ(doc.rdfil("/nonexistent/dir/file.xml", false), nullptr);
  EXPECT_STREQ(doc.totxt(false, false).text(), "0");
  CoreXmln* root = doc.xmprs("0");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->nkids(), 0);
  EXPECT_STREQ(doc.totxt(false, false).text(), "");
}

TEST(XmlRead, Utf16FileReduction) {
  const TempDir tmp;
  const char bytes[] = "\xFF\xFE<\0A\0>\0" "1\0<\0/\0A\0>\0";
  const std::string path = tmp.put("xml_utf16.xml", std::string(bytes, sizeof bytes - 1));
  CoreXml_ doc;
  CoreXmln* root = doc.rdfil(path.c_str(), true);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->getst("A").text(), "1");
}

TEST(XmlWrite, Layout) {
  CoreXml_ doc;
  doc.parse("<MASTER><A>1</A><B>2</B></MASTER>");
  EXPECT_STREQ(doc.totxt(false, false).text(), "<MASTER><A> 1 </A><B> 2 </B></MASTER>");
  EXPECT_STREQ(doc.totxt(true, false).text(), "\r\n<MASTER>\r\n  <A> 1 </A>\r\n  <B> 2 </B>\r\n</MASTER>\r\n");
  EXPECT_STREQ(doc.totxt(true, true).text(),
               "\r\n<MASTER>\r\n\r\n  <A> 1 </A>\r\n  <B> 2 </B>\r\n</MASTER>\r\n");
  EXPECT_STREQ(doc.text(false, false, true).text(), "{\"MASTER\":{\"A\":\"1\",\"B\":\"2\"}}");
  // Reading the written text back gives one more blank per value.
  CoreXml_ again;
  again.parse(doc.totxt(true, false));
  EXPECT_STREQ(again.root()->findc("MASTER")->valrw("A").text(), "  1 ");

  CoreXml_ fresh;
  fresh.newdc("SETUP");
  EXPECT_EQ(raw(fresh.root()), "[SETUP]([])");
  EXPECT_STREQ(fresh.totxt(false, false).text(), "<SETUP></SETUP>");
}

TEST(XmlDocument, OwnershipAndEditing) {
  CoreXml_ doc;
  doc.newdc("SETUP");
  const CoreStrg path[] = {"SETUP", "SUB", "KEY"};
  doc.setvl(path, 3, new CoreXmln(2.5), true);
  doc.setvl(path, 3, new CoreXmln(3), true);  // replaces
  EXPECT_STREQ(doc.totxt(false, false).text(), "<SETUP><SUB><KEY> 3 </KEY></SUB></SETUP>");
  const CoreStrg setup[] = {"SETUP"};
  doc.addpt(setup, 1, new CoreXmln("MORE"));
  EXPECT_EQ(doc.root()->findc("SETUP")->nkids(), 3);
  const CoreStrg deeper[] = {"X", "Y"};
  doc.addpt(deeper, 2, new CoreXmln("Z"));  // path made when missing
  EXPECT_NE(doc.root()->findc("X")->findc("Y")->findc("Z"), nullptr);

  // dtach hands the tree over; clear then leaves it alone.
  CoreXmln* tree = doc.root();
  doc.dtach();
  EXPECT_EQ(doc.root(), nullptr);
  doc.clear();
  // setrt adopts it again (the document deletes it at the end).
  doc.setrt(tree);
  EXPECT_EQ(doc.root(), tree);
  doc.setrt(nullptr);
  EXPECT_STREQ(doc.root()->name.text(), "ROOT");

  // The last handle destroys the document and its tree.
  CoreHndl<CoreXmlb> h(new CoreXml_);
  h->parse("<A>1</A>");
  EXPECT_EQ(h->dialect, 1);
  EXPECT_STREQ(h->root()->getst("A").text(), "1");
}

TEST(XmlDocument, JsonModeFollowsLastLoad) {
  CoreXml_ doc;
  doc.parse("{\"A\":\"1\"}");
  EXPECT_TRUE(doc.jsonmode());
  doc.parse("<A>1</A>");
  EXPECT_FALSE(doc.jsonmode());
  doc.parse("{}");
  EXPECT_TRUE(doc.jsonmode());
  doc.setrt(nullptr);
  EXPECT_FALSE(doc.jsonmode());
}

TEST(XmlDocument, SaveReplacesFileAndReportsFailure) {
  const TempDir tmp;
  const std::string path = tmp / "xml_save.xml";
  CoreXml_ doc;
  doc.parse("<A>1</A>");
  ASSERT_TRUE(doc.save(path.c_str(), false, false, false));
  EXPECT_EQ(TempDir::read(path),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<?generated by Talvon2 parser?><A> 1 </A>");
  ASSERT_TRUE(doc.save(path.c_str(), false, false, true));
  EXPECT_EQ(TempDir::read(path), "{\"A\":\"1\"}");

  CoreXml_ back;
  ASSERT_NE(back.rdfil(path.c_str(), false), nullptr);
  EXPECT_STREQ(back.root()->getst("A").text(), "1");

  // An unwritable place is reported and the old file stays as it was.
  EXPECT_FALSE(doc.save("/nonexistent/dir/x.xml", false, false, false));
  const std::string dir = tmp.dir("xml_save_ro");
  const std::string ro = dir + "/kept.xml";
  ASSERT_TRUE(doc.save(ro.c_str(), false, false, true));
  chmod(dir.c_str(), 0500);
  doc.parse("<B>2</B>");
  const bool wrote = doc.save(ro.c_str(), false, false, true);
  chmod(dir.c_str(), 0700);
  if (geteuid() != 0) {  // root may write anywhere
    EXPECT_FALSE(wrote);
    EXPECT_EQ(TempDir::read(ro), "{\"A\":\"1\"}");
  }

  CoreXml_ empty;
  EXPECT_FALSE(empty.save(path.c_str(), false, false, false));  // no tree: nothing written
  EXPECT_EQ(TempDir::read(path), "{\"A\":\"1\"}");
}

// Random documents written as XML (indented and not) and as JSON read back
// as the same tree, apart from the blank the readers put before values and
// the order in which the JSON writer puts members.
TEST(DocumentRoundTrip, RandomTrees) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    doctest::TreeGen gen(seed);
    CoreXml_ doc;
    doc.setrt(gen.doc(1 + static_cast<int>(seed % 4), 1 + static_cast<int>(seed % 7)));
    const std::string want = doctest::canon(doc.root(), false);
    const std::string wantSorted = doctest::canon(doc.root(), true);
    for (int form = 0; form < 4; ++form) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " form " << form);
      const bool json = form >= 2;
      const bool indent = form % 2 == 1;
      const CoreStrg text = doc.text(indent, indent, json);
      CoreXml_ back;
      CoreXmln* root = back.parse(text);
      ASSERT_NE(root, nullptr) << text.text();
      EXPECT_EQ(back.jsonmode(), json);
      EXPECT_EQ(doctest::canon(root, json), json ? wantSorted : want) << text.text();
    }
  }
}

// A value is written trimmed, between blanks, with its markup characters as
// entities; a value that trims to nothing is written as nothing.
TEST(XmlWrite, ValueBytes) {
  const struct {
    const char* value;
    const char* text;
  } rows[] = {
      {" 1", "<A> 1 </A>"},
      {"\t x  y \r\n\v\f", "<A> x  y </A>"},
      {"   ", "<A></A>"},
      {"", "<A></A>"},
      {"a<b&c>\"d'", "<A> a&lt;b&amp;c&gt;&quot;d&apos; </A>"},
      {"<&>", "<A> &lt;&amp;&gt; </A>"},
      {"&&", "<A> &amp;&amp; </A>"},
      {"plain text, no marks", "<A> plain text, no marks </A>"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    CoreXml_ doc;
    doc.setrt(nullptr);
    CoreXmln* a = new CoreXmln("A");
    doc.root()->addch(a);
    a->addch(new CoreXmln(r.value));
    EXPECT_STREQ(doc.totxt(false, false).text(), r.text);
  }
}

// Values holding markup characters stay values through the XML text; the
// reader decodes only the five predefined entities, so stored values with
// an "&" that begins none of them read as before.
TEST(XmlValues, MarkupInValuesSurvivesTheText) {
  const char* const values[] = {
      "x</B></C></D>y", "<GAINOUT>0.0</GAINOUT>", "a < b > c", "R&B", "&amp;", "&lt;already&gt;",
      "say \"hi\"", "it's", "&", "&#60;", "a&&b;c",
  };
  for (const char* v : values) {
    SCOPED_TRACE(v);
    CoreXml_ doc;
    doc.setrt(nullptr);
    CoreXmln* a = new CoreXmln("A");
    doc.root()->addch(a);
    a->addch(new CoreXmln((std::string(" ") + v).c_str()));
    for (bool indent : {false, true}) {
      const CoreStrg text = doc.totxt(indent, false);
      CoreXml_ back;
      CoreXmln* root = back.parse(text);
      ASSERT_NE(root, nullptr) << text.text();
      ASSERT_EQ(root->nkids(), 1) << text.text();
      EXPECT_EQ(std::string(root->valrw(CoreStrg("A")).trim().text()), v) << text.text();
    }
  }
  struct Stored {
    const char* text;
    const char* value;
  } stored[] = {
      {"<A>R&B</A>", "R&B"},                 // a bare "&" reads as written
      {"<A>&nbsp;&#60;&amp</A>", "&nbsp;&#60;&amp"},  // other entities and a cut one too
      {"<A>&lt;B&gt; &quot;&apos;&amp;</A>", "<B> \"'&"},
  };
  for (const Stored& c : stored) {
    CoreXml_ doc;
    CoreXmln* root = doc.parse(c.text);
    ASSERT_NE(root, nullptr) << c.text;
    EXPECT_EQ(std::string(root->valrw(CoreStrg("A")).trim().text()), c.value) << c.text;
  }
}

// The chunk and the program description of a hostile JSON document, read,
// written as XML text and read again (as the engine converts them), keep
// their values and gain no keys.
TEST(XmlValues, JsonValuesStayValuesThroughXmlText) {
  struct Case {
    const char* json;
    const char* section[2];  // path of the section holding the value
    const char* key;
    const char* value;
    int keys;  // keys of that section
  } cases[] = {
      {R"({"SETUP":{"SELECTEDPROGRAM":"1","PATCH":{"A":"x</B></C></D>y"}}})", {"SETUP", "PATCH"}, "A",
       "x</B></C></D>y", 1},
      {R"({"PROGRAM":{"NAME":"Calm","DESCRIPTION":"d</DESCRIPTION><GAINOUT>0.0</GAINOUT><NAME>Forged</NAME><DESCRIPTION>e"}})",
       {"PROGRAM", nullptr}, "DESCRIPTION",
       "d</DESCRIPTION><GAINOUT>0.0</GAINOUT><NAME>Forged</NAME><DESCRIPTION>e", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    CoreXml_ first;
    ASSERT_NE(first.parse(c.json), nullptr);
    CoreXml_ again;
    const CoreXmln* at = again.parse(first.totxt(false, false));
    for (const char* name : c.section)
      if (name != nullptr && at != nullptr) at = at->findc(CoreStrg(name));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->nkids(), c.keys);
    EXPECT_EQ(std::string(at->valrw(CoreStrg(c.key)).trim().text()), c.value);
    EXPECT_EQ(at->findc(CoreStrg("GAINOUT")), nullptr);
  }
}

// A JSON name that the XML text could not carry refuses the whole document
// with an error that says so; the writer writes no tree with such a name.
TEST(XmlValues, NamesThatAreNoElementNamesAreRefused) {
  const std::string longName(300, 'K');
  const std::string texts[] = {
      R"({"A<B":"1"})",
      R"({"SETUP":{"X></SETUP><GAINOUT":"0.0"}})",
      "{\"" + longName + "\":\"1\"}",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    CoreXml_ doc;
    try {
      doc.parse(t.c_str());
      ADD_FAILURE() << "read";
    } catch (const CoreAnsx& e) {
      EXPECT_NE(std::string(e.msg().text()).find("not a valid element name"), std::string::npos) << e.msg().text();
    }
    EXPECT_EQ(doc.root(), nullptr);
  }
  // An invalid member (not beginning with a letter) is still dropped as before.
  CoreXml_ dropped;
  ASSERT_NE(dropped.parse(R"({"1<x>":"1","B":"2"})"), nullptr);
  EXPECT_EQ(raw(dropped.root()), "[B]([ 2])");

  CoreXml_ doc;
  doc.setrt(nullptr);
  CoreXmln* a = new CoreXmln("A>B");
  doc.root()->addch(a);
  a->addch(new CoreXmln(" 1"));
  EXPECT_EQ(std::string(doc.totxt(false, false).text()), "0");
}

// reread gives, node for node (value blanks included), the tree its source
// reads back as from its compact text: for trees it copies (read from text,
// or built with values in any spacing, markup in values, empty values) and
// for those it writes and reads (a value beside elements, two values, a
// value under the root, names the reader takes apart, an empty tree).
TEST(XmlDocument, RereadGivesWhatTheCompactTextReadsBack) {
  auto build = [](std::initializer_list<std::pair<const char*, std::vector<const char*>>> keys) {
    CoreXmln* root = new CoreXmln("ROOT");
    CoreXmln* setup = new CoreXmln("SETUP");
    root->addch(setup);
    for (const auto& k : keys) {
      CoreXmln* e = new CoreXmln(k.first);
      for (const char* v : k.second) e->addch(new CoreXmln(v));
      setup->addch(e);
    }
    return root;
  };
  struct Case {
    const char* label;
    CoreXmln* tree;  // null: read from `text`
    const char* text;
  };
  const Case cases[] = {
      {"read from text", nullptr, "<A><B> x </B><C></C><D><E>1</E></D></A><F>y</F>"},
      {"built values", build({{"K", {"0"}}, {"L", {"  spaced  "}}, {"M", {""}}, {"N", {"a<b&c>\"'"}}}), ""},
      {"value beside an element", build({{"K", {"v"}}}), ""},
      {"two values", build({{"K", {"a", "b"}}}), ""},
      {"name with a tag mark", build({{"K<", {"v"}}}), ""},
      {"name read as a closing tag", build({{"/K", {"v"}}}), ""},
      {"name read as a declaration", build({{"!K", {"v"}}}), ""},
      {"empty tree", new CoreXmln("ROOT"), ""},
  };
  // The value beside an element.
  cases[2].tree->first()->addch(new CoreXmln(" loose "));
  // A value under the root.
  CoreXmln* rootValue = build({{"K", {"v"}}});
  rootValue->addch(new CoreXmln("top"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoreXml_ from;
    if (c.tree != nullptr) {
      from.setrt(c.tree);
    } else {
      ASSERT_NE(from.parse(c.text), nullptr);
    }
    // Each side's tree as raw names, "none" without one and "refused" when
    // the reader refuses the text (both sides alike).
    auto tree = [](auto read) -> std::string {
      try {
        const CoreXmln* r = read();
        return r == nullptr ? "none" : raw(r);
      } catch (const CoreAnsx&) {
        return "refused";
      }
    };
    CoreXml_ want, got;
    EXPECT_EQ(tree([&] { return got.reread(from); }), tree([&] { return want.parse(from.totxt(false, false)); }));
    EXPECT_EQ(std::string(got.totxt(false, false).text()), std::string(want.totxt(false, false).text()));
  }
  CoreXml_ from, want, got;
  from.setrt(rootValue);
  EXPECT_EQ(raw(got.reread(from)), raw(want.parse(from.totxt(false, false))));
}
