#pragma once
// CoreModh: module host: the engine's one optional link to a remote engine
// that serves modules, shared by every module. The link is a ModClient made
// by the maker the owner installs; connecting with the server text "0" makes
// none, and modules then load on this side.
#include <cstdint>
#include <functional>

#include "engine/dsp/ModClient.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreModh {
 public:
  using Maker = std::function<ModClient*()>;

  CoreModh() = default;
  explicit CoreModh(CoreHndl<CorePool> pool) : pool_(pool) {}
  // Release: disconnects a connected client, then deletes it.
  ~CoreModh();
  CoreModh(const CoreModh&) = delete;
  CoreModh& operator=(const CoreModh&) = delete;

  // setmk: set maker: how conct makes its client.
  void setmk(Maker maker) { maker_ = std::move(maker); }
  // conct: connect: with a server text other than "0", makes the client
  // (once; a later call reconnects the same one) and connects it; the
  // connected flag is the client's answer. "0", or no maker, changes nothing.
  void conct(const CoreStrg& server, int32_t port);
  // client: the remote engine client, or null.
  ModClient* client() const noexcept { return client_; }
  bool connected() const noexcept { return connected_; }

 private:
  CoreHndl<CorePool> pool_;
  bool connected_ = false;
  ModClient* client_ = nullptr;
  Maker maker_;
};
