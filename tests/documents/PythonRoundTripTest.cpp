#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "tests/documents/DocTreeUtil.h"
#include "tests/support/TempDir.h"

namespace {

// The outside side of the round trip: Python's standard xml and json modules
// read what we wrote and write it back in both forms. Repeated element names
// become JSON arrays; leaf text is stripped, as our readings trim.
const char* const kScript = R"PY(
import json, sys
import xml.etree.ElementTree as ET

def to_obj(el):
    kids = list(el)
    if not kids:
        return (el.text or "").strip()
    out = {}
    for k in kids:
        v = to_obj(k)
        if k.tag in out:
            if not isinstance(out[k.tag], Rep):
                out[k.tag] = Rep([out[k.tag]])
            out[k.tag].append(v)
        else:
            out[k.tag] = v
    return out

class Rep(list):
    pass

def to_el(tag, v, parent=None):
    if isinstance(v, list):
        return [to_el(tag, x, parent) for x in v]
    el = ET.Element(tag) if parent is None else ET.SubElement(parent, tag)
    if isinstance(v, dict):
        for k, x in v.items():
            to_el(k, x, el)
    else:
        el.text = v
    return el

def write_xml(obj, path):
    (tag, v), = obj.items()
    el = to_el(tag, v)
    with open(path, "w", encoding="ascii") as f:
        f.write(ET.tostring(el, encoding="unicode", short_empty_elements=False))

# One run handles every document: five file names per document.
args = sys.argv[1:]
for i in range(0, len(args), 5):
    xml_in, json_in, json_out, xml_out, xml_out2 = args[i:i + 5]
    root = ET.parse(xml_in).getroot()
    obj = {root.tag: to_obj(root)}
    with open(json_out, "w", encoding="ascii") as f:
        json.dump(obj, f, indent=1)
    write_xml(obj, xml_out)
    with open(json_in, encoding="ascii") as f:
        write_xml(json.load(f), xml_out2)
)PY";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// Documents inside the common subset (one top-level element, XML names,
// values without markup characters, quotes or control characters) survive a
// trip through Python's readers and writers in both forms.
TEST(PythonRoundTrip, CommonSubset) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  const TempDir tmp;
  const std::string& dir = tmp.path();
  const std::string script = dir + "/doc_roundtrip.py";
  {
    std::ofstream f(script);
    f << kScript;
  }
  const int docs = 40;
  auto file = [&](int i, const char* what) { return dir + "/py_" + std::to_string(i) + what; };
  std::vector<std::string> wants;
  std::string cmd = "python3 " + quoted(script);
  for (int i = 0; i < docs; ++i) {
    doctest::TreeGen gen(static_cast<uint32_t>(i + 1) * 7919);
    CoreXml_ doc;
    doc.setrt(gen.doc(1, 2 + i % 5));
    const bool indent = i % 2 == 1;
    ASSERT_TRUE(doc.save(file(i, "_in.xml").c_str(), indent, indent, false));
    ASSERT_TRUE(doc.save(file(i, "_in.json").c_str(), indent, false, true));
    wants.push_back(doctest::canon(doc.root(), true));
    for (const char* what : {"_in.xml", "_in.json", "_out.json", "_out.xml", "_out2.xml"}) cmd += " " + quoted(file(i, what));
  }
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  for (int i = 0; i < docs; ++i) {
    SCOPED_TRACE(i);
    for (const char* what : {"_out.json", "_out.xml", "_out2.xml"}) {
      CoreXml_ read;
      ASSERT_NE(read.rdfil(file(i, what).c_str(), false), nullptr) << what;
      EXPECT_EQ(doctest::canon(read.root(), true), wants[static_cast<std::size_t>(i)]) << what;
    }
  }
}
