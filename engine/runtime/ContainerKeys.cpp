/*
 * Fills the key tables from the built-in texts and lets a key file override them. The constructor
 * copies codes, keys and capture code; readkeys then parses the file line by line, using keyof to
 * turn each code into its table position. Codes stay fixed, so only keys and the capture code
 * change.
 */
#include "engine/runtime/ContainerKeys.h"

#include <string>

#include "engine/platform/Files.h"
#include "engine/runtime/RuntimeTexts.h"

ContainerKeys::ContainerKeys() {
  const RuntimeTexts* texts = rttexts();
  if (texts == nullptr) return;
  capture = *texts->captureKeyCode;
  for (int32_t i = 0; i < kCount; ++i) {
    codes[i] = texts->containerCodes[i];
    keys[i] = texts->containerKeys[i];
  }
}

int32_t ContainerKeys::keyof(CoreStrg code) const {
  const CoreStrg want = code.trim().upper();
  for (int32_t i = 0; i < kCount; ++i) {
    if (codes[i].trim().upper() == want) return i;
  }
  return -1;
}

bool ContainerKeys::readkeys(CoreStrg path, CoreStrg& error) {
  std::string bytes;
  std::string problem;
  switch (plat::readSmallFile(path.text(), plat::kSmallFileCap, bytes, problem)) {
    case plat::SmallRead::kOk: break;
    case plat::SmallRead::kUnopened: error = CoreStrg("key file cannot be read"); return false;
    case plat::SmallRead::kRefused: error = CoreStrg(("key file " + problem).c_str()); return false;
  }
  // Entries go into copies first, so a bad line further down returns without having altered any
  // member.
  CoreStrg newKeys[kCount];
  for (int32_t i = 0; i < kCount; ++i) newKeys[i] = keys[i];
  CoreStrg newCapture = capture;
  std::size_t start = 0;
  int32_t lineNo = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    const auto fail = [&](const char* what) {
      error = CoreStrg("key file line ") + CoreStrg(lineNo) + CoreStrg(": ") + CoreStrg(what);
      return false;
    };
    // The key is later passed on as a C string, which would end at a zero byte although the length
    // check had counted the whole line.
    if (line.find('\0') != std::string::npos) return fail("zero byte");
    if (line.rfind("capture ", 0) == 0) {
      const int32_t at = keyof(CoreStrg(line.substr(8).c_str()));
      if (at < 0) return fail("capture code is not a code of the table");
      // Stores the table's own spelling, not the file's, since keyof ignores case and outer
      // blanks.
      newCapture = codes[at];
      continue;
    }
    if (line.size() < 3 || line[2] != ' ') return fail("not an entry");
    const int32_t at = keyof(CoreStrg(line.substr(0, 2).c_str()));
    if (at < 0) return fail("code is not a code of the table");
    // Two code characters and a blank precede the key, so a valid line has 3 + 21 = 24 characters.
    if (line.size() - 3 != static_cast<std::size_t>(kKeyLength)) return fail("key is not 21 characters long");
    newKeys[at] = CoreStrg(line.substr(3).c_str());
  }
  for (int32_t i = 0; i < kCount; ++i) keys[i] = newKeys[i];
  capture = newCapture;
  return true;
}
