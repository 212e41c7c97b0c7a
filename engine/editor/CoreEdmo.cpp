#include "engine/editor/CoreEdmo.h"

CoreEdmo::~CoreEdmo() { halt(); }

void CoreEdmo::halt() noexcept {
  thread_.quit();
  event_.set();
  thread_.stop();
}

void CoreEdmo::post(const CoreHndl<CoreCmsg>& m) {
  out_.push(m);
  event_.set();
}

void CoreEdmo::run() {
  while (!thread_.quitting()) {
    if (!event_.wait(kWaitMs)) continue;
    if (thread_.quitting()) break;
    // Reset before draining: a push racing with the drain is either taken
    // by it or signals the next wake.
    event_.reset();
    CoreHndl<CoreCmsg> m;
    while (!thread_.quitting() && out_.popco(m)) {
      if (m->dropped == 0) {
        if (m->number >= CoreCmsg::kBegin)
          edge_(m->tag, m->number < CoreCmsg::kEnd);
        else
          apply_(m->tag, m->value, m->force);
      }
      handled_.fetch_add(1);
    }
    m.reset();
  }
}
