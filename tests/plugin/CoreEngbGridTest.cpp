// Where the instances of a multi-instance set-up stand in the processing
// host: three real instances over the demo library, made the way the effect
// makes its engine, each answering its routing cell's position (16-bit 270
// and 536) from its configuration or from the cell a routing file matched,
// and placed by it: a chain by default, the stages ROW gives, the grid order
// in column mode, and list order in column mode when no instance has a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CoreMhst.h"
#include "engine/plugin/CorePctx.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"

namespace {

constexpr int16_t kGridAll = -1;
constexpr int32_t kGridBlock = 256;

std::string gridKey(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }

// gridCell: a routing file's cell for setup `n`.
std::string gridCell(const std::string& at, int n) { return gridKey(at, gridKey("SETUP", std::to_string(n))); }

// A routing file with a cell for each of the three setups: setup 3 and 1 in
// the first row, setup 2 in the second.
const std::string kGridRouting =
    gridKey("ROUTINGFILE", gridKey("ROUTING", gridKey("ROW0", gridCell("COL0", 3) + gridCell("COL1", 1)) +
                                                  gridKey("ROW1", gridCell("COL0", 2))));

// GridLib: the demo library with three instances and `extra` keys in the
// master configuration (the routing file beside the data's setups).
struct GridLib {
  TempDir dir;
  explicit GridLib(const std::string& extra) {
    std::string error;
    EXPECT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
    std::string master = TempDir::read(dir / "talvoncore.xml");
    const std::size_t end = master.find("</MASTER>");
    EXPECT_NE(end, std::string::npos);
    master.insert(end, "<SETUPS>3</SETUPS><FADEINBYPASS>5000</FADEINBYPASS>" + extra);
    dir.put("talvoncore.xml", master);
    const std::string bank = TempDir::read(dir / "data/Setup/DemoBank.xml");
    dir.put("data/Setup/DemoBank2.XML", bank);
    dir.put("data/Setup/DemoBank3.XML", bank);
    dir.put("data/ROUTE.XML", kGridRouting);
  }
  CoreHndl<CorePctx> open() const {
    CoreHndl<CorePctx> ctx(new CorePctx(CoreStrg((dir.path() + "/").c_str()), DemoLibrary::kRate,
                                        CoreStrg("talvoncore"), nullptr, nullptr, nullptr, 0));
    CoreEngn& e = *ctx->engine();
    e.setbb(prcscode::bln::kRaiseOnly, false, nullptr, kGridAll);
    e.setbi(prcscode::int_::kEngineRate, DemoLibrary::kRate, nullptr, kGridAll);
    e.setbi(prcscode::int_::kHostBuffer, kGridBlock, nullptr, kGridAll);
    e.setbv(prcscode::cmd::kExtLatencyReset, nullptr, kGridAll);
    return ctx;
  }
};

// peak: the largest output sample of the engine over 48,000 frames of noise.
double peak(CoreEngn& e) {
  const std::size_t n = 48000;
  const std::vector<double> in[2] = {testsig::noise(n, 811, 0.4), testsig::noise(n, 812, 0.4)};
  std::vector<double> out[2] = {std::vector<double>(n), std::vector<double>(n)};
  double most = 0.0;
  for (std::size_t at = 0; at < n; at += kGridBlock) {
    void* ip[2] = {const_cast<double*>(in[0].data() + at), const_cast<double*>(in[1].data() + at)};
    void* op[2] = {out[0].data() + at, out[1].data() + at};
    const auto frames = static_cast<int32_t>(std::min<std::size_t>(kGridBlock, n - at));
    e.prcss(BlockCtx{.in = ip, .out = op, .frames = frames, .format = SampleFormat::f64, .hostChannels = 2});
  }
  for (const auto& c : out)
    for (double v : c) most = std::max(most, v < 0 ? -v : v);
  return most;
}

TEST(CoreEngbGrid, InstancesStandWhereTheirRoutingCellsPutThem) {
  using Places = std::vector<std::pair<int32_t, int32_t>>;  // (stage, instance index) in registration order
  using Cells = std::vector<std::pair<int16_t, int16_t>>;   // (16-bit 270, 16-bit 536) of instances 1 to 3
  const struct Case {
    const char* label;
    std::string keys;
    Cells cells;
    Places places;
  } cases[] = {
      // A row of -1 is the engine's last index as each instance is added: a chain.
      {"no position", "", {{-1, -1}, {-1, -1}, {-1, -1}}, {{0, 0}, {1, 1}, {2, 2}}},
      // ROW written 0.0 (a written 0 reads as absent); the third instance's own
      // pass moves it to the next stage.
      {"ROW and COL configured", gridKey("ROW", "0.0") + gridKey("COL", "2") + gridKey("SETUP3", gridKey("ROW", "1")),
       {{0, 2}, {0, 2}, {1, 2}}, {{0, 0}, {0, 1}, {1, 2}}},
      // Each instance reads the cell of its setup number: rows in order, each
      // row's cells in order.
      {"column mode, cells from a routing file", gridKey("COLUMNMODE", "1") + gridKey("ROUTINGROMNAME", "ROUTE.XML"),
       {{0, 1}, {1, 0}, {0, 0}}, {{0, 2}, {0, 0}, {1, 1}}},
      // No instance takes a cell: each is registered as without column mode.
      {"column mode, no cells", gridKey("COLUMNMODE", "1"), {{-1, -1}, {-1, -1}, {-1, -1}}, {{0, 0}, {1, 1}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GridLib lib(c.keys);
    CoreHndl<CorePctx> ctx = lib.open();
    CoreEngn& e = *ctx->engine();
    ASSERT_EQ(e.count(), 3);
    Cells cells;
    for (int16_t k = 0; k < 3; ++k)
      cells.emplace_back(e.getbh(prcscode::i16::kGroupRow, nullptr, k), e.getbh(prcscode::i16::kGroupColumn, nullptr, k));
    EXPECT_EQ(cells, c.cells);
    Places places;
    for (const CoreMhst::Place& p : e.host()->nodes()) places.emplace_back(p.stage, p.idx);
    EXPECT_EQ(places, c.places);
    EXPECT_GT(peak(e), 0.01) << "the engine plays";
    EXPECT_EQ(e.empties(), 0);
  }
}

}  // namespace
