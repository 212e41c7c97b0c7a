// The MIDI learn table's per-block advance against a naive array loop that
// queues, advances and applies the same events with no lock and no copies.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "SideBySide.h"
#include "engine/core/CoreMidi.h"

namespace {

constexpr int32_t kBlock = 64;
constexpr int32_t kBlocks = 1000;  // blocks per timed run

// NaiveMidi: the same slots and queue in plain arrays.
struct NaiveMidi {
  struct Ev {
    int32_t remain, chan, status, ctrl, value;
  };
  struct Slot {
    int32_t status = 176, ctrl = 127, chan = 16, value = 0;
  };
  Ev queue[CoreMidi::kQueue];
  int32_t count = 0;
  Slot slots[CoreMidi::kSlots];
  uint8_t changed[CoreMidi::kSlots] = {};
  float out[CoreMidi::kSlots] = {};

  void add(const Ev& e) { queue[count++] = e; }
  void advance(int32_t frames) {
    for (uint8_t& c : changed) c = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      Ev e = queue[i];
      e.remain -= frames;
      if (e.remain >= 1) {
        queue[kept++] = e;
        continue;
      }
      for (int32_t s = 0; s < CoreMidi::kSlots; ++s) {
        if (slots[s].ctrl == e.ctrl && slots[s].status == e.status) {
          slots[s].chan = e.chan + 1;
          slots[s].value = e.value;
          changed[s] = 1;
          out[s] = static_cast<float>(e.value * (1.0 / 127.0));
        }
      }
    }
    count = kept;
  }
};

// Each block queues `n` events inside the block (ours through addev), then
// advances by the block, which applies them all.
void BM_MidiBlock(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  CoreMidi m;
  NaiveMidi naive;
  SideBySide::run(
      state, "naive",
      [&] {
        for (int32_t b = 0; b < kBlocks; ++b) {
          for (int32_t i = 0; i < n; ++i) m.addev(1 + i % kBlock, 0, 176, 127, i & 127);
          benchmark::DoNotOptimize(m.prcev(kBlock));
        }
      },
      [&] {
        for (int32_t b = 0; b < kBlocks; ++b) {
          for (int32_t i = 0; i < n; ++i) naive.add({1 + i % kBlock, 0, 176, 127, i & 127});
          naive.advance(kBlock);
          benchmark::DoNotOptimize(naive.out);
        }
      });
}
BENCHMARK(BM_MidiBlock)->Arg(0)->Arg(8)->Arg(64);

}  // namespace
