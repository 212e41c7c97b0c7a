/*
 * Feeds damaged, over-long and over-deep XML and JSON to CoreXml_ and checks which of two results
 * each gives: a partial tree, or a thrown CoreAnsx that leaves no root. One table drives the
 * reading cases. The second test builds chains of nodes by hand, past the reader's own depth
 * check, and expects text and save to accept kMaxDepth levels and refuse 100,000.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/documents/CoreXml_.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/support/TempDir.h"

namespace {

// Reserves the full size first, so 100,000 repetitions are appended without regrowing the string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

enum class Outcome { Tree, Throws };

}  // namespace

// Hostile and broken documents give the documented failure result: either
// the tree read so far, or an empty CoreAnsx with the document cleared. None
// may crash, overflow the stack or leak (checked under AddressSanitizer).
TEST(MalformedInput, Table) {
  // One character past the limit, against maxName exactly at it, so the pair pins kMaxTag as the
  // longest accepted name.
  const std::string longName(CoreXmlb::kMaxTag + 1, 'N');
  const std::string maxName(CoreXmlb::kMaxTag, 'N');
  const int deep = 100000;
  struct Case {
    const char* what;
    std::string text;
    bool strip;
    Outcome outcome;
    // Counts direct children only: "<A><B>12" gives 1, as B lies under A, while a JSON list cut
    // off in its second element gives 2, one A per element. Throws rows ignore it.
    int topCount;  // children of the root when a tree is given
  } cases[] = {
      {"one close tag too many", "<A>1</A></A>", false, Outcome::Throws, 0},
      {"close tag first", "</A>", false, Outcome::Throws, 0},
      {"truncated inside data", "<A><B>12", false, Outcome::Tree, 1},
      {"truncated inside a tag", "<A><B>1</B></", false, Outcome::Tree, 1},
      {"truncated after <", "<A>1</A><", false, Outcome::Tree, 1},
      {"unterminated comment, stripped", "<A>1</A><!-- <B>", true, Outcome::Tree, 1},
      {"unterminated comment, kept", "<A>1</A><!-- <B", false, Outcome::Tree, 1},
      {"over-long open tag", "<" + longName + ">1</" + longName + ">", false, Outcome::Throws, 0},
      {"over-long close tag", "<A>1</" + longName + ">", false, Outcome::Throws, 0},
      {"longest tag accepted", "<" + maxName + ">1</A>", false, Outcome::Tree, 1},
      {"over-long declaration is skipped", "<!" + longName + "><A>1</A>", false, Outcome::Tree, 1},
      {"10^5-deep nesting", repeat("<A>", deep) + repeat("</A>", deep), false, Outcome::Throws, 0},
      {"10^5-deep unclosed nesting", repeat("<A>", deep), false, Outcome::Throws, 0},
      {"nesting at the limit", repeat("<A>", CoreXmlb::kMaxDepth) + repeat("</A>", CoreXmlb::kMaxDepth), false,
       Outcome::Tree, 1},
      {"JSON 10^5-deep objects", repeat("{\"A\":", deep) + "\"1\"" + repeat("}", deep), false, Outcome::Throws, 0},
      {"JSON 10^5 opening braces", repeat("{", deep), false, Outcome::Throws, 0},
      {"JSON 10^5-deep arrays of objects", "{" + repeat("\"A\":[{", deep), false, Outcome::Throws, 0},
      {"JSON nesting within the limit", repeat("{\"A\":", 500) + "\"1\"" + repeat("}", 500), false, Outcome::Tree, 1},
      {"JSON truncated string", "{\"A\":\"unterminated", false, Outcome::Tree, 1},
      {"JSON truncated key", "{\"A\":\"1\",\"B", false, Outcome::Tree, 2},
      {"JSON stray closers", "{\"A\":\"1\"}}]]", false, Outcome::Tree, 1},
      {"JSON only a brace", "{", false, Outcome::Tree, 0},
      {"JSON truncated inside an array", "{\"A\":[\"1\",\"2", false, Outcome::Tree, 2},
      {"JSON truncated after an array opener", "{\"A\":[", false, Outcome::Tree, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreXml_ doc(c.strip);
    // Loads a tree first, so a failed parse must visibly clear it, and a good one must replace OLD
    // instead of adding to it, which would raise the child count.
    doc.parse("<OLD>1</OLD>");
    if (c.outcome == Outcome::Throws) {
      // Caught by hand, not with EXPECT_THROW, because the exception's message is checked too.
      bool thrown = false;
      try {
        doc.parse(CoreStrg(c.text.c_str()));
      } catch (const CoreAnsx& e) {
        thrown = true;
        EXPECT_STREQ(e.msg().text(), "");
      }
      EXPECT_TRUE(thrown);
      EXPECT_EQ(doc.root(), nullptr);
      EXPECT_STREQ(doc.totxt(false, false).text(), "0");
    } else {
      CoreXmln* root = nullptr;
      EXPECT_NO_THROW(root = doc.parse(CoreStrg(c.text.c_str())));
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(root->nkids(), c.topCount);
    }
  }
}

// Writers refuse trees deeper than the readers accept instead of recursing
// without bound; a depth the readers accept is written and read back.
TEST(MalformedInput, WritersLimitDepth) {
  for (int depth : {CoreXmlb::kMaxDepth, 100000}) {
    SCOPED_TRACE(depth);
    CoreXml_ doc;
    doc.setrt(nullptr);
    CoreXmln* cur = doc.root();
    for (int i = 0; i < depth; ++i) {
      CoreXmln* next = new CoreXmln("A");
      cur->addch(next);
      cur = next;
    }
    // The value node sits one level below the last A and does not count towards the limit:
    // kMaxDepth nested A nodes plus "v" must still be written.
    cur->addch(new CoreXmln("v"));
    const bool fits = depth <= CoreXmlb::kMaxDepth;
    for (bool json : {false, true}) {
      const CoreStrg text = doc.text(false, false, json);
      if (!fits) {
        // The same text a document without a root gives, so a refusal shows no partial output.
        EXPECT_STREQ(text.text(), "0");
        continue;
      }
      CoreXml_ back;
      EXPECT_NO_THROW(back.parse(text));
      ASSERT_NE(back.root(), nullptr);
      // Trimmed because values read from text carry a blank in front.
      EXPECT_STREQ(back.root()->fndrc("v")->name.trim().text(), "v");
    }
    const TempDir tmp;
    // Where text answers a refusal with "0", save returns false.
    EXPECT_EQ(doc.save((tmp / "deep.xml").c_str(), false, false, false), fits);
  }
}
