// The remote-capable instance builds the instance of its fifteen values with
// the engine's own libraries, and goes with all it took from the pool; over
// the demo library, a full state restore keeps a rate-named slot's names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/documents/CoreFsys.h"
#include "engine/library/CorePlib.h"
#include "engine/remote/CorePrct.h"
#include "tests/core/PrcsRig.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"

TEST(CorePrct, BuildsTheInstanceOfItsValues) {
  PrcsRig rig;
  const int64_t before = rig.pool->allocated();
  {
    CorePrct p(rig.init(1, rig.master("<HDIMMAX>2</HDIMMAX><PRESETSUBPATH>PRESETS/</PRESETSUBPATH>"
                                      "<SETUPROMNAME>SETUP.XML</SETUPROMNAME>")));
    ASSERT_FALSE(p.failed());
    EXPECT_EQ(p.instanceno(), 1);
    EXPECT_EQ(p.callerrate(), 48000);
    EXPECT_EQ(p.kernelunits().size(), 3u);
    ASSERT_TRUE(p.proglibrary().valid());
    const auto* lib = dynamic_cast<CorePlib*>(p.proglibrary().get());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(std::string(lib->args().datadir.text()), rig.datadir);
    EXPECT_TRUE(p.presetlibrary().valid());
    EXPECT_EQ(p.presetprograms(), 0);  // the least library holds no programs
    EXPECT_TRUE(p.dictionary().valid() && p.modulecatalogue().valid() && p.keyindex().valid() && p.program().valid());
  }
  EXPECT_EQ(rig.pool->allocated(), before);
}

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// valueOf: the text of the first element `key` in a chunk ("<missing>" when
// there is none).
std::string valueOf(const std::string& chunk, const std::string& key) {
  const std::size_t from = chunk.find("<" + key + ">");
  const std::size_t to = chunk.find("</" + key + ">");
  if (from == std::string::npos || to == std::string::npos) return "<missing>";
  return chunk.substr(from + key.size() + 2, to - from - key.size() - 2);
}

}  // namespace

// The demo library with its bank naming the room program by its rate
// ("Room$RATEKHZ.xml", read as Room48.xml at the default rate of 48 kHz):
// a full state chunk restored into the instance leaves the slot's file
// name and its alternative name as they were, and the next chunk names the
// same files.
TEST(CorePrct, FullRestoreKeepsARateNamedSlotsNames) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
  dir.put("talvoncore.xml", replaced(TempDir::read(dir / "talvoncore.xml"), "</MASTER>",
                                     "<DEFAULTRATEKHZ>48</DEFAULTRATEKHZ></MASTER>"));
  dir.put("data/Setup/DemoBank.xml",
          replaced(TempDir::read(dir / "data/Setup/DemoBank.xml"), "Room.xml", "Room$RATEKHZ.xml"));
  std::filesystem::rename(dir / "data/Programs/Room.xml", dir / "data/Programs/Room48.xml");
  std::filesystem::rename(dir / "data/Vectors/Room.T2V", dir / "data/Vectors/Room48.T2V");

  CoreHndl<CorePool> pool(new CorePool());
  PrcsInit a;
  a.pool = pool;
  a.cfgdir = CoreStrg((dir.path() + "/").c_str());
  a.rate = DemoLibrary::kRate;
  a.cfgname = CoreStrg("talvoncore");
  a.logelsewhere = 1;
  a.ctxfsys = CoreHndl<CoreFsys>(new CoreFsys(pool));
  CorePrct p(std::move(a));
  ASSERT_FALSE(p.failed());
  ASSERT_FALSE(p.rboot()) << "the boot ran to its end";
  const int32_t room = 1;
  ASSERT_EQ(std::string(p.proglibrary()->name(room).text()), "Room");
  p.selpr(room, true, false, false, false, true);
  ASSERT_EQ(p.fellbackflag(), 0);
  ASSERT_EQ(p.currentslot(), room);

  auto names = [&] {
    bool alt = false;
    const std::string file = p.proglibrary()->filnm(room, alt, true).text();
    return file + (alt ? " alt " : " ") + p.proglibrary()->filnm(room, DemoLibrary::kRate).text();
  };
  const std::string before = names();
  EXPECT_NE(before.find(" alt "), std::string::npos) << before;
  EXPECT_NE(before.find("Room48.xml"), std::string::npos) << before;
  CoreStrg out("");
  ASSERT_GT(p.getck(out, 0), 1);
  const std::string chunk = out.text();
  ASSERT_NE(chunk.find("Room$RATEKHZ.xml"), std::string::npos) << chunk;

  p.setck(CoreStrg(chunk.c_str()), static_cast<int32_t>(chunk.size()), 0);
  EXPECT_EQ(p.currentslot(), room);
  EXPECT_EQ(names(), before);
  CoreStrg again("");
  p.getck(again, 0);
  for (const char* key : {"ORIGINALFILENAME", "ORIGINALALTERNATIVEFILENAME", "VECTORFILENAME"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(valueOf(again.text(), key), valueOf(chunk, key));
  }
}
