// Modules: disk and memory libraries, the entry table loaded here or offered
// to a serving engine (a fake client), and images from untrusted places.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/CoreDll_.h"
#include "engine/dsp/CoreDls_.h"
#include "engine/dsp/CoreModh.h"
#include "engine/dsp/CoreModl.h"
#include "engine/platform/Module.h"
#include "tests/dsp/FakeModClient.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/ModuleImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace {

using modimage::fileBytes;
using modimage::imageMaps;

// Builds a handle-owned module from an in-memory image. The defaults mean no serving host and a
// trusted image, so a test names only the condition it changes.
CoreHndl<CoreModl> module(const std::vector<uint8_t>& b, CoreHndl<CoreModh> host = CoreHndl<CoreModh>(),
                          bool trusted = true) {
  return CoreHndl<CoreModl>(new CoreModl(b.data(), static_cast<int32_t>(b.size()), host, trusted));
}

}  // namespace

TEST(ModuleTable, EntriesResolveByPositionFromAnImage) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_PATH);
  // The baseline is taken before the load, and the inner scope drops the last handle before the
  // final check, so a mapping left behind would show as a higher count.
  const size_t maps = imageMaps();
  {
    CoreHndl<CoreModl> m = module(b);
    for (int32_t i = 0; i < CoreModl::kEntries; ++i) {
      // Positions up to kPrdct have an export in this image; later ones up to kEntries do not, and
      // must fail in both resol and entry.
      const bool named = i <= CoreModl::kPrdct;
      EXPECT_EQ(m->resol(i), named) << i;
      EXPECT_EQ(m->entry(i) != nullptr, named) << i;
    }
    EXPECT_FALSE(m->resol(-1));
    EXPECT_FALSE(m->resol(CoreModl::kEntries));
    // Without regard to case, after the exact name.
    EXPECT_EQ(m->getpa(CoreStrg("PRDCT")), m->entry(CoreModl::kPrdct));
    // The loop above has already made lookups that fail, so the error is cleared to prove that the
    // code read next comes from this one.
    plat::modSetError(plat::kModOk);
    EXPECT_EQ(m->getpa(CoreStrg("nothere")), nullptr);
    EXPECT_EQ(plat::modError(), plat::kModSymbol);
    EXPECT_GT(imageMaps(), maps);
  }
  EXPECT_EQ(imageMaps(), maps);
}

// A missing export fails only its own position: kNewi4 still resolves from the same image, and the
// symbol error appears only when kPrdct is asked for.
TEST(ModuleTable, AnImageWithoutAnExportResolvesTheRest) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_NOPRDCT_PATH);
  CoreHndl<CoreModl> m = module(b);
  EXPECT_TRUE(m->resol(CoreModl::kNewi4));
  plat::modSetError(plat::kModOk);
  EXPECT_FALSE(m->resol(CoreModl::kPrdct));
  EXPECT_EQ(plat::modError(), plat::kModSymbol);
}

TEST(ModuleTable, UntrustedImagesNeverLoad) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_PATH);
  const size_t maps = imageMaps();
  FakeModClient::Log log;
  CoreHndl<CoreModh> host(new CoreModh());
  // The fake would accept the image as module 3, so neither the served route nor the local one may
  // be what makes the lookups succeed. The maker is installed before conct, which is the call that
  // leads to a client.
  host->setmk([&log] { return new FakeModClient(log, 3); });
  host->conct(CoreStrg("server"), 1);
  plat::modSetError(plat::kModOk);
  CoreHndl<CoreModl> m = module(b, host, false);
  for (int32_t i = 0; i < CoreModl::kEntries; ++i) EXPECT_FALSE(m->resol(i)) << i;
  EXPECT_EQ(plat::modError(), plat::kModOrigin);
  EXPECT_FALSE(m->library().valid());
  EXPECT_EQ(imageMaps(), maps);
  // Nor is it sent to the serving engine.
  EXPECT_EQ(log.count("rmldm"), 0);
}

TEST(ModuleTable, SameBytesAndSeparateImages) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_PATH);
  CoreDll_ a(b.data(), static_cast<int64_t>(b.size())), c(b.data(), static_cast<int64_t>(b.size()));
  ASSERT_TRUE(a.loaded());
  ASSERT_TRUE(c.loaded());
  // Each holds its own instance of the code and data.
  EXPECT_NE(a.getpa(CoreStrg("prdct")), c.getpa(CoreStrg("prdct")));
  std::vector<uint8_t> changed = b;
  // Flipping the lowest bit always alters the byte, and the length stays equal, so only a
  // comparison of contents can tell this image from the loaded one.
  changed[changed.size() / 2] ^= 1;
  std::vector<uint8_t> longer = b;
  longer.push_back(0);
  struct Row {
    const char* what;
    const std::vector<uint8_t>* bytes;
    int64_t size;
    bool same;
  };
  // The last row passes the original bytes with a size one short: every byte compared would match,
  // so the length has to count as well.
  const Row rows[] = {{"equal bytes", &b, static_cast<int64_t>(b.size()), true},
                      {"one byte changed", &changed, static_cast<int64_t>(b.size()), false},
                      {"another size", &longer, static_cast<int64_t>(longer.size()), false},
                      {"a prefix", &b, static_cast<int64_t>(b.size()) - 1, false}};
  for (const Row& r : rows) EXPECT_EQ(a.sameb(r.bytes->data(), r.size), r.same) << r.what;
  // Neither a null image nor a library that has loaded nothing matches, so an empty state is never
  // taken for a loaded copy.
  EXPECT_FALSE(a.sameb(nullptr, 0));
  EXPECT_FALSE(CoreDls_().sameb(b.data(), static_cast<int64_t>(b.size())));
}

