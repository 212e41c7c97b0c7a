/*
 * Builds the fixed table of named value slots and resolves names to them. The constructor expands
 * kRuns into slots_ and loaddef_, which share one index. find_ looks a name up and, while
 * recording, notes it through adduse, so that unusd can later tell which sources nobody asked for.
 */
#include "engine/modulation/CoreMsrc.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/vocabulary/Vocabulary.h"

namespace {

// NaN compares unequal even to itself, so reset has to test for it with isnan.
constexpr double kKeep = std::numeric_limits<double>::quiet_NaN();

// One run of the slot table: family word, first and last number (0 for a
// name without number), an alternative-name family ("" for none) and the
// value the run's slots take on reset (kKeep: unchanged).
struct Run {
  const char* word;
  int first;
  int last;
  const char* alt;
  double reset;
};

// The order fixes the slot numbers: kOn relies on exactly 124 slots standing before "ON", and the
// runs add up to kSlots. That is why a family continues in later runs, and why inserting a run
// shifts everything after it.
const Run kRuns[] = {
    {"OFF", 0, 0, "", -1.0},         {"LFO", 1, 4, "", -1.0},      {"FUN", 1, 8, "", 0.0},
    {"ENV", 1, 4, "", -1.0},         {"AMC", 1, 2, "", -1.0},      {"MIX", 1, 8, "", kKeep},
    {"LSTO", 0, 0, "", kKeep},       {"GAININ", 0, 0, "", kKeep},  {"GAINOUT", 0, 0, "", kKeep},
    {"EVF", 1, 4, "", -1.0},         {"DNM", 1, 2, "", -1.0},      {"PRM", 1, 12, "", -1.0},
    {"IN_L", 0, 0, "", -1.0},        {"IN_R", 0, 0, "", -1.0},     {"OUTL", 0, 0, "", -1.0},
    {"OUTR", 0, 0, "", -1.0},        {"BUS", 1, 8, "", -1.0},      {"RATELFO", 1, 4, "RTELFO", kKeep},
    {"IN_P", 0, 0, "", kKeep},       {"OUTP", 0, 0, "", kKeep},    {"RAWFUN", 1, 4, "", -1.0},
    {"PRM", 13, 16, "", -1.0},       {"EAT", 1, 4, "", -1.0},      {"ERT", 1, 4, "", -1.0},
    {"EVF", 5, 5, "", -1.0},         {"EAT", 5, 5, "", -1.0},      {"ERT", 5, 5, "", -1.0},
    {"ECT", 1, 5, "", -1.0},         {"FUN", 9, 10, "", 0.0},      {"EVF", 6, 6, "", -1.0},
    {"FUN", 11, 12, "", 0.0},        {"RAWFUN", 5, 5, "", -1.0},   {"MIX", 9, 10, "", kKeep},
    {"DELAYER", 1, 1, "", kKeep},    {"EVF", 7, 8, "", kKeep},     {"FUN", 13, 24, "", kKeep},
    {"EVF", 9, 12, "", kKeep},       {"RAWFUN", 6, 8, "", kKeep},  {"BUS", 9, 12, "", kKeep},
    {"ON", 0, 0, "", 1.0},           {"MIX", 11, 36, "", kKeep},   {"EVF", 13, 16, "", kKeep},
};

// isLevelName: one of the six input and output level sources, which a
// parameter element's lookup does not count as a use.
bool isLevelName(const CoreStrg& name) {
  for (const char* t : {"IN_L", "IN_R", "OUTL", "OUTR", "IN_P", "OUTP"})
    if (name == CoreStrg(t)) return true;
  return false;
}

}  // namespace

CoreMsrc::CoreMsrc() {
  int32_t i = 0;
  for (const Run& r : kRuns) {
    // A run without number has first and last 0, so it passes once; the bound on i keeps a longer
    // table inside the arrays.
    for (int n = r.first; n <= r.last && i < kSlots; ++n) {
      std::string name = r.word;
      std::string alt;
      if (r.first != 0) {
        name += std::to_string(n);
        if (r.alt[0] != '\0') alt = std::string(r.alt) + std::to_string(n);
      }
      loaddef_[i] = r.reset;
      slots_[i++] = CoreHndl<CoreMslt>(new CoreMslt(CoreStrg(name.c_str()), CoreStrg(alt.c_str())));
    }
  }
}

// Returns -1 when no slot matches, which includes the empty name.
int32_t CoreMsrc::index(const CoreStrg& name) const noexcept {
  int32_t found = -1;
  for (int32_t i = 0; i < kSlots; ++i)
    if (slots_[i]->name == name) found = i;
  return found;
}

CoreHndl<CoreMslt> CoreMsrc::find_(const CoreStrg& name, const CoreStrg& user) {
  const int32_t i = index(name);
  // Recording happens whether or not the name matched a slot, so an unknown name enters the uses
  // list too, although the caller gets "OFF".
  if (recording_ != 0 && name.size() > 0) {
    const bool prmUser = user.size() >= 3 && std::strncmp(user.text(), "PRM", 3) == 0;
    if (!(isLevelName(name) && prmUser)) adduse(name, user);
    if (user == kwVAC && name != kwON && name != kwOFF) adduse(kwVAC, user);
  }
  return slots_[i < 0 ? kOff : i];
}

void CoreMsrc::adduse(const CoreStrg& name, const CoreStrg& /*user*/) {
  // Looking first keeps each name in the list at most once, however many consumers ask for it.
  if (uses_.findn(name) == nullptr) uses_.insnm(name);
}

bool CoreMsrc::unusd(const CoreStrg& name) { return uses_.findn(name) == nullptr; }

bool CoreMsrc::known(const CoreStrg& text) const noexcept { return text.size() <= 0 || index(text) >= 0; }

void CoreMsrc::names(CoreVect<CoreStrg>& dnames, CoreVect<CoreStrg>& nms) const {
  if (dnames.count() < static_cast<uint32_t>(kSlots)) dnames.resize(kSlots);
  if (nms.count() < static_cast<uint32_t>(kSlots)) nms.resize(kSlots);
  for (int32_t i = 0; i < kSlots; ++i) {
    *dnames.at(i) = slots_[i]->dname();
    *nms.at(i) = slots_[i]->name;
  }
}

void CoreMsrc::reset() noexcept {
  for (int32_t i = 0; i < kSlots; ++i)
    if (!std::isnan(loaddef_[i])) slots_[i]->value.store(loaddef_[i], std::memory_order_relaxed);
}

void CoreMsrc::recrd(bool flag) noexcept {
  recording_ = flag ? 1 : 0;
  // The list is emptied when recording stops as well as when it starts, so unusd must be asked
  // before recrd(false); afterwards it reports names as unused.
  uses_.delall();
}
