#pragma once
// Runtime dispatch for the library's loops: on x86-64 each marked function is
// built twice, for the baseline (SSE2, two doubles a vector) and for AVX (four
// doubles a vector), and the loader picks the one the processor runs. The AVX
// build has no fused multiply-add, so both give the same bits. Under the
// thread sanitizer the dispatch stays off: the loader runs the picking code
// before the sanitizer's runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TVASBR01_VECTOR __attribute__((target_clones("avx", "default")))
#else
#define TVASBR01_VECTOR
#endif
