#pragma once
// DlRig: a DL analysis container in a scratch folder: ROM.XML with its
// DLSETUP, a template (MIX1, MIX2, MIX10 and GAIN), the default template's
// override (MIX2 = 0.25), a routing document (MIXOUT takes MIX10's
// prediction), the test prediction module and two programs' models ("Room"
// with 3 bands, "Hall" that fails to load). Set-up keys can be replaced or
// left out.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/PlainContainer.h"

namespace dlrig {

inline std::string fileText(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The DLSETUP keys; a value "-" leaves the key out.
inline std::map<std::string, std::string> keys() {
  return {{"DLAQTIME", "0.01"},        {"DLTIMEPX", "8"},           {"DLFREQPX", "48"},
          {"DLCHINPX", "3"},           {"DLCHWKPX", "5"},           {"DLDBMIN", "-90"},
          {"DLFFTSIZE", "2000"},       {"DLTEMPLATE", "TMPL.XML"},  {"DLTEMPLATEOVERRIDE", "OVER.XML"},
          {"DLTEMPLATEROUTING", "ROUTE.XML"}, {"DLBASE", "DLMODEL.SO"}};
}

inline std::string romxml(const std::map<std::string, std::string>& k, bool setup = true) {
  std::string s = "<ROM><DLSETUP>";
  for (const auto& [key, v] : k)
    if (v != "-") s += "<" + key + ">" + v + "</" + key + ">";
  if (setup)
    s += "<SETUP><PROGRAM><FILENAME>Room.xml</FILENAME><ORIGINALFILENAME>ROOM.MDL</ORIGINALFILENAME></PROGRAM>"
         "<PROGRAM><FILENAME>Hall.xml</FILENAME><ORIGINALFILENAME>HALL.MDL</ORIGINALFILENAME></PROGRAM></SETUP>";
  return s + "</DLSETUP></ROM>";
}

// entries: the container's entries with `module` as the module image.
inline std::vector<std::pair<std::string, std::string>> entries(const std::string& rom, const std::string& module) {
  return {{"ROM.XML", rom},
          {"TMPL.XML", "<PROGRAM><MIX10>0</MIX10><GAIN>3</GAIN><MIX1>0</MIX1><MIX2>0</MIX2></PROGRAM>"},
          {"OVER.XML", "<PROGRAM><MIX2>0.25</MIX2></PROGRAM>"},
          {"ROUTE.XML", "<PROGRAM><MIXOUT>MIX10</MIXOUT></PROGRAM>"},
          {"DLMODELX64.SO", module},
          {"ROOM.MDL", "bands 3"},
          {"HALL.MDL", "mode fail-load"}};
}

}  // namespace dlrig
