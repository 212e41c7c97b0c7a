#pragma once
// Fast single-precision approximations used by the state-variable filter and
// its owners while a parameter glides: exp2, sine (argument in turns),
// reciprocal and square root, built from float bit patterns and short
// polynomials or Newton steps instead of library calls.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fastm {

inline uint32_t bitsof(float v) noexcept {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
inline float frombits(uint32_t b) noexcept {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

}  // namespace fastm

// fastexp2: 2^x; 0 below -126. The integer part goes into the exponent bits,
// the fraction through a cubic.
inline float fastexp2(float x) noexcept {
  if (x < -126.0f) return 0.0f;
  if (x > 127.0f) x = 127.0f;  // keep the exponent field in range
  const float i = std::floor(x);
  const float f = x - i;
  const float p = fastm::frombits(static_cast<uint32_t>(static_cast<int32_t>(i) + 127) << 23);
  return p * (1.0f + f * (0.6931472f + f * (0.22741129f + f * 0.07944154f)));
}

// fastsin: sine of x given in turns (1 = a full period); fastsin(x + 0.25)
// serves as the cosine.
inline float fastsin(float x) noexcept {
  const float u = x - std::floor(x);
  const float w = 2.0f * u - 1.0f;
  const float hp = 1.5707964f;
  const float c = hp - std::fabs(std::fabs(w) * 2.0f - 1.0f) * hp;
  const float s = w < 0.0f ? 1.0f : -1.0f;
  return (c - c * c * (0.05738534f + 0.11073982f * c)) * s;
}

// fastrcp: 1/y from a bit-pattern guess refined by two Newton steps.
inline float fastrcp(float y) noexcept {
  float r = fastm::frombits(0x7EF0E840u - fastm::bitsof(y));
  r = r * (2.0f - y * r);
  r = r * (2.0f - y * r);
  return r;
}

// fastsqrt: square root of y from a bit-pattern guess refined by two steps of
// s = s * (1.5 - 0.5 * s^2 / y).
inline float fastsqrt(float y) noexcept {
  uint32_t b = ((fastm::bitsof(y) - 1065525543u) >> 1) + 1065193415u;
  b &= 0x7FFFFFFFu;
  float s = fastm::frombits(b);
  const float ry = fastrcp(y);
  s = s * (1.5f - 0.5f * s * s * ry);
  s = s * (1.5f - 0.5f * s * s * ry);
  return s;
}

// fastexp: e^v as fastexp2(v / ln 2).
inline float fastexp(float v) noexcept { return fastexp2(v * 1.442695f); }
