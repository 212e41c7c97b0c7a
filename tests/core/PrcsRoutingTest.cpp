// The channel routing table: cells read from the configuration and from
// routing files, the load results, and configuration-dependent operands.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/PrcsRouting.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/TempDir.h"

namespace {

std::string kvPrcsRouting(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }
std::string sPrcsRouting(const CoreStrg& t) { return t.text(); }

// cell: a routing cell for a setup number with one channel function.
std::string cell(int setup, const std::string& fun, int input) {
  return kvPrcsRouting("SETUP", std::to_string(setup)) + kvPrcsRouting("INPUT", std::to_string(input)) + kvPrcsRouting("OUTPUT", "7") +
         kvPrcsRouting("CHANFUN3", kvPrcsRouting("FUN", fun) + kvPrcsRouting("A", "a-" + fun) + kvPrcsRouting("B", "b-" + fun) + kvPrcsRouting("CONFIGB2", "b2-" + fun));
}

// A file whose second row holds the cell of setup 2, after one cell in the
// first row.
const std::string kFile = kvPrcsRouting("ROUTINGFILE", kvPrcsRouting("ROUTING", kvPrcsRouting("ROW0", kvPrcsRouting("COL0", cell(7, "FIRST", 1))) +
                                                             kvPrcsRouting("ROW1", kvPrcsRouting("COL0", cell(2, "SECOND", 2)))));

struct Table {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool, CoreStrg((dir.path() + "/").c_str()), false)};
  PrcsRouting rt;

  Table() {
    rt.setup = 2;
    dir.put("ROUTE.XML", kFile);
    dir.put("NOMATCH.XML", kvPrcsRouting("R", kvPrcsRouting("ROUTING", kvPrcsRouting("ROW0", kvPrcsRouting("COL0", cell(9, "X", 1))))));
    dir.put("NOROUTING.XML", kvPrcsRouting("R", kvPrcsRouting("OTHER", "1")));
    dir.put("BROKEN.XML", "</a></b>");
    // A filled table to see what a load keeps.
    CoreXml_ doc;
    rt.rtrdc(*doc.parse(CoreStrg(kvPrcsRouting("C", cell(0, "KEPT", 5)).c_str()))->first());
  }
  int16_t load(const char* name) { return rt.rtlod(CoreStrg(name), fsys, pool, CoreStrg("")); }
};

TEST(PrcsRouting, LoadResults) {
  {
    Table t;
    EXPECT_EQ(t.load("ROUTE.XML"), 1);
    EXPECT_EQ(t.rt.ROW, 1);
    EXPECT_EQ(t.rt.COL, 0);
    EXPECT_EQ(t.rt.INPUT, 2);
    EXPECT_EQ(t.rt.OUTPUT, 7);
    EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::FUN)), "SECOND");
    EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::A)), "a-SECOND");
    EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::C)), "NULL");
    EXPECT_EQ(t.rt.result, 1);
    EXPECT_EQ(t.rt.loaded, 1);
    EXPECT_EQ(sPrcsRouting(t.rt.rname()), "ROUTE.XML");
  }
  {
    // Without a context manager a temporary one is based on the data path.
    Table t;
    const std::string data = t.dir.path() + "/";
    EXPECT_EQ(t.rt.rtlod(CoreStrg("ROUTE.XML"), CoreHndl<CoreFsys>(), t.pool, CoreStrg(data.c_str())), 1);
    EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::FUN)), "SECOND");
  }
  struct Row {
    const char* label;
    const char* name;
    int16_t result;
    bool kept;  // the table as it was before the load
  };
  const Row rows[] = {
      {"no matching cell: cleared", "NOMATCH.XML", -1, false},
      {"no ROUTING: kept", "NOROUTING.XML", -1, true},
      {"missing file: kept", "MISSING.XML", -2, true},
      {"malformed file: kept", "BROKEN.XML", -2, true},
      {"name with a parent step: kept", "sub/../ROUTE.XML", -2, true},
      {"absolute name: kept", "/etc/passwd", -2, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Table t;
    t.dir.dir("sub");  // "sub/../ROUTE.XML" names a file that exists
    EXPECT_EQ(t.load(r.name), r.result);
    EXPECT_EQ(t.rt.result, r.result);
    EXPECT_EQ(t.rt.loaded, r.result != -2 ? 1 : 0);
    EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::FUN)), r.kept ? "KEPT" : "NULL");
    EXPECT_EQ(t.rt.INPUT, r.kept ? 5 : 0);
    // Operands stay: clearing only ends the function.
    EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::A)), "a-KEPT");
  }
}

TEST(PrcsRouting, ConfigurationOperands) {
  Table t;
  ASSERT_EQ(t.load("ROUTE.XML"), 1);
  CoreXml_ doc;
  // An entry without FUN stays unused and is skipped.
  t.rt.rtrdc(*doc.parse(CoreStrg(kvPrcsRouting("C", kvPrcsRouting("CHANFUN5", kvPrcsRouting("B", "b") + kvPrcsRouting("CONFIGB2", "z"))).c_str()))->first());

  t.rt.config = 2;
  t.rt.rtcfg();
  EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::B)), "b2-SECOND");
  EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::C)), "") << "present neither as CONFIGC2 nor as C";
  EXPECT_EQ(sPrcsRouting(t.rt.text(4, RtText::B)), "b");

  t.rt.config = -1;
  t.rt.rtcfg();
  EXPECT_EQ(sPrcsRouting(t.rt.text(2, RtText::B)), "b-SECOND");
  EXPECT_EQ(sPrcsRouting(t.rt.cfgvl(2, CoreStrg("CONFIGB2"))), "b2-SECOND");
  EXPECT_EQ(sPrcsRouting(t.rt.cfgvl(2, CoreStrg("NONE"))), "");
  EXPECT_EQ(sPrcsRouting(t.rt.cfgvl(99, CoreStrg("B"))), "");
  EXPECT_EQ(sPrcsRouting(t.rt.text(99, RtText::FUN)), "NULL");
}

}  // namespace
