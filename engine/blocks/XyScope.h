#pragma once
// XyScope: where a block publishes curve pictures (numbered series of
// values) for the editor's scopes. The processor binds it to one of the
// program's XY-scope buffers; an empty scope publishes nothing. Kept as a
// context and two functions so that blocks need no scope buffer type.
#include <cstdint>

struct XyScope {
  void* ctx = nullptr;
  void (*reset)(void* ctx, int32_t series) = nullptr;
  void (*write)(void* ctx, int32_t series, const double* values, int32_t count) = nullptr;
  bool valid() const noexcept { return ctx != nullptr && reset != nullptr && write != nullptr; }
};
