#include "engine/runtime/LockCheck.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "engine/runtime/CoreRwlk.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/LockRank.h"

namespace {

// Each rank's name and, for a rank whose locks a thread may take in any
// order while it holds the rank's gate, that gate (the one lock every
// thread taking two of them holds first, so no two threads wait for each
// other's).
struct Name {
  LockRank rank;
  const char* text;
  LockRank gate;
};
constexpr Name kNames[] = {
    {LockRank::none, "unranked", LockRank::none},
    {LockRank::effectOpen, "effect open/close", LockRank::none},
    {LockRank::effectState, "effect state", LockRank::none},
    {LockRank::controllerTick, "controller tick", LockRank::none},
    {LockRank::effectInterface, "effect message interface", LockRank::none},
    {LockRank::engineSet, "engine instance set", LockRank::none},
    {LockRank::instanceChunk, "instance chunk", LockRank::none},
    {LockRank::instanceGetck, "instance state get", LockRank::none},
    {LockRank::instanceBoot, "instance boot", LockRank::none},
    {LockRank::instanceLoad, "program load", LockRank::none},
    {LockRank::instanceSwitch, "instance standby switch", LockRank::none},
    {LockRank::instanceProc, "instance processing", LockRank::none},
    {LockRank::instanceGated, "instance done/optimisation/entry", LockRank::instanceProc},
    {LockRank::instanceDsp, "instance DSP", LockRank::none},
    {LockRank::instanceRing, "instance ring", LockRank::none},
    {LockRank::instancePrm, "instance PRM table", LockRank::none},
    {LockRank::instanceCopy, "instance module-text copy", LockRank::none},
    {LockRank::control, "control value", LockRank::none},
    {LockRank::instancePatch, "instance patch document", LockRank::none},
    {LockRank::instanceMeasure, "instance measurements", LockRank::none},
    {LockRank::instanceRate, "instance rate", LockRank::none},
};

const Name* entry(LockRank rank) noexcept {
  for (const Name& n : kNames)
    if (n.rank == rank) return &n;
  return nullptr;
}

}  // namespace

const char* lockcheck::name(LockRank rank) noexcept {
  const Name* n = entry(rank);
  return n != nullptr ? n->text : "rank without a name";
}

#if defined(TALVON_LOCK_RANKS) && TALVON_LOCK_RANKS

namespace {

// One held lock of the calling thread. Plain data, so that the thread-local
// table needs no constructor and is placed at load time (initial-exec): the
// first lock a host's new audio thread takes allocates nothing. Kept small
// (the table takes its room in the static thread-local block of a library a
// host loads).
struct Record {
  const void* lock;
  const void* caller;
  const char* file;
  uint16_t line;
  int16_t number;
  LockRank rank;
  lockcheck::Hold hold;
};
struct Pending {
  const char* file;
  uint32_t line;
  int32_t number;
};
constexpr int kRecords = 16;
// (The attribute follows the name: after the array bound clang takes it for
// the array type's and ignores it.)
thread_local Record records [[gnu::tls_model("initial-exec")]] [kRecords];
thread_local int used [[gnu::tls_model("initial-exec")]] = 0;
thread_local Pending pending [[gnu::tls_model("initial-exec")]];

// drop: removes record i, keeping the order of the others.
void drop(int i) noexcept {
  for (int j = i + 1; j < used; ++j) records[j - 1] = records[j];
  --used;
}

// still: the record's lock is still held by this thread.
bool still(const Record& r) noexcept {
  if (r.hold == lockcheck::Hold::read || r.hold == lockcheck::Hold::write) return CoreRwlk::still(r.lock, r.hold);
  return CoreSema::still(r.lock, r.hold);
}

// prune: drops the records whose lock the thread no longer holds (given back
// by another thread, or taken over by a timed wait).
void prune() noexcept {
  for (int i = used - 1; i >= 0; --i)
    if (!still(records[i])) drop(i);
}

// place: "file:line (site n)" when the acquisition named its place, the
// code's module and offset otherwise.
void place(char* out, std::size_t size, const char* file, uint32_t line, int32_t number,
           const void* caller) noexcept {
  if (file != nullptr) {
    std::snprintf(out, size, "%s:%u (site %d)", file, static_cast<unsigned>(line), static_cast<int>(number));
    return;
  }
  Dl_info info{};
  if (caller != nullptr && dladdr(caller, &info) != 0 && info.dli_fname != nullptr) {
    const auto off = reinterpret_cast<uintptr_t>(caller) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::snprintf(out, size, "%s+0x%zx (no site)", info.dli_fname, static_cast<std::size_t>(off));
    return;
  }
  std::snprintf(out, size, "%p (no site)", caller);
}

}  // namespace

void lockcheck::site(int32_t number, const char* file, uint32_t line) noexcept {
  pending = Pending{file, line, number};
}

void lockcheck::taking(const void* lock, LockRank rank, const void* caller) noexcept {
  if (rank == LockRank::none) {
    pending = Pending{};
    return;
  }
  prune();
  const Name* n = entry(rank);
  const LockRank gate = n != nullptr ? n->gate : LockRank::none;
  bool gated = false;
  for (int i = 0; i < used && gate != LockRank::none; ++i) gated = gated || records[i].rank == gate;
  for (int i = 0; i < used; ++i) {
    const Record& r = records[i];
    if (r.rank < rank) continue;
    // Another lock of a gated rank, under its gate: every thread that holds
    // two of them holds the gate too.
    if (r.rank == rank && r.lock != lock && gated) continue;
    char held[512];
    char want[512];
    place(held, sizeof held, r.file, r.line, r.number, r.caller);
    place(want, sizeof want, pending.file, pending.line, pending.number, caller);
    std::fprintf(stderr,
                 "lock order broken: waiting for %s lock %p (rank %d) at %s\n"
                 "  while this thread holds %s lock %p (rank %d) taken at %s\n",
                 name(rank), lock, static_cast<int>(rank), want, name(r.rank), r.lock, static_cast<int>(r.rank),
                 held);
    std::fflush(stderr);
    std::abort();
  }
}

void lockcheck::took(const void* lock, LockRank rank, Hold hold, const void* caller) noexcept {
  const Pending p = pending;
  pending = Pending{};
  if (rank == LockRank::none) return;
  for (int i = used - 1; i >= 0; --i)
    if (records[i].lock == lock) drop(i);  // a stale record of an earlier hold
  if (used == kRecords) prune();
  if (used == kRecords) return;  // deeper than any path of the engine: left unchecked
  records[used++] = Record{lock, caller, p.file, static_cast<uint16_t>(p.line), static_cast<int16_t>(p.number), rank,
                           hold};
}

void lockcheck::gave(const void* lock) noexcept {
  for (int i = used - 1; i >= 0; --i)
    if (records[i].lock == lock) {
      drop(i);
      return;
    }
}

void lockcheck::gone(const void* lock) noexcept {
  for (int i = used - 1; i >= 0; --i)
    if (records[i].lock == lock) drop(i);
}

int lockcheck::held() noexcept {
  prune();
  return used;
}

#else

void lockcheck::site(int32_t, const char*, uint32_t) noexcept {}
void lockcheck::taking(const void*, LockRank, const void*) noexcept {}
void lockcheck::took(const void*, LockRank, Hold, const void*) noexcept {}
void lockcheck::gave(const void*) noexcept {}
void lockcheck::gone(const void*) noexcept {}
int lockcheck::held() noexcept { return 0; }

#endif
