#pragma once
// uni2bip: maps [0, 1] to [-1, 1] as 2x - 1. An argument whose exponent
// field is 0 (zero or subnormal) is taken as 0, and a result whose exponent
// field is 0 is returned as 0. In its own namespace: the runtime's uni2bip
// (NumUtil.h) has the same signature and maps non-finite values instead.
namespace pmap {
double uni2bip(double x) noexcept;
}  // namespace pmap
