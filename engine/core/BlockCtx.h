#pragma once
// BlockCtx: one host audio block as the audio path hands it down, made once
// at the effect's process call: the channel pointers, the frame count, the
// sample format, replacing or adding, the channel counts, the host's process
// level and tempo. Steps that split a block (sub-blocks, the crossfade part)
// pass a narrowed copy (`part`), never a list of loose arguments.
#include <cstddef>
#include <cstdint>

// SampleFormat: the sample type of the host's channel buffers.
enum class SampleFormat : uint8_t { f32, f64 };

struct BlockCtx {
  void* const* in = nullptr;   // input channel pointers, in the host's format
  void* const* out = nullptr;  // output channel pointers, in the host's format
  int32_t frames = 0;          // frames per channel
  SampleFormat format = SampleFormat::f32;
  bool replacing = true;       // the outputs are replaced (else added into)
  int16_t channels = 2;        // input channels the receiver reads (2, or 4 with a side-chain pair)
  int16_t hostChannels = 0;    // input channels the host gave (0: as `channels`)
  int16_t level = 0;           // the host's process level (the rate mode)
  double tempo = 0.0;          // the host's tempo in beats per minute (0: unknown)

  // make: a block from loose values (float or double samples by `dbl`), for
  // callers that hold them apart.
  static BlockCtx make(void* const* in, void* const* out, int32_t frames, bool dbl, bool replacing, int16_t channels,
                       int16_t hostChannels, int16_t level, double tempo) noexcept {
    BlockCtx b;
    b.in = in;
    b.out = out;
    b.frames = frames;
    b.format = dbl ? SampleFormat::f64 : SampleFormat::f32;
    b.replacing = replacing;
    b.channels = channels;
    b.hostChannels = hostChannels;
    b.level = level;
    b.tempo = tempo;
    return b;
  }

  bool dbl() const noexcept { return format == SampleFormat::f64; }
  // sampleBytes: bytes of one sample in the host's format.
  std::size_t sampleBytes() const noexcept { return dbl() ? sizeof(double) : sizeof(float); }
  // part: the same block on other channel pointers and `n` frames.
  BlockCtx part(void* const* i, void* const* o, int32_t n) const noexcept {
    BlockCtx c = *this;
    c.in = i;
    c.out = o;
    c.frames = n;
    return c;
  }
};
