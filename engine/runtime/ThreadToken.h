#pragma once
// threadToken: a small number naming the calling thread, for the locks that
// must tell their holders apart. Tokens are handed out from one counter the
// first time a thread asks, so no two threads of the process share one
// (tokens of ended threads are not reused) and 0 is never a token. Asking
// costs a thread-local read: no allocation, no system call.
#include <cstdint>

uint32_t threadToken() noexcept;
