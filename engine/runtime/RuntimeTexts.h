#pragma once
// RuntimeTexts: the text constants that the runtime's helpers read: the
// Base64 alphabet, the built-in container key tables and capture key code,
// the read-only binary file mode and the two header lines of a saved XML
// file. The vocabulary owns the texts; it binds them through rtbind while the
// library loads and unbinds them before they are released. While unbound the
// helpers take their defined failure: Base64 decodes nothing, ContainerKeys
// starts with empty tables, bstropen does not fall back to read-only and a
// non-plain savef writes nothing.
#include "engine/runtime/CoreStrg.h"

struct RuntimeTexts {
  const CoreStrg* base64Alphabet;    // 64 letters in value order
  const CoreStrg* containerCodes;    // ContainerKeys::kCount key codes
  const CoreStrg* containerKeys;     // ContainerKeys::kCount key texts
  const CoreStrg* captureKeyCode;    // the code whose key enciphers a capture
  const CoreStrg* readBinaryMode;    // file mode for reading bytes
  const CoreStrg* xmlHeader;         // first line of a saved XML file
  const CoreStrg* xmlGeneratorLine;  // line break and generator line after it
};

// rtbind: binds `texts` (kept by address; every pointer must be non-null),
// null unbinds. Returns the texts bound before.
const RuntimeTexts* rtbind(const RuntimeTexts* texts) noexcept;
// rttexts: the bound texts, null while unbound.
const RuntimeTexts* rttexts() noexcept;
