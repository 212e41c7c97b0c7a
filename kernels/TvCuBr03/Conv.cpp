// The bridge's convolution instances: uniformly partitioned FFT convolution in
// single precision, one instance per kernel unit, both channels. The first
// family transforms real blocks (bins F/2 + 1), the second complex blocks
// (bins F); both give the same convolution.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Planner.h"
#include "TvCuBr03.h"

namespace {

using cfloat = std::complex<float>;

// A handle is checked against this tag before use.
constexpr uint32_t kTag = 0x43754272u;  // "CuBr"

// State of one convolution unit. A block is transformed through `time` into `binbuf`, multiplied
// by each kernel partition, and summed into `accum`, a circular set of `parts` spectra per channel
// whose slot `rotating` is the one due for output now. Both channels share the transform buffers,
// `input` and `rotating`, so calls on one instance must not overlap, and the left channel has to
// be processed before the right.
struct Conv {
  uint32_t tag = kTag;
  bool complexForm = false;  // second family
  int32_t parts = 0, block = 0, fft = 0, bins = 0, kernlen = 0, partsize = 0;
  float scale = 0.0f;
  float* time = nullptr;     // F reals (first family) or F complex (second)
  cfloat* binbuf = nullptr;    // bins complex: the transform of `time`
  fftwf_plan forward = nullptr, inverse = nullptr;
  std::vector<cfloat> kernels[2];  // per channel C x bins
  std::vector<cfloat> accum[2];    // per channel C x bins
  std::vector<cfloat> input;       // one block's spectrum
  int32_t rotating = 0;
  // Chain set-up.
  int32_t mode = 3;
  // Points either at this instance's ownExchange or at memory belonging to the chain's head; only
  // ownExchange is ever freed here.
  float* exchange = nullptr;  // in use
  float* ownExchange = nullptr;
  int32_t exlen = 0;

