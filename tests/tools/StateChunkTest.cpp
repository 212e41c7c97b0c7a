// The state chunk (effGetChunk) of each demo program once it plays, through
// the effect library in the VST 2.4 test host: the bytes of its first read
// are those of the reviewed file beside the sources, and every later read
// of the unchanged program, also after the program is loaded again, gives
// the same bytes; a read after a change gives the bytes of an instance that
// reads only after the same change.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/EngineDir.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"
#include "tests/tools/HostRun.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/vsthost/VstHost.h"

namespace {

constexpr double kChunkRate = 48000.0;
constexpr int32_t kChunkBlock = 256;

// play: `blocks` host blocks of silence.
void play(vsthost::VstHost& h, int32_t blocks) {
  std::vector<float> l(kChunkBlock), r(kChunkBlock), ol(kChunkBlock), orr(kChunkBlock);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  for (int32_t b = 0; b < blocks; ++b) h.process(in, out, kChunkBlock);
}

std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// playing: a fresh instance of the effect in `dir` playing the demo program
// `name`: its selection has run once the effect tells the host (a display
// update); null when it never does (within a deadline). The host is an
// offline one, whose blocks start once what it asked for has landed (the
// engine started and the program installed): the selection's display
// update alone came, on a busy machine, before the fresh engine had
// started, and the state read then was the program's stored text.
std::unique_ptr<vsthost::VstHost> playing(const EngineDir& dir, const std::string& name) {
  vsthost::HostScript s;
  s.rate = kChunkRate;
  s.block = kChunkBlock;
  s.level = 4;  // offline
  std::string error;
  auto h = vsthost::VstHost::load(dir.library, error, s);
  EXPECT_NE(h, nullptr) << error;
  if (!h) return h;
  h->open();
  h->setRate(kChunkRate);
  h->setBlock(kChunkBlock);
  h->resume();
  const int32_t index = h->findProgram(name);
  EXPECT_GE(index, 0) << name;
  if (index < 0) return nullptr;
  h->setProgram(index);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (h->displayUpdates() == 0 && std::chrono::steady_clock::now() < deadline) play(*h, 1);
  EXPECT_GT(h->displayUpdates(), 0) << name << " never ran its selection";
  return h->displayUpdates() > 0 ? std::move(h) : nullptr;
}


}  // namespace

TEST(StateChunk, DemoProgramsGiveTheReviewedBytesOnEveryRead) {
  EngineDir dir(TV_TALVONCORE);
  for (const auto& program : DemoLibrary::programs()) {
    SCOPED_TRACE(program.name);
    auto h = playing(dir, program.name);
    ASSERT_NE(h, nullptr);
    const std::string first = bytes(h->chunk());
    ASSERT_FALSE(first.empty());
    golden(TALVON_TOOLS_GOLDEN_DIR, "chunk_" + program.name + ".bin", first);
    // Compared as a whole (no byte dump of a packed chunk on failure).
    EXPECT_TRUE(bytes(h->chunk()) == first) << "a second read of the unchanged program differs";
    h->setProgram(h->findProgram(program.name));
    hostrun::settle(*h);
    EXPECT_TRUE(bytes(h->chunk()) == first) << "the program loaded again gives another state";
  }
}

// A read after the host changed what the state holds (a parameter, the
// program, a restored state, blocks played) gives the bytes of an instance
// given the same changes that reads only then: no earlier read's bytes are
// handed out again for a changed state. The instance that reads between the
// steps of a change reads after each.
TEST(StateChunk, ReadAfterAChangeGivesTheBytesOfAFreshRead) {
  EngineDir dir(TV_TALVONCORE);
  std::string tremolo;
  ASSERT_TRUE(readGolden(TALVON_TOOLS_GOLDEN_DIR, "chunk_Tremolo.bin", "", tremolo));
  using Step = std::function<void(vsthost::VstHost&)>;
  struct Case {
    const char* label;
    bool changes;  // the steps give another state than before them
    std::vector<Step> steps;
  };
  auto param = [](float v) { return [v](vsthost::VstHost& h) { h.setParam(0, v); }; };
  const std::vector<Case> cases = {
      {"blocks played", false, {[](vsthost::VstHost& h) { play(h, 64); }}},
      {"a parameter written", true, {param(0.25f)}},
      {"a parameter written twice", true, {param(0.25f), param(0.75f)}},
      {"another program chosen, then the first again", false,
       {[](vsthost::VstHost& h) {
          h.setProgram(h.findProgram("Room"));
          hostrun::settle(h);
          play(h, 8);
        },
        [](vsthost::VstHost& h) {
          h.setProgram(h.findProgram("Dynamics"));
          hostrun::settle(h);
          play(h, 8);
        }}},
      {"another program's state restored", true,
       {[&](vsthost::VstHost& h) {
         ASSERT_TRUE(h.setChunk(std::vector<uint8_t>(tremolo.begin(), tremolo.end())));
         hostrun::settle(h);
         play(h, 8);
       }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = playing(dir, "Dynamics");
    auto fresh = playing(dir, "Dynamics");
    ASSERT_NE(read, nullptr);
    ASSERT_NE(fresh, nullptr);
    const std::string before = bytes(read->chunk());
    std::string after;
    for (const Step& step : c.steps) {
      step(*read);
      step(*fresh);
      after = bytes(read->chunk());
    }
    // Compared as a whole (no byte dump of a packed chunk on failure).
    EXPECT_TRUE(after == bytes(fresh->chunk())) << "the read after the change differs from a fresh read";
    EXPECT_EQ(after != before, c.changes);
    EXPECT_TRUE(bytes(read->chunk()) == after) << "a second read after the change differs";
  }
}
