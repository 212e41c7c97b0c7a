/*
 * Holds the channel routing operations and the table that finds them by name. Each operation works
 * on a CoreRtrc record: input channels come from table a, output channels from table b, and c is
 * the channel count that selects the routing. A caller gets an index from find and a function
 * pointer from op; calling it goes through typed, which picks the double or float version of the
 * template. Channels are reached through in and out, which return null for a missing one, and the
 * operations test for that before touching samples.
 */
#include "engine/processors/CoreRter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// chan: channel k of table t holding n channels; null when it holds none.
template <class T>
T* chan(void* const* t, int32_t n, int32_t k) noexcept {
  // The table stores untyped pointers, so T must match the real sample type; a null entry inside
  // the range also comes back as null.
  return t != nullptr && k >= 0 && k < n ? static_cast<T*>(t[k]) : nullptr;
}
template <class T>
T* in(const CoreRtrc& r, int32_t k) noexcept {
  return chan<T>(r.a, r.achans, k);
}
template <class T>
T* out(const CoreRtrc& r, int32_t k) noexcept {
  return chan<T>(r.b, r.bchans, k);
}

// pair: B[oa] := A[ia], B[ob] := A[ib], both inputs read before either
// output is written.
template <class T>
void pair(const CoreRtrc& r, int32_t ia, int32_t ib, int32_t oa, int32_t ob) noexcept {
  const T* x = in<T>(r, ia);
  const T* y = in<T>(r, ib);
  T* u = out<T>(r, oa);
  T* v = out<T>(r, ob);
  if (x == nullptr || y == nullptr || u == nullptr || v == nullptr) return;
  for (int32_t j = 0; j < r.frames; ++j) {
    // Both samples are held in locals so that a swap still works when A and B share buffers;
    // writing u[j] first could otherwise overwrite the value y[j] is about to supply.
    const T p = x[j], q = y[j];
    u[j] = p;
    v[j] = q;
  }
}

template <class T>
void swapOp(const CoreRtrc& r) noexcept {
  if (r.c >= 2) pair<T>(r, 1, 0, 0, 1);
  else if (r.c == 1) pair<T>(r, 0, 0, 0, 0);
}
// The source depends on c: with four or more channels the pair 2 and 3 moves to 0 and 1, with
// three channel 2 feeds both outputs, and with fewer the main channels are copied straight across.
template <class T>
void fromSide(const CoreRtrc& r) noexcept {
  if (r.c >= 4) pair<T>(r, 2, 3, 0, 1);
  else if (r.c == 3) pair<T>(r, 2, 2, 0, 1);
  else if (r.c == 2) pair<T>(r, 0, 1, 0, 1);
  else if (r.c == 1) pair<T>(r, 0, 0, 0, 0);
}
template <class T>
void toSide(const CoreRtrc& r) noexcept {
  if (r.c >= 2) pair<T>(r, 0, 1, 2, 3);
  else if (r.c == 1) pair<T>(r, 0, 0, 2, 3);
}
// Does not look at c; the null checks in pair alone decide whether anything is written.
template <class T>
void fromSideStereo(const CoreRtrc& r) noexcept {
  pair<T>(r, 2, 3, 0, 1);
}

// outputs: the output channels i0..i3 (-1: not used); false when one that
// is used is missing.
template <class T>
bool outputs(const CoreRtrc& r, std::initializer_list<int32_t> idx, T** p) noexcept {
  int n = 0;
  // Pointers are packed in list order, not by channel number: for the list 0, 1, 3 the third slot,
  // p[2], is channel 3.
  for (int32_t k : idx) {
    p[n] = out<T>(r, k);
    if (p[n++] == nullptr) return false;
  }
  return true;
}

