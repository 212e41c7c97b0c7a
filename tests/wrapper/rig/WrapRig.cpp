/*
 * Keeps the one control, built on first use, for all.
 */
#include "tests/wrapper/WrapRig.h"

RecControl& recorder() {
  static RecControl control;
  return control;
}

extern "C" __attribute__((visibility("default"))) RecControl* tv_recfx_control() { return &recorder(); }
