#pragma once
// plaincntr: a plain version-3 container (no cipher, no compression, no
// checksum) holding the entries {name, bytes} back to back, its table of
// contents in plain XML. For tests, fuzz targets and benchmarks that need a
// container file of their own.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline std::string plaincntr(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string toc = "<TOC>";
  std::string data;
  for (const auto& e : entries) {
    toc += "<ITEM><ENTRY>" + e.first + "</ENTRY><ADDRESS>" + std::to_string(data.size()) + "</ADDRESS><DIM>" +
           std::to_string(e.second.size()) + "</DIM></ITEM>";
    data += e.second;
  }
  toc += "</TOC>";
  std::string head = "Talvon4 ";
  auto i32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) head.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
  };
  i32(static_cast<int32_t>(24 + toc.size()));  // data start
  i32(static_cast<int32_t>(data.size()));      // data length
  i32(0);                                      // checksum
  head.append(4, '\0');                        // kind 0, unused, plain table
  return head + toc + data;
}
