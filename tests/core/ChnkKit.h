#pragma once
// ChnkKit: the state-chunk tests' shared set-up over a LoadRig: two programs
// in the library, a booted instance with the second selected, a light chunk
// read as text, and a program with one module instance.
#include <memory>
#include <string>

#include "tests/core/LoadRig.h"

// lib2: two programs: slot 0, and slot 1 with `body` inside its PROGRAM.
inline void lib2(LoadRig& r, LoadLib& lib, const std::string& body = "") {
  lib.slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom"));
  lib.slots[1] = mkslot("Two", "two.xml", "0", progtext("Two", body));
  r.write("Programs/rom.xml", progtext("Rom"));
  r.write("Programs/two.xml", progtext("Two", body));
  r.container("Vectors/rom.T2V", "rom.wav", "RIFF0000");
  r.container("Vectors/two.T2V", "two.wav", "RIFF0000");
}

// booted: a booted instance with the two programs and program 1 selected.
inline std::unique_ptr<CorePrcs> booted(LoadRig& r, const std::string& keys, const std::string& body = "") {
  auto p = r.load(keys);
  lib2(r, *r.lib, body);
  p->selpr(1, true, false, false, false, true);
  EXPECT_EQ(p->fellbackflag(), 0);
  EXPECT_EQ(p->currentrate(), 48000);
  return p;
}

// text: a string's bytes.
inline std::string text(const CoreStrg& s) { return std::string(s.text(), static_cast<size_t>(s.size())); }

// light: the instance's light chunk as text.
inline std::string light(CorePrcs& p) {
  CoreStrg out("");
  const int32_t n = p.getck(out, 1);
  EXPECT_EQ(n, out.size() + 1);
  return text(out);
}

// modbody: a program whose first module instance has parameter 1 bound to
// `source`; module1: that module instance.
inline std::string modbody(const std::string& source) {
  return "<EXTERNAL1><FUN>basicdcoffset</FUN><INPUTSOURCE1>" + source + "</INPUTSOURCE1></EXTERNAL1>";
}
inline CoreMins& module1(CorePrcs& p) { return *p.program()->externals[0]; }
