#pragma once
// TV_SANITIZED: defined in AddressSanitizer and ThreadSanitizer builds,
// whose allocator replaces glibc's and whose programs run several times
// slower. g++ says so with its own macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TV_SANITIZED 1
#endif
#endif
