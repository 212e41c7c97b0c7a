/*
 * Constructs channel records in caller-supplied storage and builds message prototypes from ordered
 * lists of value kinds.
 */
#include "engine/remote/ChanRec.h"

#include <initializer_list>
#include <new>

namespace {

void buildProto(CoreHndl<CoreRmsg>& out, CoreHndl<CorePool> pool, std::initializer_list<int16_t> kinds) {
  try {
    out = CoreHndl<CoreRmsg>(new CoreRmsg(pool));
    for (const int16_t k : kinds) out->addfd(k);
  } catch (...) {
    // If addfd throws midway, out already holds a partial message; emptying it keeps callers from
    // using one with missing fields.
    out.reset();
    throw;
  }
}

}  // namespace

ChanRec* chanrec(void* storage) { return new (storage) ChanRec; }

// Ends the record's lifetime without freeing its storage, which stays with the caller.
void chanrcdt(ChanRec* rec) noexcept { rec->~ChanRec(); }

void rpcmsgk(CoreHndl<CoreRmsg>& out, CoreHndl<CorePool> pool, std::initializer_list<int16_t> kinds) {
  buildProto(out, pool, kinds);
}

void rpcmsga(CoreHndl<CoreRmsg>& out, CoreHndl<CorePool> pool, int16_t n) {
  buildProto(out, pool, {CoreRfld::kInt, n, CoreRfld::kFlag, CoreRfld::kInt, CoreRfld::kInt, CoreRfld::kShort});
}

void rpcmsgb(CoreHndl<CoreRmsg>& out, CoreHndl<CorePool> pool, int16_t n) {
  buildProto(out, pool,
             {CoreRfld::kInt, CoreRfld::kInt, CoreRfld::kShort, CoreRfld::kFlag, n, CoreRfld::kInt, CoreRfld::kInt});
}
