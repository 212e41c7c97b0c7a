// What one instance of the effect holds on the heap, played by the VST 2.4
// test host beside the demo library: made (its start program booted, its
// editor never asked for) and after a program load. A first instance is
// made before anything is counted, so what the instances of a process
// share (the library's tables, the FFT plans) is not counted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EngineDir.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TreePath.h"
#include "tests/tools/HostRun.h"
#include "tools/render/Render.h"
#include "tools/vsthost/VstHost.h"

namespace {

constexpr int32_t kMemRate = 48000;
constexpr int32_t kMemBlock = 256;

// memStart: an instance of the effect, opened and running.
std::unique_ptr<vsthost::VstHost> memStart(const std::string& library) {
  vsthost::HostScript s;
  s.rate = kMemRate;
  s.block = kMemBlock;
  std::string error;
  auto h = vsthost::VstHost::load(library, error, s);
  EXPECT_NE(h, nullptr) << error;
  if (h) {
    h->open();
    h->setRate(kMemRate);
    h->setBlock(kMemBlock);
    h->resume();
  }
  return h;
}

// memBooted: waits (at most 10 s) until the instance's state is no longer
// the engine's empty one: its start program has booted.
bool memBooted(vsthost::VstHost& h, const std::vector<uint8_t>& empty) {
  for (int i = 0; i < 1000; ++i) {
    if (h.chunk() != empty) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// memPlay: a second of a tone through the instance.
void memPlay(vsthost::VstHost& h) {
  std::vector<float> l(kMemBlock), r(kMemBlock), ol(kMemBlock), orr(kMemBlock);
  for (int32_t i = 0; i < kMemBlock; ++i) l[i] = r[i] = static_cast<float>(0.25 * std::sin(0.03 * i));
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  for (int32_t b = 0; b < kMemRate / kMemBlock; ++b) h.process(in, out, kMemBlock);
}

// memSelect: selects the program `name`, waits until it plays and plays a
// second of a tone through it; false when the effect has no such program
// or did not take it.
bool memSelect(vsthost::VstHost& h, const char* name) {
  const int32_t p = h.findProgram(name);
  if (p <= 0) return false;
  h.setProgram(p);
  hostrun::settle(h);
  if (h.program() != p) return false;
  memPlay(h);
  return true;
}

double mb(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// An instance holds what its program and its configuration use: no
// skinned editor before a host asks for one (its tables, decoded skin
// pictures and display panel took about 2.5 MB), no node storage for
// program elements no program uses (2.5 MB), crossfade buffers of one DSP
// buffer rather than the whole fade (0.7 MB at 48 kHz), and for the Room
// program's convolution overlap buffers of 3 partitions and accumulator
// rings without a spare entry (1 MB), and for a stereo engine pair no
// running state of the left kernel's row in the right engine before the
// pair plays mono (1.9 MB) and one transform work area per partition size
// for both engines (0.5 MB), and for the partitioned engine's transforms'
// work areas without the staging copy pool buffers never need (0.23 MB),
// and the Room program's kernel vectors held once by the instances of a
// process that load the same ones (the first instance plays Room too: 1 MB),
// the convolution tail's two kernel slots per row where it kept three
// (1.75 MB), and the fixed texts of the skin model's records and of the
// preset banks' slots lent by literals, with a set-up item's LED slots made
// with its first LED (0.65 MB: every one of the layout's 320 items, 128
// sliders and 40 meters held buffers of its own for texts most skins never
// give), and the Room program's accumulator rings sized by its plan (e-1
// entries a segment, e-2 for the tail, where they held e: 0.72 MB), and
// the skin's layout held once by the instances of a process that play one
// skin, with the parsed skin document dropped once read (0.32 MB: the
// layout's arrays alone, 0.26 MB, held by each instance again would break
// each bound). Made and booted it now holds about 4.8 MB, 5.57 MB after the
// Dynamics program has loaded and 14.16 MB after the Room program (5.11,
// 5.89 and 14.48 MB with a layout and document of each instance's own;
// 15.2 MB with rings of e entries; 5.8, 6.5 and
// 15.9 MB with texts and LED slots of every record's own; with whole-fade
// crossfade buffers 6.4, 7.2 and, with the convolution buffers before, 23.0
// MB; before the engine pair's two changes 21.3 MB, with the right engine's
// unused row alone 20.8 MB, with a work area per engine alone 19.3 MB;
// 18.85 MB with the staging copies and kernel vectors of its own, 18.6 MB
// with the vectors of its own alone; 17.6 MB with three tail slots per
// row); each bound lies between.
TEST(InstanceMemory, AnInstanceHoldsOnlyWhatItsProgramUses) {
  constexpr double kMadeMb = 4.95;
  constexpr double kLoadedMb = 5.72;
  constexpr double kRoomMb = 14.32;
  EngineDir d(TV_TALVONCORE);
  auto first = memStart(d.library);
  ASSERT_TRUE(first);
  const std::vector<uint8_t> empty = first->chunk();
  ASSERT_TRUE(memBooted(*first, empty));
  memPlay(*first);
  // The first instance plays the Room program too, so what the process
  // shares for it (the transform plans of its partition sizes) is made
  // before anything is counted.
  ASSERT_TRUE(memSelect(*first, "Room"));

  const int64_t before = heapInUse();
  auto h = memStart(d.library);
  ASSERT_TRUE(h);
  ASSERT_TRUE(memBooted(*h, empty));
  memPlay(*h);
  const int64_t made = heapInUse() - before;

  ASSERT_TRUE(memSelect(*h, "Dynamics"));
  const int64_t loaded = heapInUse() - before;

  ASSERT_TRUE(memSelect(*h, "Room"));
  const int64_t roomLoaded = heapInUse() - before;

  EXPECT_LT(mb(made), kMadeMb) << "an instance made and booted";
  EXPECT_LT(mb(loaded), kLoadedMb) << "an instance after loading the Dynamics program";
  EXPECT_LT(mb(roomLoaded), kRoomMb) << "an instance after loading the Room program";
  RecordProperty("made_kb", static_cast<int>(made / 1024));
  RecordProperty("loaded_kb", static_cast<int>(loaded / 1024));
  RecordProperty("room_kb", static_cast<int>(roomLoaded / 1024));
}

// roomRender: an offline render of the test signal through the Room
// program (a fresh instance), compared with the render `sameAs` when given:
// the largest sample difference (-1 without a comparison or when the render
// failed, which fails the test).
double roomRender(const EngineDir& d, const std::string& out, const std::string& sameAs) {
  RenderOptions o;
  o.library = d.library;
  o.input = d.dir / "signal.wav";
  o.output = d.dir / out;
  o.program = "Room";
  o.block = kMemBlock;
  o.offline = true;
  o.warmup = 0.25;
  o.sameAs = sameAs;
  RenderReport r;
  std::string error;
  EXPECT_TRUE(Render::run(o, r, error)) << error;
  return error.empty() ? r.sameAsError : -1.0;
}

// Instances of a process whose programs load the same kernel vectors hold
// them once: a render through an instance that shares them with a playing
// one, and through one that shares what a closed instance loaded first (the
// second instance's use keeps them), gives the bits of a render made alone.
TEST(InstanceMemory, InstancesSharingKernelVectorsRenderAsAlone) {
  EngineDir d(TV_TALVONCORE);
  (void)roomRender(d, "alone.wav", "");
  ASSERT_FALSE(HasFailure());
  const std::string alone = d.dir / "alone.wav";
  auto playRoom = [&]() {
    auto h = memStart(d.library);
    const std::vector<uint8_t> empty = h->chunk();
    EXPECT_TRUE(memBooted(*h, empty));
    EXPECT_TRUE(memSelect(*h, "Room"));
    return h;
  };
  auto first = playRoom();
  EXPECT_EQ(roomRender(d, "beside.wav", alone), 0.0) << "beside an instance playing the program";
  auto second = playRoom();
  first.reset();
  EXPECT_EQ(roomRender(d, "after.wav", alone), 0.0) << "after the instance that loaded the vectors first closed";
  memPlay(*second);
}

}  // namespace
