// Fuzz target: 48-byte event streams through display ticks. The input is
// cut into records (the kind taken modulo 8 so that every intake sees
// them); after every fourth record one tick runs, in a state chosen by the
// record's last byte, with and without an editor and in evaluate-only ticks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/panel/CoreDsif.h"
#include "tests/support/FakeEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeEngine f(1);
  static bool scripted = [] {
    f.answer(FakeOp::getbb, 147, {1});
    f.answer(FakeOp::getbb, 148, {1});
    f.answer(FakeOp::getbh, 194, {2});
    f.text(198, "Parameter");
    f.answer(FakeOp::getbd, 200, {-12345.678});
    return true;
  }();
  (void)scripted;
  SkinArgs sa;
  DsifArgs a;
  a.engine = f.engine;
  a.queue = CoreHndl<CoreEvtq>(new CoreEvtq());
  a.skin = CoreHndl<CoreSkin>(new CoreSkin(sa));
  a.batch = false;
  CoreDsif d(a);
  d.update(true, false);
  size_t n = 0;
  for (size_t i = 0; i + sizeof(EvtqRec) <= size; i += sizeof(EvtqRec)) {
    EvtqRec r;
    std::memcpy(&r, data + i, sizeof r);
    r.kind = static_cast<int16_t>(static_cast<uint16_t>(r.kind) % 8);
    a.queue->push(r);
    if (++n % 4 == 0) {
      const uint8_t sel = data[i + sizeof(EvtqRec) - 1];
      d.setpend(sel % CoreDsif::kStates);
      d.update((sel & 0x40) != 0, (sel & 0x80) != 0);
    }
  }
  d.update(false, false);
  f.clear();
  return 0;
}
