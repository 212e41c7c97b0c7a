#pragma once
// Test-only writer of container files. The engine reads versions 1, 3 and 4
// but never writes them, so the tests make them here, byte by byte from the
// layouts, with a cipher and checksums of their own (independent of the
// engine's code) and snappy for compression. Every field can be overridden
// to make damaged containers.
#include <snappy.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/Crc32.h"
#include "tests/documents/DialectEncoder.h"

namespace cbuild {

// refcrypt: the container cipher as the format defines it: the expanded key
// cycles through the first len - 1 key bytes, and each byte is combined with
// S[i] + S[j] (not with S at that sum).
inline std::string refcrypt(std::string buf, const std::string& key) {
  int s[256];
  int k[256];
  const std::size_t len = key.size();
  for (int i = 0; i < 256; ++i) {
    s[i] = i;
    k[i] = len == 0 ? 0 : static_cast<signed char>(key[len == 1 ? 0 : static_cast<std::size_t>(i) % (len - 1)]);
  }
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + k[i]) & 255;
    std::swap(s[i], s[j]);
  }
  int i = 0;
  int j = 0;
  for (char& c : buf) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    c = static_cast<char>(static_cast<unsigned char>(c) ^ ((s[i] + s[j]) & 255));
  }
  return buf;
}

// checksum: kind 1 the engine's CRC-32, kind 2 the wrapping byte sum, other
// kinds 0.
inline int32_t checksum(int kind, const std::string& bytes, int32_t start = 0) {
  if (kind == 1) {
    int32_t c = start;
    crc32up(bytes.data(), static_cast<int32_t>(bytes.size()), c);
    return c;
  }
  if (kind == 2) {
    uint32_t s = static_cast<uint32_t>(start);
    for (unsigned char b : bytes) s += b;
    return static_cast<int32_t>(s);
  }
  return 0;
}

inline std::string i32(int32_t v) {
  std::string s(4, '\0');
  for (int b = 0; b < 4; ++b) s[b] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 255);
  return s;
}

inline void put32(std::string& s, std::size_t at, int32_t v) { s.replace(at, 4, i32(v)); }

inline std::string snap(const std::string& data) {
  std::string out;
  snappy::Compress(data.data(), data.size(), &out);
  return out;
}

// One entry of a container.
struct Entry {
  std::string name;
  std::string data;
  bool compress = false;
  bool crypt = false;
  std::string key = "01";  // key code; written as KEY unless noKey
  bool noKey = false;      // leave KEY out (the reader then uses "01")
  std::string record = "ITEM";
  // Overrides of what the table of contents says (damaged containers).
  std::optional<std::string> address, dim, compdim;
  // Key text used to encipher when it is not the one the code names.
  std::optional<std::string> cryptWith;
};

// How a container is laid out.
struct Layout {
  int version = 3;        // 1, 3 or 4
  int kind = 1;           // checksum kind
  bool tocCrypt = false;  // versions 3 and 4: table of contents enciphered
  int dialect = 1;        // 1: plain XML; 2 to 8: scrambled dialects
  std::string dialectKey = "0";
  std::optional<int32_t> sum;  // checksum field override
  std::optional<std::string> toc;  // whole table-of-contents text override
  bool gap = false;  // leave a byte between entries (not back to back)
};

// Keys: the text of a key code ("01" .. "24"); the tests pass the engine's
// key table.
using KeyOf = std::string (*)(const std::string& code);

// The stored bytes of an entry and the table text.
struct Built {
  std::string bytes;     // the whole container
  std::string tocPlain;  // the table of contents before encipherment
};

inline std::string tocText(const std::vector<Entry>& es, const std::vector<std::pair<int64_t, int64_t>>& at,
                           const Layout& l) {
  std::vector<dlgenc::Elem> items;
  for (std::size_t i = 0; i < es.size(); ++i) {
    const Entry& e = es[i];
    dlgenc::Elem item;
    item.name = e.record;
    item.isValue = false;
    auto val = [&](const std::string& n, const std::string& v) {
      dlgenc::Elem x;
      x.name = n;
      x.value = v;
      item.kids.push_back(x);
    };
    val("ENTRY", e.name);
    val("ADDRESS", e.address.value_or(std::to_string(at[i].first)));
    val("DIM", e.dim.value_or(std::to_string(at[i].second)));
    if (e.compdim)
      val("COMPDIM", *e.compdim);
    else if (e.compress)
      val("COMPDIM", std::to_string(e.data.size()));
    val("CRYPTED", e.crypt ? "1" : "0");
    if (!e.noKey) val("KEY", e.key);
    items.push_back(item);
  }
  dlgenc::Elem toc;
  toc.name = "TOC";
  toc.isValue = false;
  toc.kids = items;
  if (l.dialect == 1) {
    std::string x = "<TOC>";
    for (const auto& it : items) {
      x += "<" + it.name + ">";
      for (const auto& v : it.kids) x += "<" + v.name + ">" + v.value + "</" + v.name + ">";
      x += "</" + it.name + ">";
    }
    return x + "</TOC>";
  }
  if (items.empty()) {
    // A TOC without records still needs a child for the scrambled forms.
    dlgenc::Elem none;
    none.name = "NONE";
    none.value = "0";
    toc.kids.push_back(none);
  }
  return dlgenc::Encoder(l.dialect, l.dialectKey, {}).encode({toc});
}

// build: a container of the layout's version holding the entries.
inline Built build(const std::vector<Entry>& es, const Layout& l, KeyOf keyOf) {
  std::string data;
  std::vector<std::pair<int64_t, int64_t>> at;
  for (const Entry& e : es) {
    std::string s = e.compress ? snap(e.data) : e.data;
    if (e.crypt) s = refcrypt(s, e.cryptWith.value_or(keyOf(e.key)));
    if (l.gap && !data.empty()) data += '\x5a';
    at.emplace_back(static_cast<int64_t>(data.size()), static_cast<int64_t>(s.size()));
    data += s;
  }
  Built b;
  b.tocPlain = l.toc.value_or(tocText(es, at, l));
  const std::string key0 = keyOf("01");
  if (l.version == 1) {
    const std::string toc = refcrypt(b.tocPlain, key0);
    std::string h = "Talvon2 " + std::string(27, '\0');
    h += static_cast<char>(l.kind);
    const std::string covered = data + toc;
    h += i32(l.sum.value_or(checksum(l.kind, covered)));
    h += i32(static_cast<int32_t>(data.size()));
    b.bytes = h + covered;
    return b;
  }
  const std::string toc = l.tocCrypt ? refcrypt(b.tocPlain, key0) : b.tocPlain;
  const int32_t start = static_cast<int32_t>(24 + toc.size());
  const int32_t len = static_cast<int32_t>(data.size());
  const int32_t sum = l.sum.value_or(checksum(l.kind, data + toc));
  std::string h;
  if (l.version == 3) {
    h = "Talvon4 " + i32(start) + i32(len) + i32(sum);
    h += static_cast<char>(l.kind);
    h += std::string(2, '\0');
    h += static_cast<char>(l.tocCrypt ? 1 : 0);
  } else {
    h = "Tlv4__2 " + i32(len) + i32(start);
    h += static_cast<char>(l.tocCrypt ? 1 : 0);
    h += static_cast<char>(l.kind);
    h += std::string(2, '\0');
    h += i32(sum);
  }
  b.bytes = h + toc + data;
  return b;
}

}  // namespace cbuild
