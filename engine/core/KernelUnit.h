#pragma once
// KernelUnit: one kernel unit of an engine instance, one per element slot of
// the program (element 0 the master): its kernel players, slot and method
// table, its place in the kernel-player sharing plan and the plan a block
// plays it with. The instance (CorePrcs::KernelUnit) owns the units; its
// audio path reaches them through its link (PrcsLink), which is why the
// type stands in a header of its own.
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreKmtb.h"
#include "engine/dsp/CoreKply.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSlot.h"
#include "engine/runtime/CoreStrg.h"

struct KernelUnit {
  // ShareRec: a unit's place in the kernel-player sharing plan: role (0
  // first of a group, 1 member, 2 last, 3 own buffer), group (-1 none), the
  // share key (-1 not sharing), the divisor and the shared buffer's length.
  struct ShareRec {
    int16_t role = 3;
    int16_t group = -1;
    int32_t key = -1;
    int32_t divisor = 1;
    int32_t length = 0;
    double* buffer = nullptr;
  };

  std::vector<CoreHndl<CoreKply>> players;  // two empty entries after construction
  CoreHndl<CoreSlot> slot;
  CoreHndl<CoreKmtb> table;
  CoreStrg name{"0"};                       // "H" + unit number, 1-based
  int16_t player16 = -1;
  int32_t player32 = -1;
  uint8_t unused = 0;                       // marked unused
  // The element's three 16-bit kernel parameters (first bus slot, last bus
  // slot, third value), stored by plset and handed to every process call.
  int16_t params[3] = {-1, -1, -1};
  ShareRec share;
  // plan: what a block plays the unit with, made by plset once the unit
  // has its player (under the lock pair, like every set-up): the player,
  // the DSP rings, the fade-table cells, the cells of `params` and of the
  // largest block; a unit never set up has none (no player).
  KernelPlan plan;
  // player: the unit's kernel player, null when it has none.
  CoreKply* player() const noexcept { return players.empty() ? nullptr : players[0].get(); }
};
