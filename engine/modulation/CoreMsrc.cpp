#include "engine/modulation/CoreMsrc.h"

#include <string>

namespace {

// One run of the slot table: family word, first and last number (0 for a
// name without number), and an alternative-name family ("" for none).
struct Run {
  const char* word;
  int first;
  int last;
  const char* alt;
};

constexpr Run kRuns[] = {
    {"OFF", 0, 0, ""},        {"LFO", 1, 4, ""},       {"FUN", 1, 8, ""},      {"ENV", 1, 4, ""},
    {"AMC", 1, 2, ""},        {"MIX", 1, 8, ""},       {"LSTO", 0, 0, ""},     {"GAININ", 0, 0, ""},
    {"GAINOUT", 0, 0, ""},    {"EVF", 1, 4, ""},       {"DNM", 1, 2, ""},      {"PRM", 1, 12, ""},
    {"IN_L", 0, 0, ""},       {"IN_R", 0, 0, ""},      {"OUTL", 0, 0, ""},     {"OUTR", 0, 0, ""},
    {"BUS", 1, 8, ""},        {"RATELFO", 1, 4, "RTELFO"}, {"IN_P", 0, 0, ""}, {"OUTP", 0, 0, ""},
    {"RAWFUN", 1, 4, ""},     {"PRM", 13, 16, ""},     {"EAT", 1, 4, ""},      {"ERT", 1, 4, ""},
    {"EVF", 5, 5, ""},        {"EAT", 5, 5, ""},       {"ERT", 5, 5, ""},      {"ECT", 1, 5, ""},
    {"FUN", 9, 10, ""},       {"EVF", 6, 6, ""},       {"FUN", 11, 12, ""},    {"RAWFUN", 5, 5, ""},
    {"MIX", 9, 10, ""},       {"DELAYER", 1, 1, ""},   {"EVF", 7, 8, ""},      {"FUN", 13, 24, ""},
    {"EVF", 9, 12, ""},       {"RAWFUN", 6, 8, ""},    {"BUS", 9, 12, ""},     {"ON", 0, 0, ""},
    {"MIX", 11, 36, ""},      {"EVF", 13, 16, ""},
};

}  // namespace

CoreMsrc::CoreMsrc() {
  int32_t i = 0;
  for (const Run& r : kRuns) {
    for (int n = r.first; n <= r.last && i < kSlots; ++n) {
      std::string name = r.word;
      std::string alt;
      if (r.first != 0) {
        name += std::to_string(n);
        if (r.alt[0] != '\0') alt = std::string(r.alt) + std::to_string(n);
      }
      slots_[i++] = CoreHndl<CoreMslt>(new CoreMslt(CoreStrg(name.c_str()), CoreStrg(alt.c_str())));
    }
  }
}

int32_t CoreMsrc::index(const CoreStrg& name) const noexcept {
  int32_t found = -1;
  for (int32_t i = 0; i < kSlots; ++i)
    if (slots_[i]->name == name) found = i;
  return found;
}

CoreHndl<CoreMslt> CoreMsrc::find_(const CoreStrg& name, const CoreStrg& /*user*/) const {
  const int32_t i = index(name);
  return slots_[i < 0 ? kOff : i];
}

bool CoreMsrc::known(const CoreStrg& text) const noexcept { return text.size() <= 0 || index(text) >= 0; }