  // Also runs on a half-built instance when create fails, so plans may still be null. The planner
  // lock covers only the plan destruction, since freeing buffers does not involve the planner.
  ~Conv() {
    {
      std::lock_guard<std::mutex> guard(tvcubr::plannerLock());
      if (forward) fftwf_destroy_plan(forward);
      if (inverse) fftwf_destroy_plan(inverse);
    }
    fftwf_free(time);
    fftwf_free(binbuf);
    fftwf_free(ownExchange);
    tag = 0;
  }
};

// Gives null for a null handle or one without the tag; the callers turn that into a refusal or do
// nothing.
Conv* conv(void* handle) {
  Conv* c = static_cast<Conv*>(handle);
  return (c && c->tag == kTag) ? c : nullptr;
}

uint8_t create(const TvCuBrParm* p, void** handle, bool complexForm) {
  if (!handle) return 0;
  *handle = nullptr;
  if (!p) return 0;
  const int32_t f = p->fftsize;
  // The last condition keeps the circular transform equivalent to linear convolution: a block of
  // 256 with partitions of 256 yields 511 samples, which fit F = 512. A smaller F would fold the
  // tail onto the start of the result.
  if (!tvcubr::isPow2(f) || f > (1 << 24) || p->fftsize2 != f || p->block < 1 || p->partsize < 1 ||
      p->kernlen < 1 || p->block + p->partsize - 1 > f)
    return 0;
  // Rounds up, so 1000 taps in partitions of 256 give 1255 / 256 = 4 partitions. The caller's own
  // parts and bins must agree with the values derived here, or the record is refused.
  const int32_t parts = (p->kernlen + p->partsize - 1) / p->partsize;
  const int32_t bins = complexForm ? f : f / 2 + 1;
  if (p->parts != parts || p->bins != bins) return 0;
  Conv* c = new (std::nothrow) Conv;
  if (!c) return 0;
  try {
    c->complexForm = complexForm;
    c->parts = parts;
    c->block = p->block;
    c->fft = f;
    c->bins = bins;
    c->kernlen = p->kernlen;
    c->partsize = p->partsize;
    // FFTW transforms are unnormalised: a forward and an inverse pass multiply the signal by F,
    // which this factor cancels.
    c->scale = 1.0f / static_cast<float>(f);
    const size_t timeBytes = (complexForm ? 2u : 1u) * static_cast<size_t>(f) * sizeof(float);
    c->time = static_cast<float*>(fftwf_malloc(timeBytes));
    c->binbuf = static_cast<cfloat*>(fftwf_malloc(static_cast<size_t>(bins) * sizeof(cfloat)));
    if (!c->time || !c->binbuf) throw std::bad_alloc();
    std::memset(c->time, 0, timeBytes);
    std::memset(static_cast<void*>(c->binbuf), 0, static_cast<size_t>(bins) * sizeof(cfloat));
    {
      std::lock_guard<std::mutex> guard(tvcubr::plannerLock());
      auto* tc = reinterpret_cast<fftwf_complex*>(c->time);
      auto* sc = reinterpret_cast<fftwf_complex*>(c->binbuf);
      if (complexForm) {
        // Plans are tied to the two buffers given here, so `time` and `binbuf` must stay allocated
        // at the same addresses for as long as the plans exist.
        c->forward = fftwf_plan_dft_1d(f, tc, sc, FFTW_FORWARD, FFTW_ESTIMATE);
        c->inverse = fftwf_plan_dft_1d(f, sc, tc, FFTW_BACKWARD, FFTW_ESTIMATE);
      } else {
        c->forward = fftwf_plan_dft_r2c_1d(f, c->time, sc, FFTW_ESTIMATE);
        c->inverse = fftwf_plan_dft_c2r_1d(f, sc, c->time, FFTW_ESTIMATE);
      }
    }
    if (!c->forward || !c->inverse) throw std::bad_alloc();
    const size_t n = static_cast<size_t>(parts) * static_cast<size_t>(bins);
    for (int ch = 0; ch < 2; ++ch) {
      c->kernels[ch].assign(n, cfloat());
      c->accum[ch].assign(n, cfloat());
    }
    c->input.assign(static_cast<size_t>(bins), cfloat());
  } catch (...) {
    delete c;
    return 0;
  }
  *handle = c;
  return 1;
}

// Transforms `count` doubles (zero-padded to F) into c->binbuf.
void forwardOf(Conv* c, const double* x, int32_t count) {
  if (c->complexForm) {
    // The whole buffer is cleared, not just the tail, because it still holds the previous
    // transform's data. The imaginary parts stay zero for a real signal.
    std::memset(c->time, 0, 2 * static_cast<size_t>(c->fft) * sizeof(float));
    for (int32_t i = 0; i < count; ++i) c->time[2 * i] = static_cast<float>(x[i]);
  } else {
    std::memset(c->time, 0, static_cast<size_t>(c->fft) * sizeof(float));
    for (int32_t i = 0; i < count; ++i) c->time[i] = static_cast<float>(x[i]);
  }
  fftwf_execute(c->forward);
}

// Result sample m after the inverse transform (unscaled).
inline float resultAt(const Conv* c, int32_t m) { return c->complexForm ? c->time[2 * m] : c->time[m]; }

void buildKernel(Conv* c, int ch, const double* kern) {
  for (int32_t j = 0; j < c->parts; ++j) {
    const int32_t start = j * c->partsize;
    // The last partition may be short: with 1000 taps and partitions of 256, the fourth starts at
    // 768 and has 232 taps, so nothing is read past the end of kern.
    const int32_t len = std::min(c->partsize, c->kernlen - start);
    forwardOf(c, kern + start, len);
    std::memcpy(static_cast<void*>(&c->kernels[ch][static_cast<size_t>(j) * c->bins]), c->binbuf,
                static_cast<size_t>(c->bins) * sizeof(cfloat));
  }
}

// Resets the spectra still waiting for output. The caller's ring is not touched, so tails already
// added there remain until they are read or the caller clears them.
void clearHistory(Conv* c, bool kernelToo) {
  for (int ch = 0; ch < 2; ++ch) {
    std::fill(c->accum[ch].begin(), c->accum[ch].end(), cfloat());
    if (kernelToo) std::fill(c->kernels[ch].begin(), c->kernels[ch].end(), cfloat());
  }
  c->rotating = 0;
}

// One channel's block. chained: the call takes part in the chain set-up.
uint8_t process(void* handle, const double* in, double* out, const double* kern, double* ring,
                int32_t pos, bool mono, int32_t ch, uint8_t* changed, int32_t sub, int32_t count,
                bool chained) {
  Conv* c = conv(handle);
  if (!c || !in || !out || !kern || !ring || !changed || (ch != 0 && ch != 1) || count < 1 ||
      count > c->block || pos < c->fft || pos >= 2 * c->fft)
    return 0;
  const int32_t f = c->fft, bins = c->bins;
  // The right channel of a mono unit uses the left channel's spectra.
  const int set = (mono && ch == 1) ? 0 : ch;
  // The rebuild must come before the input transform, as both go through the same `time` and
  // `binbuf`. The left call leaves the flag set so that the right call can rebuild its own spectra
  // too; the right call then clears it, even in mono, where it rebuilds nothing.
  if (*changed) {
    if (set == ch) buildKernel(c, ch, kern);
    if (ch == 1) *changed = 0;
  }
  forwardOf(c, in, count);
  std::memcpy(static_cast<void*>(c->input.data()), c->binbuf, static_cast<size_t>(bins) * sizeof(cfloat));
  const int32_t t = c->rotating;
  for (int32_t j = 0; j < c->parts; ++j) {
    const cfloat* h = &c->kernels[set][static_cast<size_t>(j) * bins];
    // Partition j's product is due j calls later, so it goes j slots ahead. With 3 partitions and
    // t = 2, partitions 0, 1 and 2 land in slots 2, 0 and 1.
    cfloat* a = &c->accum[ch][static_cast<size_t>((t + j) % c->parts) * bins];
    for (int32_t b = 0; b < bins; ++b) a[b] += c->input[b] * h[b];
  }
  cfloat* s = &c->accum[ch][static_cast<size_t>(t) * bins];
  int32_t mode = chained ? c->mode : 3;
  float* ex = nullptr;
  // Each sub-block owns two consecutive areas of exlen floats, left then right: channel 1 of
  // sub-block 3 uses area 7.
  if (mode != 3 && c->exchange && sub >= 0 && sub < TVCUBR_EXCH_SUBS)
    ex = c->exchange + static_cast<size_t>(c->exlen) * static_cast<size_t>(ch + 2 * sub);
  auto* exc = reinterpret_cast<cfloat*>(ex);
  if (mode == 0 || mode == 1) {
    if (exc) {
      // The head overwrites the area while the following members add to it, so the head has to run
      // first for each channel and sub-block, and the mode 2 member last. Summing spectra this way
      // leaves a single inverse transform for the chain.
      for (int32_t b = 0; b < bins; ++b) exc[b] = mode == 0 ? s[b] : exc[b] + s[b];
    }
    std::memset(out, 0, static_cast<size_t>(count) * sizeof(double));
  } else if (mode == 2 || mode == 3) {
    if (mode == 2 && exc)
      for (int32_t b = 0; b < bins; ++b) s[b] += exc[b];
    // The inverse plan reads from `binbuf`, so the finished spectrum is copied there first.
    std::memcpy(static_cast<void*>(c->binbuf), s, static_cast<size_t>(bins) * sizeof(cfloat));
    fftwf_execute(c->inverse);
    for (int32_t m = 0; m < f; ++m) {
      const double y = static_cast<double>(resultAt(c, m) * c->scale);
      // Tails of earlier blocks are already in the ring, hence the addition. With F = 8 and pos =
      // 14, result sample 5 goes to cells 19 and 11; once the position has wrapped from 16 to 8,
      // that sample is found at 11.
      ring[pos + m] += y;
      ring[pos + m - f] += y;
    }
    for (int32_t i = 0; i < count; ++i) {
      out[i] = ring[pos + i];
      // A cell that has been read is zeroed together with its lower copy, so that later blocks add
      // to silence rather than to old output.
      ring[pos + i] = 0.0;
      ring[pos + i - f] = 0.0;
    }
  }
  // The slot is now spent. It next serves as the farthest one ahead, so it must start from zero.
  std::fill(s, s + bins, cfloat());
  // Only the right channel advances the slot, so both channels of a block use the same t. Without
  // a right call the delay line would stand still.
  if (ch == 1) c->rotating = (t + 1) % c->parts;
  return 1;
}

uint8_t chainUp(void* handle, void** exch, int32_t mode, int32_t exlen) {
  Conv* c = conv(handle);
  if (!c || !exch || mode < 0 || mode > 3 || exlen != 2 * c->bins) return 0;
  if (mode == 0) {
    // A repeated head set-up keeps the existing memory and its address. Its size cannot differ,
    // because exlen was checked against this instance's bins.
    if (!c->ownExchange) {
      const size_t bytes = static_cast<size_t>(exlen) * 2 * TVCUBR_EXCH_SUBS * sizeof(float);
      c->ownExchange = static_cast<float*>(fftwf_malloc(bytes));
      if (!c->ownExchange) return 0;
      std::memset(c->ownExchange, 0, bytes);
    }
    *exch = c->ownExchange;
  } else if (mode != 3 && !*exch) {
    // Modes 1 and 2 borrow the head's memory, so the head must be set up first.
    return 0;
  }
  c->mode = mode;
  c->exlen = exlen;
  c->exchange = mode == 3 ? nullptr : static_cast<float*>(*exch);
  return 1;
}

// Frees memory that other chain members may still point to, so they must leave the chain or stop
// processing before the head is taken down.
void chainDown(void* handle) {
  Conv* c = conv(handle);
  if (!c) return;
  fftwf_free(c->ownExchange);
  c->ownExchange = nullptr;
  c->exchange = nullptr;
  c->mode = 3;
}

void destroy(void* handle) { delete conv(handle); }

void clear(void* handle, uint8_t flag) {
  if (Conv* c = conv(handle)) clearHistory(c, flag != 0);
}

}  // namespace

