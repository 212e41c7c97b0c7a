// Fuzz target: key streams into edit fields drawn on a screen. The first
// bytes choose the field's width (0 to 60), type (0 to 3), clear-on-edit,
// position and the press; the rest are key events, pumped in chunks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/panel/CoreFlst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static CoreHndl<CoreBlnk> blink(new CoreBlnk([] { return 0.0; }));
  CoreHndl<CoreScrn> s(new CoreScrn(blink, 58, 14, 49, 3));
  CoreHndl<CoreEvtq> q(new CoreEvtq());
  CoreFlst list(s, q, nullptr);
  list.build(2);
  const auto width = static_cast<int16_t>(data[0] % 61);
  const auto type = static_cast<int16_t>(data[1] % 4);
  const bool clear = (data[2] & 1) != 0;
  const auto x = static_cast<int16_t>(data[3] % 70);
  const auto y = static_cast<int16_t>(data[4] % 18);
  CoreEfld& f = *list.field(0);
  f.place(x, y, width, clear, type);
  if ((data[2] & 2) != 0) f.hitat(x, y);
  f.settx("12.5abc");
  CoreEfld& g = *list.field(1);
  g.place(0, 16, 8, false, 0);
  g.settx("0");
  for (size_t i = 5; i < size;) {
    const int16_t px = static_cast<int16_t>(x + data[i] % 8);
    list.touch(px, y, (data[i] & 0x80) != 0);
    ++i;
    for (size_t n = 0; n < 16 && i < size; ++n, ++i) {
      EvtqRec r;
      r.kind = static_cast<int16_t>(data[i] % 7 == 0 ? 2 : 1);
      std::memcpy(&r.value, &data[i], 1);
      q->push(r);
    }
    list.pumpk();
    f.takvl();
    (void)f.getdb();
  }
  return 0;
}
