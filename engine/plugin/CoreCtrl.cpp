#include "engine/plugin/CoreCtrl.h"

#include "engine/plugin/CorePctx.h"

CoreCtrl::CoreCtrl(CtrlFace* effect, CoreHndl<CorePctx> ctx, uint8_t flag)
    : effect_(effect), ctx_(std::move(ctx)), deferred_(flag) {}

CoreCtrl::~CoreCtrl() { close(); }

void CoreCtrl::close() { open_.store(0); }
void CoreCtrl::start() {}
void CoreCtrl::pass() {}
void CoreCtrl::prmev(int32_t, double) {}
void CoreCtrl::busyinc() {}
void CoreCtrl::busydec() {}
int32_t CoreCtrl::busy() { return busy_; }
void CoreCtrl::run() {}
void CoreCtrl::refresh() {}