extern "C" {

uint8_t cudabridge_op32p(const TvCuBrParm* parm, void** handle) { return create(parm, handle, false); }
void cudabridge_op32d(void* handle, void*) { destroy(handle); }
void cudabridge_op32c(void* handle, void*, uint8_t flag) { clear(handle, flag); }
uint8_t cudabridge_opchp(void* handle, void** exch, int32_t mode, int32_t exlen) {
  return chainUp(handle, exch, mode, exlen);
}
void cudabridge_opchd(void* handle, void*) { chainDown(handle); }
uint8_t cudabridge_cnm15(void* handle, const double* in, double* out, const double* kern, double* ring,
                         int32_t pos, int32_t channel, uint8_t* changed, int32_t count) {
  // Sub-block 0 is just a placeholder here: an unchained call runs as mode 3 whatever the set-up
  // says.
  return process(handle, in, out, kern, ring, pos, false, channel, changed, 0, count, false);
}
uint8_t cudabridge_cnm16(void* handle, const double* in, double* out, const double* kern, double* ring,
                         int32_t pos, uint8_t mono, int32_t channel, uint8_t* changed, int16_t sub,
                         int32_t count) {
  return process(handle, in, out, kern, ring, pos, mono != 0, channel, changed, sub, count, true);
}

uint8_t cudabridge_af32p(const TvCuBrParm* parm, void** handle) { return create(parm, handle, true); }
void cudabridge_af32d(void* handle, void*) { destroy(handle); }
void cudabridge_af32c(void* handle, void*, uint8_t flag) { clear(handle, flag); }
uint8_t cudabridge_afchp(void* handle, void** exch, int32_t mode, int32_t exlen) {
  return chainUp(handle, exch, mode, exlen);
}
void cudabridge_afchd(void* handle, void*) { chainDown(handle); }
uint8_t cudabridge_cnm17(void* handle, const double* in, double* out, const double* kern, double* ring,
                         int32_t pos, uint8_t mono, int32_t channel, uint8_t* changed, int16_t sub,
                         int32_t count) {
  return process(handle, in, out, kern, ring, pos, mono != 0, channel, changed, sub, count, true);
}

}  // extern "C"
