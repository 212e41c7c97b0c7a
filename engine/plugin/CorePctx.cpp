#include "engine/plugin/CorePctx.h"

CorePctx::CorePctx(CoreStrg nameA, int32_t rate, CoreStrg nameB, const void* module, CtrlFace* effect,
                   CoreCapi* handle, uint8_t attach, PctxMake make)
    : first_(""), second_(""), pool_(new CorePool()), rate_(rate) {
  (void)nameA;
  (void)nameB;
  (void)module;
  (void)effect;
  (void)handle;
  (void)attach;
  (void)make;
}

CorePctx::~CorePctx() = default;
