// What the program loader and the boot read through the library face: a
// text held in memory only when no file gave it, the start program from the
// bank's LOAD entry.
#include <gtest/gtest.h>

#include "engine/runtime/CoreLock.h"
#include "tests/library/PlibFixture.h"

TEST(CorePlibMarks, TextInMemoryOnlyWithoutAFile) {
  struct Case {
    const char* label;
    bool fromfile;   // the slot was read from a program file
    bool header;     // only its header is known
    bool inmem;
  };
  for (const Case& c : {Case{"set as text", false, false, true}, Case{"read from its file", true, false, false},
                        Case{"header only", false, true, false}}) {
    SCOPED_TRACE(c.label);
    PlibFixture f;
    PlibFace& face = f.lib;
    if (c.fromfile) {
      f.dir.put("Programs/hall.xml", "<PROGRAM><NAME>Hall</NAME></PROGRAM>");
      CoreLock hold(f.lib.lock());
      ASSERT_TRUE(f.lib.readp(2, CoreStrg("hall.xml"), CoreStrg("0"), 1, false, CoreStrg("0")));
    } else {
      f.fill(2, "Hall", "hall.xml");
      if (c.header) {
        CoreLock hold(f.lib.lock());
        f.lib.slot(2)->hdronly = 1;
      }
    }
    EXPECT_EQ(face.inmem(2), c.inmem);
    EXPECT_FALSE(face.inmem(3)) << "unused slot";
    EXPECT_FALSE(face.inmem(-1)) << "refused index";
    EXPECT_TRUE(f.free());
  }
}

TEST(CorePlibMarks, StartProgram) {
  PlibFixture f;
  PlibFace& face = f.lib;
  EXPECT_EQ(face.start(), -1);
  f.dir.put("Programs/b.xml", "<PROGRAM><NAME>B</NAME></PROGRAM>");
  EXPECT_TRUE(f.lib.ldbnk(CoreStrg("0"), 0, 1, -1, 0, 0, 0,
                          CoreStrg("<SETUP><PROGRAM><FILENAME>b.xml</FILENAME><SEQUENCE>7</SEQUENCE><LOAD>1</LOAD>"
                                   "</PROGRAM></SETUP>")));
  EXPECT_EQ(face.start(), 7);
}
