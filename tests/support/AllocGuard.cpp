#include "tests/support/AllocGuard.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "tests/support/Sanitized.h"

// Allocations seen while armed, and the sizes of the most recent ones.
// Atomic so that a guard may be read from another thread than the one
// counting; constant-initialised, so the thread-local one needs no set-up
// inside the allocator.
struct AllocGuard::Counter {
  std::atomic<uint64_t> seen{0};
  std::atomic<size_t> sizes[AllocGuard::kKept] = {};

  void add(size_t size) noexcept {
    const uint64_t i = seen.fetch_add(1, std::memory_order_relaxed);
    sizes[i % kKept].store(size, std::memory_order_relaxed);
  }
};

namespace {

// Nesting depths of the armed guards: process-wide, and of this thread.
std::atomic<int> gProcessArmed{0};
thread_local int tThreadArmed = 0;

// Every thread's allocations while a process-wide guard is armed; this
// thread's own while one of its thread-scoped guards is armed.
constinit AllocGuard::Counter gProcess;
constinit thread_local AllocGuard::Counter tThread;

// note: records one allocation in the counters that are armed.
// Runs inside the allocator: it must not allocate.
inline void note(size_t size) noexcept {
  if (tThreadArmed > 0) tThread.add(size);
  if (gProcessArmed.load(std::memory_order_acquire) > 0) gProcess.add(size);
}

}  // namespace

AllocGuard::AllocGuard(Scope scope) noexcept
    : scope_(scope), counter_(scope == Scope::Process ? &gProcess : &tThread), first_(counter_->seen.load()) {
  if (scope_ == Scope::Process)
    gProcessArmed.fetch_add(1);
  else
    ++tThreadArmed;
}

AllocGuard::~AllocGuard() { disarm(); }

void AllocGuard::disarm() noexcept {
  if (!armed_) return;
  if (scope_ == Scope::Process)
    gProcessArmed.fetch_sub(1);
  else
    --tThreadArmed;
  armed_ = false;
  last_ = counter_->seen.load();
  for (uint64_t i = 0; i < kKept; ++i) sizes_[i] = counter_->sizes[i].load(std::memory_order_relaxed);
}

int64_t AllocGuard::count() const noexcept {
  return static_cast<int64_t>((armed_ ? counter_->seen.load() : last_) - first_);
}

std::string AllocGuard::report() const {
  const uint64_t end = armed_ ? counter_->seen.load() : last_;
  if (end == first_) return "none";
  std::string s = std::to_string(end - first_) + " allocation(s), sizes";
  const uint64_t from = end - first_ > kKept ? end - kKept : first_;
  if (from != first_) s += " (last " + std::to_string(kKept) + ")";
  for (uint64_t i = from; i < end; ++i)
    s += " " + std::to_string(armed_ ? counter_->sizes[i % kKept].load() : sizes_[i % kKept]);
  return s;
}

#ifdef TV_SANITIZED

// The sanitizer's allocator calls these for every allocation and release,
// whether made by malloc and its relatives or by operator new.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t size) { note(size); }
void onFree(const volatile void*) {}
[[maybe_unused]] const int kHooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's aligned allocations skip the hook: these two count
// themselves and forward to the sanitizer's own.
extern "C" int posix_memalign(void** out, size_t align, size_t size) noexcept {
  using Fn = int (*)(void**, size_t, size_t);
  static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "posix_memalign"));
  note(size);
  return next(out, align, size);
}
extern "C" void* aligned_alloc(size_t align, size_t size) noexcept {
  using Fn = void* (*)(size_t, size_t);
  static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "aligned_alloc"));
  note(size);
  return next(align, size);
}
#endif

#else

// glibc's allocator under its own names: the replacements below count and
// forward to them, so blocks stay interchangeable with glibc's free.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t align, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept {
  note(size);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  note(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
  note(size);
  return __libc_realloc(p, size);
}
void* memalign(size_t align, size_t size) noexcept {
  note(size);
  return __libc_memalign(align, size);
}
void* aligned_alloc(size_t align, size_t size) noexcept {
  note(size);
  return __libc_memalign(align, size);
}
int posix_memalign(void** out, size_t align, size_t size) noexcept {
  note(size);
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(align, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) noexcept {
  note(size);
  return __libc_valloc(size);
}
void* pvalloc(size_t size) noexcept {
  note(size);
  return __libc_pvalloc(size);
}
}

namespace {

// newBlock: operator new's contract: retry through the new-handler, throw
// std::bad_alloc (or answer null for the nothrow forms) when there is none.
void* newBlock(size_t size, size_t align, bool nothrow) {
  note(size);
  if (size == 0) size = 1;
  for (;;) {
    void* p = align > alignof(std::max_align_t) ? __libc_memalign(align, size) : __libc_malloc(size);
    if (p != nullptr) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) {
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    if (nothrow) {
      try {
        h();
      } catch (...) {
        return nullptr;
      }
    } else {
      h();
    }
  }
}

}  // namespace

// The replacements are weak: a test program that needs operators of its own
// (to count live blocks or inject a failure) may define them; allocations
// those make through malloc are still counted by the replacement above.
#define TV_WEAK __attribute__((weak))

TV_WEAK void* operator new(size_t size) { return newBlock(size, 0, false); }
TV_WEAK void* operator new[](size_t size) { return newBlock(size, 0, false); }
TV_WEAK void* operator new(size_t size, const std::nothrow_t&) noexcept { return newBlock(size, 0, true); }
TV_WEAK void* operator new[](size_t size, const std::nothrow_t&) noexcept { return newBlock(size, 0, true); }
TV_WEAK void* operator new(size_t size, std::align_val_t a) {
  return newBlock(size, static_cast<size_t>(a), false);
}
TV_WEAK void* operator new[](size_t size, std::align_val_t a) {
  return newBlock(size, static_cast<size_t>(a), false);
}
TV_WEAK void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return newBlock(size, static_cast<size_t>(a), true);
}
TV_WEAK void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return newBlock(size, static_cast<size_t>(a), true);
}

TV_WEAK void operator delete(void* p) noexcept { __libc_free(p); }
TV_WEAK void operator delete[](void* p) noexcept { __libc_free(p); }
TV_WEAK void operator delete(void* p, size_t) noexcept { __libc_free(p); }
TV_WEAK void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
TV_WEAK void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
TV_WEAK void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
TV_WEAK void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
TV_WEAK void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
TV_WEAK void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
TV_WEAK void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
TV_WEAK void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
TV_WEAK void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  __libc_free(p);
}

#undef TV_WEAK

#endif