// Reads and writes table B only, so the side channel must already have been filled there, for
// instance by toSide.
template <class T>
void fromSideLeft(const CoreRtrc& r) noexcept {
  T* b[3];
  if (!outputs<T>(r, {0, 1, 2}, b)) return;
  for (int32_t j = 0; j < r.frames; ++j) {
    b[0][j] = b[2][j];
    b[1][j] = T(0);
  }
}
template <class T>
void fromSideRight(const CoreRtrc& r) noexcept {
  T* b[4];
  if (!outputs<T>(r, {0, 1, 3}, b)) return;
  for (int32_t j = 0; j < r.frames; ++j) {
    b[0][j] = T(0);
    b[1][j] = b[2][j];
  }
}
template <class T>
void fromSideM(const CoreRtrc& r) noexcept {
  T* b[4];
  if (r.c < 2 || !outputs<T>(r, {0, 1, 2, 3}, b)) return;
  for (int32_t j = 0; j < r.frames; ++j) {
    b[0][j] = b[2][j] + b[3][j];
    b[1][j] = T(0);
  }
}
template <class T>
void fromSideS(const CoreRtrc& r) noexcept {
  T* b[4];
  if (r.c < 2 || !outputs<T>(r, {0, 1, 2, 3}, b)) return;
  for (int32_t j = 0; j < r.frames; ++j) {
    b[0][j] = T(0);
    b[1][j] = b[2][j] - b[3][j];
  }
}
template <class T>
void msToStereo(const CoreRtrc& r) noexcept {
  T* b[2];
  if (r.c < 2 || !outputs<T>(r, {0, 1}, b)) return;
  for (int32_t j = 0; j < r.frames; ++j) {
    // Both values are read before either is overwritten, as the decode is in place. With m = 0.6
    // and s = 0.2 the outputs are 0.4 and 0.2.
    const T m = b[0][j], s = b[1][j];
    b[0][j] = (m + s) * T(0.5);
    b[1][j] = (m - s) * T(0.5);
  }
}

// every: f(input k, output k) for each channel k below c that both tables hold.
template <class T, class F>
void every(const CoreRtrc& r, F f) noexcept {
  const int32_t n = std::min({r.c, r.achans, r.bchans});
  for (int32_t k = 0; k < n; ++k) {
    const T* x = in<T>(r, k);
    T* y = out<T>(r, k);
    if (x != nullptr && y != nullptr) f(x, y);
  }
}
template <class T>
void dummyReplacing(const CoreRtrc& r) noexcept {
  // A negative frame count is raised to 0, because std::copy needs an end that does not precede
  // its start.
  every<T>(r, [&](const T* x, T* y) { std::copy(x, x + std::max(r.frames, 0), y); });
}
template <class T>
void dummySum(const CoreRtrc& r) noexcept {
  every<T>(r, [&](const T* x, T* y) {
    for (int32_t j = 0; j < r.frames; ++j) y[j] += x[j];
  });
}
template <class T>
void fastGain(const CoreRtrc& r) noexcept {
  if (r.step == nullptr) return;
  const double g = r.step->gain;
  // A positive gain divides and any other multiplies by its magnitude: 2 gives a factor of 0.5, -2
  // gives 2, and 0 gives silence.
  const T k = static_cast<T>(g > 0.0 ? 1.0 / g : -g);
  every<T>(r, [&](const T* x, T* y) {
    for (int32_t j = 0; j < r.frames; ++j) y[j] = k * x[j];
  });
}

// copyInto: B[b] := A[a], or zeros when `zero` is set or channel a is missing.
template <class T>
void copyInto(const CoreRtrc& r, int32_t a, int32_t b, bool zero) noexcept {
  T* y = out<T>(r, b);
  if (y == nullptr) return;
  const T* x = zero ? nullptr : in<T>(r, a);
  for (int32_t j = 0; j < r.frames; ++j) y[j] = x != nullptr ? x[j] : T(0);
}
template <class T>
void copyChecked(const CoreRtrc& r) noexcept {
  // A destination above c leaves B untouched, while a source above c still writes the destination,
  // as zeros.
  if (r.step == nullptr || r.step->chb > r.c) return;
  copyInto<T>(r, r.step->cha, r.step->chb, r.step->cha > r.c);
}
template <class T>
void copyUnchecked(const CoreRtrc& r) noexcept {
  // Returns before writing when the source is missing, so B keeps its content where copyInto would
  // have zeroed it.
  if (r.step == nullptr || in<T>(r, r.step->chab) == nullptr) return;
  copyInto<T>(r, r.step->chab, r.step->chbb, false);
}

