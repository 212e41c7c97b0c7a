// libFuzzer target for the master configuration: any byte sequence is read as
// the configuration text of an instance (MASTER and SETUP1 passes, patches,
// MIDI learn slots, channel functions), and the sizes, latency and fade
// lengths are derived from it as an instance would. Beyond no crash, overrun
// or leak, the derived sizes must stay within what the bounded keys allow:
// a target that finds a configuration reaching a larger ring or fade stops.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/CoreMidi.h"
#include "engine/core/PrcsConfig.h"
#include "engine/core/PrcsRouting.h"
#include "engine/core/PrcsSizes.h"
#include "engine/documents/CorePtcl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // No file is read: a text argument of "0" would read TALVON2.XML, and a
  // redirection reads the file it names (a device would never end).
  std::string upper = text;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (text == "0" || text.find('\0') != std::string::npos || upper.find("REDIRECT") != std::string::npos) return 0;
  PrcsConfig cfg;
  CorePtcl patches;
  CoreMidi midi;
  PrcsRouting routing;
  PrcsArgs args;
  args.folder = CoreStrg("/nonexistent-talvon-config/");
  args.text = CoreStrg(text.c_str());
  args.rate = 48000;
  cfg.rdcfg(args, patches, midi, routing);
  PrcsSizes sz;
  szblk(cfg, sz);
  szlat(cfg, sz, args.rate);
  szfad(cfg, sz);
  cfg.dflts();
  (void)cfg.fmtky(PrcsKeyId::AHEADLENGTH);
  // 2^20 frames of ring, or the power of two above a second of look-ahead
  // and offset at 768 kHz and two blocks of 65536; fades of two seconds.
  const bool bounded = sz.rate >= 8000 && sz.rate <= 768000 && sz.work >= 1 && sz.work <= (1 << 22) &&
                       sz.ahead >= 0 && sz.compensation >= 0 && sz.compensation < sz.work &&
                       sz.bypWrite >= 0 && sz.bypWrite < sz.work && sz.inWrite >= 0 && sz.inWrite < sz.work &&
                       sz.fadeOut >= 0 && sz.fadeOut <= 2 * sz.rate && sz.fadeIn <= sz.fadeOut &&
                       cfg.HDIMMAX >= 1 && cfg.HDIMMAX <= 255;
  if (!bounded) std::abort();
  return 0;
}
