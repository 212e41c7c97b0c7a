#pragma once
// ModLink: the module host's real client: an engine object of its own
// (with no configuration) whose remote link reaches the engine that serves
// modules. Each call of the module host goes through that engine's typed
// calls; module images are never sent (its rmldm answers -1 with no
// traffic), so modules load on this side.
#include <cstdint>
#include <utility>

#include "engine/dsp/ModClient.h"
#include "engine/plugin/CoreEngn.h"

class ModLink : public ModClient {
 public:
  // ModLink: a client over `eng`, not yet connected.
  explicit ModLink(CoreHndl<CoreEngn> eng) : eng_(std::move(eng)) {}

  bool conct(const CoreStrg& server, int32_t port) override;
  void dscnt() override;
  bool cnctd() const override;
  int32_t rmldm(const uint8_t* image, int32_t size) override;
  bool getbb(int32_t code, int32_t i0, int32_t i1, int16_t flags) override;
  int64_t getba(int32_t command, int32_t code, int32_t i0, int32_t i1) override;
  void setba(int32_t command, int32_t code, int64_t value, int32_t i0, int32_t i1) override;
  // sdilo (data form): the first four ints, the data; the text and the
  // buffer are not carried.
  bool sdilo(int32_t command, int32_t served, int64_t instance, const int32_t* ints, int32_t nints,
             const uint8_t* data, int32_t size, const CoreStrg& text, uint8_t* buffer, int32_t bufsize) override;
  bool sdilo(int32_t command, int32_t served, int64_t instance, const float* in, int32_t n, float* out,
             int32_t m) override;

 private:
  CoreHndl<CoreEngn> eng_;
};
