#pragma once
// CoreFdsc: the plug-in's description as the VST3 factory registers it:
// class name (the module base name), four-character plug-in code, vendor
// and VST3 sub-category.
#include <cstdint>

struct CoreFdsc {
  static constexpr uint32_t kDefaultCode = 0x7A557139;  // 'zUq9'

  char name[64] = {};                 // class name, at most 63 characters
  uint32_t code = kDefaultCode;       // plug-in code, first character most significant
  char vendor[64] = "Kavro";          // vendor, at most 63 characters
  char subcat[128] = "Fx|Dynamics";   // VST3 sub-category
};
