#pragma once
// CoreChnk: the host chunk holder of an effect. Depending on the mode fixed at
// construction it hands the engine's state chunk to the host unchanged (raw)
// or packs it as the only item of a container behind the 8-byte head
// "NOCHUNK" + NUL, and reads host chunks back the same way. It also serves
// the engine's requests to save or load numbered state files, and applies a
// minimal set-up document that only states the instance count.
//
// The bytes handed to the host are always the holder's own copy: they stay
// valid and unchanged until the host's next getck (or setck). One holder lock
// serialises getck, setck and savst, so the controller thread serving a state
// file never rebuilds them while the host is still copying.
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreChnk {
 public:
  // Length of the head "NOCHUNK" with its terminating zero.
  static constexpr int32_t kHead = 8;

  // CoreChnk: holds a counted copy of `engine`; mode 0 is taken as 1.
  CoreChnk(CoreHndl<CoreEngn> engine, int32_t mode);

  // getck: points *out at the chunk bytes (the holder's own copy, valid until
  // the next getck or setck) and gives their number; 0 without an engine or
  // on a packing failure.
  int32_t getck(void** out);
  // copy: the same chunk into `dest`, leaving the bytes last handed to the
  // host as they are; its size (0 as getck).
  int32_t copy(std::vector<uint8_t>& dest);
  // form: an engine state text of `n` bytes in the form getck hands it to
  // the host (packed or raw per the mode) into `dest`; its size (0 on a
  // packing failure). Touches no engine.
  int32_t form(const uint8_t* text, int32_t n, std::vector<uint8_t>& dest);
  // setck: applies a host chunk of `size` bytes: a packed chunk of this
  // holder hands its item to the engine, anything else goes to it unchanged.
  void setck(const void* data, int32_t size);
  // readable: a host chunk the engine can take: this holder's packed form
  // whose item unpacks, or a text that is a document (starts with '<' after
  // white space) or the word NOCHUNK. Empty and null chunks are not.
  bool readable(const void* data, int32_t size);
  // restorable: readable, and the engine's quick look finds nothing that
  // makes its restore fail (CoreEngn::ckchk); meant for a host's thread: it
  // restores nothing and waits for no load.
  bool restorable(const void* data, int32_t size);
  // savst: serves a pending state file request of the engine (value 498):
  // negative writes the chunk to the numbered file, positive reads it back.
  // `busy` receives value 532 and `extra` int 589. Gives the request (0 when
  // none was pending).
  int16_t savst(int16_t* busy, int32_t* extra);
  // mkxml: applies a "SETUP" document carrying only the instance count.
  void mkxml();

  int32_t mode() const noexcept { return mode_; }
  // base: the state file base path (text 497 at construction).
  const CoreStrg& base() const noexcept { return base_; }

 private:
  // build: the chunk for the host in the current mode into `dest`; its size.
  int32_t build(std::vector<uint8_t>& dest);
  // packing: the mode getck packs in.
  int32_t packing() const noexcept;
  void setckLocked(const void* data, int32_t size);
  // readtext: readable, with the text the engine would get in `text`.
  bool readtext(const void* data, int32_t size, std::vector<uint8_t>& text);
  // unpack: the item of a packed chunk into `item` (false when it is none).
  bool unpack(const std::vector<uint8_t>& in, std::vector<uint8_t>& item);
  bool pack(int32_t m, const uint8_t* bytes, int32_t n, std::vector<uint8_t>& dest);

  CoreHndl<CoreEngn> engine_;
  CoreHndl<CorePool> pool_;
  CoreStrg base_;
  int32_t mode_;
  CoreSema lock_;
  std::vector<uint8_t> out_;  // the bytes last handed to the host
  // The last text packed, its mode and its packed form: packing is the same
  // for the same text and mode, and a host reads an unchanged state again
  // and again. Guarded by packmx_ (form runs outside the holder lock too).
  std::mutex packmx_;
  int32_t packm_ = 0;
  std::vector<uint8_t> packin_, packout_;
};
