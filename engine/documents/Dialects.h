#pragma once
// The dialect header and the reader factory.
//
// A document text kept inside a container may be written in one of eight
// dialects: 1 is the plain XML subset or JSON form (CoreXml_), 2 to 8 are the
// scrambled forms (DialectReaders.h). A text names its dialect and the key
// that unscrambles it in a header in front of the body:
//
//   "$", two characters read as the dialect number (atoi rules: leading
//   blanks, a sign, digits up to the first other character; no digit gives
//   0), the key (any bytes up to the first "@", possibly none), "@", body.
//
// A text carries a header only when it has more than 3 characters, begins
// with "$" and holds an "@"; any other text is read whole as dialect 1.
#include <cstdint>

#include "engine/documents/CoreXmlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

// dlghead: dialect header: splits a text into dialect number, key and body.
// False (and nothing written) when the text carries no header.
bool dlghead(const CoreStrg& text, std::int32_t& dialect, CoreStrg& key, CoreStrg& body);

// xmlmake: make reader: the empty reader of a dialect number: a CoreXml_ for
// 1 (comment stripping off; it never sees the key), CoreXml2 .. CoreXml8 for
// 2 to 8 with the key stored through setky, and a bare CoreXmlb, which never
// has a tree, for any other number. The reader's dialect field holds the
// number as given.
CoreHndl<CoreXmlb> xmlmake(std::int32_t dialect, CoreStrg key);

// xmlopen: open document: reads a text that may carry a dialect header with
// the reader of its dialect and gives the reader, whose root() is the tree
// (null for a dialect number outside 1 to 8, or a scrambled body "0").
// Exceptions of the readers (CoreAnsx for a malformed body) pass through.
CoreHndl<CoreXmlb> xmlopen(CoreStrg text);
