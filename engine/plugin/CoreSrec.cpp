#include "engine/plugin/CoreSrec.h"

class CoreSrec::Writer : public CoreTthh {};

CoreSrec::CoreSrec(CoreHndl<CoreEnln> link, CoreHndl<CorePmap> map, CoreStrg folder, int32_t interval,
                   int32_t seconds, int32_t rate, int32_t params, Clock clock)
    : folder_(folder), seconds_(seconds), params_(params), rate_(rate), interval_(interval), clock_(clock),
      link_(std::move(link)), map_(std::move(map)) {}

CoreSrec::~CoreSrec() = default;
void CoreSrec::resiz(int32_t rate) { rate_ = rate; }
void CoreSrec::captr(const void* const*, int32_t, bool, int32_t) noexcept {}
void CoreSrec::wrsyn(bool) {}
void CoreSrec::drain() {}
void CoreSrec::stop() { running_.store(false); }
void CoreSrec::write() {}
void CoreSrec::wrsyl() {}
