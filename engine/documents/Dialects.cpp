/*
 * Turns a text with an optional dialect header into a reader holding its parsed tree. xmlopen
 * starts with the plain reader and the whole text; when dlghead splits off a number, key and body,
 * it swaps in the reader xmlmake builds for them, then parses the body.
 */
#include "engine/documents/Dialects.h"

#include <cstring>
#include <string>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/DialectReaders.h"

bool dlghead(const CoreStrg& text, std::int32_t& dialect, CoreStrg& key, CoreStrg& body) {
  const std::string t = text.text();
  if (t.size() <= 3 || t[0] != '$') return false;
  const std::size_t at = t.find('@');
  if (at == std::string::npos) return false;
  // The header text lies between "$" and the at sign: two characters of
  // number, then the key.
  const std::string h = t.substr(1, at - 1);
  // The number field is two characters wide even for one digit: "$3ab@x" gives h = "3ab", dialect
  // 3 from "3a", and key "b".
  dialect = CoreStrg(h.substr(0, 2).c_str()).toint();
  key = CoreStrg(h.size() > 2 ? h.substr(2).c_str() : "");
  body = CoreStrg(t.c_str() + at + 1);
  return true;
}

CoreHndl<CoreXmlb> xmlmake(std::int32_t dialect, CoreStrg key) {
  CoreHndl<CoreXmlb> reader(new CoreXmlb());
  DlgReader* scrambled = nullptr;
  switch (dialect) {
    case 1: reader = CoreHndl<CoreXmlb>(new CoreXml_(false)); break;
    case 2: reader = CoreHndl<CoreXmlb>(scrambled = new CoreXml2()); break;
    case 3: reader = CoreHndl<CoreXmlb>(scrambled = new CoreXml3()); break;
    case 4: reader = CoreHndl<CoreXmlb>(scrambled = new CoreXml4()); break;
    case 5: reader = CoreHndl<CoreXmlb>(scrambled = new CoreXml5()); break;
    case 6: reader = CoreHndl<CoreXmlb>(scrambled = new CoreXml6()); break;
    case 7: reader = CoreHndl<CoreXmlb>(scrambled = new CoreXml7()); break;
    case 8: reader = CoreHndl<CoreXmlb>(scrambled = new CoreXml8()); break;
    default: break;
  }
  // scrambled points to the object reader already owns and is set for 2 to 8 only, so the key is
  // in place before a parse.
  if (scrambled) scrambled->setky(key);
  reader->dialect = dialect;
  return reader;
}

CoreHndl<CoreXmlb> xmlopen(CoreStrg text) {
  CoreHndl<CoreXmlb> reader = xmlmake(1, CoreStrg("0"));
  CoreStrg body = text;
  std::int32_t dialect = 0;
  CoreStrg key;
  if (dlghead(text, dialect, key, body)) reader = xmlmake(dialect, key);
  reader->parse(body);
  return reader;
}
