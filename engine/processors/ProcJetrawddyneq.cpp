/*
 * Supplies only the init and parameter update of a processor whose other callbacks come from
 * ProcJetdyneq, so the state must keep that class's layout.
 */
#include "engine/processors/ProcJetrawddyneq.h"

#include <cstring>

#include "engine/blocks/CoreDynx.h"
#include "engine/processors/ProcJetdyneq.h"

namespace {

constexpr int kListenThru = 2;  // processor-owned byte, as "jetdyneq" reads it

}  // namespace

int32_t ProcJetrawddyneq::init(void* state) { return ProcJetdyneq::prepare(state, true); }

void ProcJetrawddyneq::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CoreDynx* e = ProcJetdyneq::engine(s);
  // The highest index read below is p[24], hence 25 values.
  if (e == nullptr || s.params.count() < 25) return;
  const double* p = s.params.at(0);
  const double c[17] = {p[2], p[3], p[0], p[1], p[4], p[5], p[6], p[7], p[8], p[9], p[18], p[19], p[20], p[21],
                        p[22], p[23], p[24]};
  e->upddq(c);
  e->mrpcv(p[3]);
  e->updbd(0, p[0], p[1], p[10], p[11], p[22], p[23]);
  // Recomputed after upddq has received the listen parameter p[8], so the shared process callback
  // sees the flag that matches the new setting.
  s.pscal[kListenThru] = e->listenthru && e->listen == CoreDynx::kListenInput ? 1 : 0;
}

CoreHndl<CoreMdef> ProcJetrawddyneq::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "jetrawddyneq") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &ProcJetdyneq::release, &update,
                                         &ProcJetdyneq::outputs, &ProcJetdyneq::process));
}
