#pragma once
// KernelPlan: what one kernel unit plays with, made when the unit is set up
// (off the audio thread, under the instance's processing lock): its player,
// the instance's two stereo work rings, the cells of the element-crossfade
// tables and of the shared fade countdown, the cells of its bus indices and
// of the call cap, and the two timing records. It holds pointers only, so a
// value the instance changes in one of its cells reaches the next block
// without a new plan, and nothing is allocated when a block plays it
// (CoreKply::play).
#include <cstdint>

class CoreKply;
struct CoreKtim;

struct KernelPlan {
  // Form: how one block runs the unit, by the instance's unit combinations.
  enum class Form : uint8_t {
    // alone: the program's only unit: one process call per block length,
    // the bus indices handed to each call.
    alone,
    // power: a unit of a power series: K := input (first) or K x input,
    // convolved into J; output := J (first) or += J. The bus indices hold
    // for the whole block; calls are capped at the block's frames.
    power,
    // chain: as power without bus indices, calls capped at the plan's cap;
    // `restart` takes the plain input into K again (the extra unit).
    chain,
    // fade: an element crossfade on a one-unit program: one call of the
    // block length into J, faded into the output (the first unit writes it,
    // the other adds while the shared fade countdown runs down).
    fade,
    // fadeChain: an element crossfade at the head of a chain: calls over the
    // frames into J, faded into the output; the first unit copies the input
    // to K for the units that follow.
    fadeChain,
  };

  // Block: one sub-block through the unit.
  struct Block {
    double* in[2] = {nullptr, nullptr};           // input at the first frame {left, right}
    double* out[2] = {nullptr, nullptr};          // output likewise
    const double* kernel[2] = {nullptr, nullptr};  // the kernel pair the unit plays {left, right}
    int32_t frames = 0;
    Form form = Form::alone;
    bool first = false;    // the first unit of its combination: writes the output, fades with table 0
    bool restart = false;  // chain: K starts again from the input
  };

  CoreKply* player = nullptr;
  double* power[2] = {nullptr, nullptr};   // K: the power input {left, right}
  double* result[2] = {nullptr, nullptr};  // J: the unit's output {left, right}
  // fades: two cells holding the current fade tables, of the first unit
  // and of the other one (null tables: no crossfade runs).
  const double* const* fades = nullptr;
  int32_t* fadeIndex = nullptr;  // the fade countdown the faded units share
  // bus: three cells: first bus slot, last bus slot, third per-call value.
  const int16_t* bus = nullptr;
  // cap: cell of the cap of chained and faded calls (taken as at least 1);
  // null: uncapped.
  const int32_t* cap = nullptr;
  CoreKtim* timing = nullptr;  // two records, A and B
};
