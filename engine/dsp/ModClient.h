#pragma once
// ModClient: the calls a module host makes on a remote engine that serves
// modules. The DSP layer knows only this interface; the engine object
// installs a maker of real clients in its module host (tests install fakes).
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class ModClient {
 public:
  // Command and setting codes of the module calls.
  static constexpr int32_t kCodeDrop = 500;       // bool get: drop module {served id, -1}
  static constexpr int32_t kCodeServes = 501;     // bool get: serves entry {served id, entry}
  static constexpr int32_t kCodeInstance = 505;   // instance value of a served module
  static constexpr int32_t kCmdGetInstance = 7009;
  static constexpr int32_t kCmdSetInstance = 7010;
  static constexpr int32_t kCmdLoadModel = 7011;
  static constexpr int32_t kCmdPredict = 7012;

  virtual ~ModClient() = default;
  // conct: connect to the server at `server`, `port`; true when connected.
  virtual bool conct(const CoreStrg& server, int32_t port) = 0;
  // dscnt: disconnect.
  virtual void dscnt() = 0;
  // cnctd: connected now.
  virtual bool cnctd() const = 0;
  // rmldm: remote load module: sends the image; its served id, -1 on failure.
  virtual int32_t rmldm(const uint8_t* image, int32_t size) = 0;
  // getbb: a remote bool get of `code` for the index pair and instance flags.
  virtual bool getbb(int32_t code, int32_t i0, int32_t i1, int16_t flags) = 0;
  // getba: a remote get of a 64-bit value by command and code.
  virtual int64_t getba(int32_t command, int32_t code, int32_t i0, int32_t i1) = 0;
  // setba: a remote set of a 64-bit value by command and code.
  virtual void setba(int32_t command, int32_t code, int64_t value, int32_t i0, int32_t i1) = 0;
  // sdilo: a remote module call with ints, a data block, a text and a buffer.
  virtual bool sdilo(int32_t command, int32_t served, int64_t instance, const int32_t* ints, int32_t nints,
                     const uint8_t* data, int32_t size, const CoreStrg& text, uint8_t* buffer, int32_t bufsize) = 0;
  // sdilo: a remote module call from one float array into another.
  virtual bool sdilo(int32_t command, int32_t served, int64_t instance, const float* in, int32_t n, float* out,
                     int32_t m) = 0;
};