// firstDb: the first sample of a channel in dB for the debug line.
template <class T>
double firstDb(const T* p, int32_t frames) noexcept {
  constexpr double kFloor = -192.64;
  if (p == nullptr || frames < 1) return kFloor;
  const double v = static_cast<double>(p[0]);
  // Zero, negative, NaN and subnormal samples all report the floor, so the logarithm only sees
  // positive normal numbers; 0.5 gives about -6.02 dB.
  if (!(v > 0.0) || std::fpclassify(v) == FP_SUBNORMAL) return kFloor;
  return std::max(kFloor, 20.0 * std::log10(v));
}
template <class T>
void debugOp(const CoreRtrc& r) noexcept {
  double x[8];
  for (int32_t k = 0; k < 4; ++k) {
    x[k] = firstDb(in<T>(r, k), r.frames);
    x[4 + k] = firstDb(out<T>(r, k), r.frames);
  }
  std::printf("DEBUG CHANNELS(%i) A(%f %f %f %f) B(%f %f %f %f)\n", static_cast<int>(r.c), x[0], x[1], x[2], x[3],
              x[4], x[5], x[6], x[7]);
}

// typed: the operation for the record's sample type; nothing without a record.
template <void (*D)(const CoreRtrc&) noexcept, void (*F)(const CoreRtrc&) noexcept>
void typed(CoreRtrc* r) {
  // The sample type is chosen on each call, so one table entry serves both; dbl must agree with
  // the buffers behind a and b.
  if (r == nullptr) return;
  if (r->dbl) D(*r);
  else F(*r);
}
#define TV_TYPED(op) &typed<&op<double>, &op<float>>

struct RterEntry {
  const char* name;
  const char* second;
  CoreRter::Op* op;
};

// The row order sets the indexes. Only the first name is compared by find, and two rows may share
// one operation, as "test" does with the checked copy.
const RterEntry kEntries[CoreRter::kCount] = {
    {"swap", "swap", TV_TYPED(swapOp)},
    {"from side", "from side", TV_TYPED(fromSide)},
    {"to side", "to side", TV_TYPED(toSide)},
    {"from side left", "from sideleft", TV_TYPED(fromSideLeft)},
    {"from side right", "from side right", TV_TYPED(fromSideRight)},
    {"from side M", "from side M", TV_TYPED(fromSideM)},
    {"from side S", "from side S", TV_TYPED(fromSideS)},
    {"MS to stereo", "MS to stereo", TV_TYPED(msToStereo)},
    {"from side stereo", "from side stereo", TV_TYPED(fromSideStereo)},
    {"true dummy replacing", "true dummy replacing", TV_TYPED(dummyReplacing)},
    {"true dummy sum", "true dummy sum", TV_TYPED(dummySum)},
    {"debug", "debug", TV_TYPED(debugOp)},
    {"from a copy b into c", "from a copy b into c", TV_TYPED(copyChecked)},
    {"test", "test", TV_TYPED(copyChecked)},
    {"fastgain+-", "fastgain+-", TV_TYPED(fastGain)},
    {"from a copy b into c unsafe", "from a copy b into c unsafe", TV_TYPED(copyUnchecked)},
};
#undef TV_TYPED

}  // namespace

CoreRter::CoreRter() : entries(kCount) {
  for (int32_t i = 0; i < kCount; ++i) {
    *entries.at(static_cast<uint32_t>(i)) = CoreHndl<CoreNent>(
        new CoreNent(CoreStrg(kEntries[i].name), CoreStrg(kEntries[i].second), CoreNent::fnval(kEntries[i].op)));
  }
  count = kCount;
}

int32_t CoreRter::find(const CoreStrg& name) const noexcept {
  // An unknown name also yields 0, which is the "swap" entry, so the result alone does not prove a
  // match.
  int32_t hit = 0;
  for (int32_t i = 0; i < count; ++i) {
    const CoreHndl<CoreNent>& e = *entries.at(static_cast<uint32_t>(i));
    if (e.valid() && e->name == name) hit = i;
  }
  return hit;
}

CoreRter::Op* CoreRter::op(int32_t i) const noexcept {
  // An index outside the table or an empty entry gives null, which the caller has to check before
  // calling.
  if (i < 0 || i >= count) return nullptr;
  const CoreHndl<CoreNent>& e = *entries.at(static_cast<uint32_t>(i));
  return e.valid() ? e->fn<Op>() : nullptr;
}
