// Master configuration write-back: the members the engine changes while it
// runs (optimisation, meter type, rates, boot options, skin, MIDI learn
// slots) go back into the MASTER section of the configuration document the
// instance read, and the document back to its file.
//
// Each key replaces its node in MASTER and becomes MASTER's last child;
// ALTERNATIVEDATAPATH is written once per distinct sorted entry. SETUPn
// sections and every other node keep their text and place. A number that is
// 0 is written "0.0": the reader takes the text "0" as an absent key, which
// would bring back a non-zero default (METERTYPE, SCANBOOT, LOADERPRIORITY
// and others) on the next start.
#include <cmath>
#include <memory>

#include "engine/core/CorePrcs.h"
#include "engine/program/ProgWrite.h"

namespace {

// setkey: the key's node in `sec` replaced by key/value, appended last.
void setkey(CoreXmln& sec, const CoreStrg& key, const CoreStrg& value) {
  delete sec.takec(key);
  ProgWrite::add(sec, key, value);
}

}  // namespace

void CorePrcs::wrcfg() {
  if (!cfg.doc.valid()) return;
  CoreXml_& doc = *cfg.doc;
  const CoreStrg master("MASTER");
  if (doc.root() == nullptr) doc.newdc(master);
  CoreXmln* sec = doc.root()->findc(master);
  if (sec == nullptr) {
    auto made = std::make_unique<CoreXmln>(master);
    sec = made.get();
    doc.root()->addch(made.release());
  }
  auto num = [sec](const char* key, int64_t v) {
    setkey(*sec, CoreStrg(key), ProgWrite::integer(static_cast<int32_t>(v)));
  };

  // Every alternative data path node goes; the sorted distinct list returns.
  const CoreStrg alt("ALTERNATIVEDATAPATH");
  while (CoreXmln* old = sec->takec(alt)) delete old;
  const int32_t nalt = cfg.ndpth();
  for (int32_t i = 0; i < nalt; ++i) ProgWrite::add(*sec, alt, cfg.dpath(i));

  num("METERTYPE", cfg.METERTYPE);
  num("OTIMED", cfg.OTIMED);
  num("OFREQD", cfg.OFREQD);
  num("PROGRAMRATE", cfg.PROGRAMRATE);
  num("EXPORTAUDIOQUALITY", cfg.EXPORTAUDIOQUALITY);
  num("FORCEOFFSET", cfg.FORCEOFFSET);
  num("LTIMED", cfg.LTIMED);
  num("LFREQD", cfg.LFREQD);
  num("GUIRATE", cfg.GUIRATE);
  num("HDIM", cfg.HDIM);
  // The member holds beats per minute; the key holds thousandths.
  num("BPMDEFAULT", static_cast<int64_t>(std::floor(cfg.BPMDEFAULT * 1000.0)));
  // Microseconds of the ahead samples; the sample count without a rate.
  const int64_t ahead = sizes.aheadCopy;
  num("AHEADLENGTH", samplerate < 1 ? ahead
                                    : static_cast<int64_t>(std::floor(static_cast<double>(ahead) * 1000000.0 /
                                                                      static_cast<double>(samplerate))));
  num("SCANBOOT", cfg.SCANBOOT);
  num("AUTOTHREAD", cfg.AUTOTHREAD);
  num("FASTBOOT", cfg.FASTBOOT);
  num("RATECONVERSION", cfg.RATECONVERSION);
  num("FONTCOLOUR", cfg.FONTCOLOUR);
  setkey(*sec, CoreStrg("SKINNAME"), cfg.SKINNAME);
  num("NODROP", cfg.NODROP);
  num("LOADERPRIORITY", cfg.LOADERPRIORITY);
  num("MODE", cfg.MODE);
  num("DSPBUFFER", sizes.rawDsp);
  // The eight learn slots; the table holds nothing for the mix controls.
  for (int32_t n = 1; n <= CoreMidi::kSlots && midi.valid(); ++n) {
    const std::optional<midislot> s = midi->slot(n);
    if (!s) continue;
    setkey(*sec, ProgWrite::numbered("MIDISTSMIX", n), ProgWrite::integer(s->status));
    setkey(*sec, ProgWrite::numbered("MIDICTRMIX", n), ProgWrite::integer(s->ctrl));
  }
}

bool CorePrcs::svcfg() {
  wrcfg();
  if (!cfg.doc.valid()) return false;
  return cfg.doc->save(cfg.path, true, false, cfg.doc->jsonmode());
}
