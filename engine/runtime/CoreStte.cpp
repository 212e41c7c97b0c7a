#include "engine/runtime/CoreStte.h"

#include <cstring>
#include <string>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

CoreStte::~CoreStte() {
  for (int32_t i = 0; i < trans_.count(); ++i) delete trans_[i];
}

void CoreStte::add(int32_t from, CoreStrg event, int32_t to) {
  Tran* t = new Tran{from, CoreStrg(""), to};
  if (event.tagged()) t->event = event;
  try {
    trans_.append(t);
  } catch (...) {
    delete t;
    throw;
  }
}

int32_t CoreStte::trans(int32_t state, CoreStrg event) {
  CoreLock guard(lock_);
  changed_ = false;
  int32_t result = state;
  for (int32_t i = 0; i < trans_.count(); ++i) {
    const Tran* t = trans_[i];
    if ((t->from == state || t->from < 0) && t->event == event) {
      result = t->to;
      changed_ = result != state;
      break;
    }
  }
  // The line is put together only when its level is written, and then in
  // one buffer (a text-mode event adds its text; a binary one, all its
  // bytes, as the string sum does).
  if (loglevel() >= 3) {
    if (event.txtmode()) {
      std::string line = "CoreStte: ";
      line.reserve(32 + std::strlen(event.text()));
      line += std::to_string(state);
      line += " -> ";
      line += std::to_string(result);
      line += '(';
      line += event.text();
      line += ')';
      logmsg(CoreStrg(line.c_str()), 7, 3);
    } else {
      logmsg(CoreStrg("CoreStte: ") + CoreStrg(static_cast<int>(state)) + CoreStrg(" -> ") +
                 CoreStrg(static_cast<int>(result)) + CoreStrg("(") + event + CoreStrg(")"),
             7, 3);
    }
  }
  return result;
}
