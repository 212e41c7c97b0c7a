/*
 * Keeps one client, made on the first real connect, and drops its old link before connecting it to
 * another server.
 */
#include "engine/dsp/CoreModh.h"

CoreModh::~CoreModh() {
  if (client_ != nullptr && connected_) client_->dscnt();
  delete client_;
}

void CoreModh::conct(const CoreStrg& server, int32_t port) {
  if (server == CoreStrg("0")) return;
  if (client_ == nullptr) {
    if (!maker_) return;
    client_ = maker_();
    if (client_ == nullptr) return;
  } else if (connected_) {
    client_->dscnt();
  }
  connected_ = client_->conct(server, port);
}