TEST(ModuleTable, DiskLibrariesTakeAbsolutePathsOnly) {
  // An empty name, a bare file name and a relative path are all refused, since the last two would
  // depend on a search path or the working directory. With nothing loaded, unlod returns false.
  for (const char* name : {"", "libTvDlModel.so", "tests/fixtures/dlmodel/libTvDlModel.so"}) {
    CoreDls_ d;
    d.lodfl(CoreStrg(name));
    EXPECT_FALSE(d.isldd()) << name;
    EXPECT_FALSE(d.unlod()) << name;
  }
  CoreDls_ d;
  d.lodfl(CoreStrg(TV_DLMODEL_PATH));
  EXPECT_TRUE(d.isldd());
  EXPECT_TRUE(d.samef(CoreStrg(TV_DLMODEL_PATH)));
  EXPECT_NE(d.getpa(CoreStrg("prdct")), nullptr);
  EXPECT_TRUE(d.unlod());
  EXPECT_FALSE(d.isldd());
}

// A disk library that another user could have changed is not loaded, and
// the refusal is logged once however often the load is tried.
TEST(ModuleTable, DiskLibrariesFromUnsafePlacesAreRefusedAndLoggedOnce) {
  TempDir t;
  const std::string path = t.put("open/m.so", fileBytes(TV_DLMODEL_PATH));
  // Only the directory is opened up. Write access to it is enough to replace the file, whatever
  // the file's own mode.
  ASSERT_EQ(chmod((t / "open").c_str(), 0777), 0);
  LogCapture log(7);
  // Each pass uses a new object, so the log-once rule has to hold across objects and not just
  // within one, while every attempt still sets the origin error.
  for (int i = 0; i < 3; ++i) {
    CoreDls_ d;
    EXPECT_FALSE(d.load(CoreStrg(path.c_str())));
    EXPECT_EQ(plat::modError(), plat::kModOrigin);
  }
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("unsafe place") != std::string::npos; }),
            1)
      << lines.size();
  // The same path loads once the directory is closed again, so an earlier refusal must not be
  // remembered as a lasting verdict on that path.
  ASSERT_EQ(chmod((t / "open").c_str(), 0755), 0);
  CoreDls_ d;
  EXPECT_TRUE(d.load(CoreStrg(path.c_str())));
}

// The served branches against a fake client: what is asked of it, and what
// is then looked up here.
TEST(ModuleTable, ServedTable) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_PATH);
  // One log serves all three blocks. It is declared outside them because the makers capture it by
  // reference and it must outlive each host.
  FakeModClient::Log log;
  {
    // "0" makes no client: modules load here.
    CoreHndl<CoreModh> host(new CoreModh());
    host->setmk([&log] { return new FakeModClient(log, 3); });
    host->conct(CoreStrg("0"), 0);
    EXPECT_EQ(host->client(), nullptr);
    CoreHndl<CoreModl> m = module(b, host);
    EXPECT_TRUE(m->library().valid());
    EXPECT_TRUE(m->resol(CoreModl::kPrdct));
    EXPECT_TRUE(log.lines.empty());
  }
  {
    // The engine refuses the image: loaded here at the first lookup.
    CoreHndl<CoreModh> host(new CoreModh());
    // The -1 answer leaves the module without a served id, and loading here is put off: library()
    // stays invalid until the first resol.
    host->setmk([&log] { return new FakeModClient(log, -1); });
    host->conct(CoreStrg("server"), 7);
    ASSERT_NE(host->client(), nullptr);
    EXPECT_TRUE(host->connected());
    CoreHndl<CoreModl> m = module(b, host);
    EXPECT_EQ(m->sid(), -1);
    EXPECT_FALSE(m->library().valid());
    EXPECT_TRUE(m->resol(CoreModl::kPrdct));
    EXPECT_TRUE(m->library().valid());
    EXPECT_FALSE(m->served(CoreModl::kPrdct));
    EXPECT_EQ(log.count("getbb"), 0);
  }
  // Only the second block has made a client so far, so a single disconnect is due once its host is
  // released.
  EXPECT_EQ(log.count("dscnt"), 1);
  // Cleared so that the exact counts below cover the third block alone.
  log.lines.clear();
  {
    // Served as module 3, which serves "prdct" alone.
    CoreHndl<CoreModh> host(new CoreModh());
    host->setmk([&log] {
      auto* c = new FakeModClient(log, 3);
      c->serves = {CoreModl::kPrdct};
      return c;
    });
    host->conct(CoreStrg("server"), 7);
    CoreHndl<CoreModl> m = module(b, host);
    EXPECT_EQ(m->sid(), 3);
    EXPECT_TRUE(m->resol(CoreModl::kPrdct));
    EXPECT_TRUE(m->served(CoreModl::kPrdct));
    // A served entry resolves yet has no local address, so callers must test served() before
    // calling through entry().
    EXPECT_EQ(m->entry(CoreModl::kPrdct), nullptr);
    EXPECT_FALSE(m->library().valid());
    EXPECT_EQ(log.count("getbb 501 3 4 -1"), 1);
    // Another entry, not served, is looked up here.
    EXPECT_TRUE(m->resol(CoreModl::kNewi4));
    EXPECT_FALSE(m->served(CoreModl::kNewi4));
    EXPECT_TRUE(m->library().valid());
    // The release request goes out once: the second close adds nothing, and neither does
    // destroying the handle, which the check after the block confirms.
    m->close();
    m->close();
    EXPECT_EQ(log.count("getbb 500 3 -1 -1"), 1);
  }
  EXPECT_EQ(log.count("getbb 500 3 -1 -1"), 1);
}
