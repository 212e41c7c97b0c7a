#pragma once
// LockCheck: the lock-order check of the debug and sanitizer builds
// (TALVON_LOCK_RANKS). Each thread keeps the ranked locks it holds, and a
// waiting acquisition of a lock whose rank (LockRank.h) is not above every
// one of them stops the process with both places named. A single attempt
// (tryac, tryjn, trysh, rdtry, acqwt(0)) never waits, so it cannot close a
// cycle of waits: it is recorded once it succeeds but never checked. Other
// builds keep the rank (one byte of the lock) and check nothing.
#include <cstdint>

enum class LockRank : uint8_t;  // LockRank.h; 0 leaves a lock out of the order

namespace lockcheck {

#if defined(TALVON_LOCK_RANKS) && TALVON_LOCK_RANKS
inline constexpr bool kOn = true;
#else
inline constexpr bool kOn = false;
#endif

// name: the rank's name as the table gives it ("rank 17" for a number the
// table does not name).
const char* name(LockRank rank) noexcept;

// How a held lock is held, for telling a live record from one whose lock was
// given back by another thread or taken over: own and shared holds of a
// CoreSema, read and write holds of a CoreRwlk.
enum class Hold : uint8_t { own, shared, read, write };

// site: names the place of the calling thread's next acquisition (a
// CoreLock's site number and source place); consumed by that acquisition.
void site(int32_t number, const char* file, uint32_t line) noexcept;
// taking: before a waiting acquisition of `lock` of rank `rank`: stops the
// process when the thread holds a ranked lock of this rank or above.
// `caller` is the acquiring code's address, named when no site was given.
void taking(const void* lock, LockRank rank, const void* caller) noexcept;
// took: the calling thread now holds `lock`; gave: it gave it back (nothing
// when it holds no record of it); gone: the lock is destroyed.
void took(const void* lock, LockRank rank, Hold hold, const void* caller) noexcept;
void gave(const void* lock) noexcept;
void gone(const void* lock) noexcept;
// held: ranked locks the calling thread holds now (live records).
int held() noexcept;

}  // namespace lockcheck
