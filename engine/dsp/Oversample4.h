#pragma once
// Four-times oversampling helpers of the oversampling level detectors: set a
// resampler up from the rate to four times the rate with a buffer for
// `block` input samples, prime its history with silence, and run one
// sub-block through it.
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreRsmp.h"

// ovs4init: sets the resampler and the buffer up for blocks of `block` samples.
void ovs4init(CoreRsmp& rs, std::vector<float>& buf, float rate, int32_t block);
// ovs4run: oversamples n (at most the buffer's block) samples into the
// buffer; answers how many values were produced.
int32_t ovs4run(CoreRsmp& rs, std::vector<float>& buf, const float* in, int32_t n) noexcept;
// ovs4block: input samples the buffer takes per run.
inline int32_t ovs4block(const std::vector<float>& buf) { return static_cast<int32_t>(buf.size() / 4); }
