#include "engine/runtime/TextUtil.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Results are assembled in a std::string and turned into a text-mode CoreStrg
// at the end; none of them holds a zero byte.
CoreStrg toStrg(const std::string& s) { return CoreStrg(s.c_str()); }

// The content bytes of a string: its text in text mode, all len-1 bytes
// (zero bytes included) in binary mode.
std::string_view content(const CoreStrg& s) {
  if (s.txtmode()) return s.text();
  if (s.size() <= 0) return {};
  return {s.text(), static_cast<std::size_t>(s.size())};
}

// Appends the bytes of `in` without its zero bytes, after a UTF-16
// little-endian byte-order mark when there is one. Returns whether there was.
bool appendWithoutBom(std::string_view in, std::string& out) {
  const bool bom = in.size() >= 2 && static_cast<unsigned char>(in[0]) == 0xFF &&
                   static_cast<unsigned char>(in[1]) == 0xFE;
  if (bom) in.remove_prefix(2);
  for (char c : in)
    if (c != '\0') out.push_back(c);
  return bom;
}

}  // namespace

CoreStrg replch(const CoreStrg& text, char a, char b) {
  std::string out;
  for (char c : content(text)) {
    if (c == a) c = b;
    if (c != '\0') out.push_back(c);
  }
  return toStrg(out);
}

CoreStrg replscan(const CoreStrg& text, const CoreStrg& pattern, const CoreStrg& replacement) {
  const std::string_view in = content(text);
  const std::string_view pat = pattern.text();
  const std::string_view rep = replacement.text();
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (!pat.empty() && in.size() - i >= pat.size() && in.compare(i, pat.size(), pat) == 0) {
      out.append(rep);
      i += pat.size();
    } else {
      if (in[i] != '\0') out.push_back(in[i]);
      ++i;
    }
  }
  return toStrg(out);
}

CoreStrg replall(const CoreStrg& text, const CoreStrg& pattern, const CoreStrg& replacement) {
  const std::string_view pat = pattern.text();
  const std::string_view rep = replacement.text();
  if (pat.empty()) return text;
  // Rescanning a text whose replacement brings the pattern back would never
  // end; such arguments get the single pass instead.
  if (rep.find(pat) != std::string_view::npos) return replscan(text, pattern, replacement);

  std::string w = text.text();
  std::size_t at = w.find(pat);
  if (at == std::string::npos) return text;
  do {
    w.replace(at, pat.size(), rep);
    // The text before `at` held no occurrence, so the first one in the new
    // text cannot start earlier than pat.size()-1 bytes before it: searching
    // from there finds what a search from the start would find.
    at = at >= pat.size() - 1 ? at - (pat.size() - 1) : 0;
    at = w.find(pat, at);
  } while (at != std::string::npos);
  return toStrg(w);
}

CoreStrg replchg(const CoreStrg& text, const CoreStrg& pattern, const CoreStrg& replacement, bool& changed) {
  CoreStrg out = replall(text, pattern, replacement);
  if (out != text) changed = true;
  return out;
}

CoreStrg substr0(const CoreStrg& text, std::int32_t start, std::int32_t n) {
  if (start < 1) start = 1;
  if (start > text.size()) return CoreStrg(" ");
  return text.mid(start, n > 0 ? n : -2);
}

namespace {

// The text cut to n characters with the fill put `n - size` times in front of
// it (left) or behind it.
CoreStrg pad(const CoreStrg& text, std::int32_t n, char fill, bool left) {
  CoreStrg cut = substr0(text, 0, n);
  const std::int32_t missing = n - cut.size();
  if (fill == '\0' || missing <= 0) return cut;
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  if (left) out.append(static_cast<std::size_t>(missing), fill);
  out.append(cut.text());
  if (!left) out.append(static_cast<std::size_t>(missing), fill);
  return toStrg(out);
}

}  // namespace

CoreStrg padleft(const CoreStrg& text, std::int32_t n, char fill) { return pad(text, n, fill, true); }

CoreStrg padright(const CoreStrg& text, std::int32_t n, char fill) { return pad(text, n, fill, false); }

CoreStrg center8(const CoreStrg& text) {
  CoreStrg cut = substr0(text, 0, 8);
  const std::int32_t room = 8 - cut.size();
  const std::int32_t before = (room + 1) / 2;  // an odd space goes to the left
  std::string out(static_cast<std::size_t>(before), ' ');
  out.append(cut.text());
  out.append(static_cast<std::size_t>(room - before), ' ');
  return toStrg(out);
}

CoreStrg center5(const CoreStrg& text) {
  const std::int32_t before = (5 - text.trim().size()) / 2;
  if (before <= 0) return text;
  std::string out(static_cast<std::size_t>(before), ' ');
  out.append(text.text());
  return toStrg(out);
}

CoreStrg abbr5(const CoreStrg& text) {
  // The first word with its space, or the whole text.
  const std::int32_t space = text.find(CoreStrg(" "));
  CoreStrg word = space > 0 ? substr0(text, 1, space) : CoreStrg(text.text());
  if (word.size() <= 5) return word;
  std::string head(word.text(), 3);
  std::string tail;
  for (const char* p = word.text() + 3; *p && tail.size() < 2; ++p)
    if (!std::strchr("AEIOU", *p)) tail.push_back(*p);
  return toStrg(head + tail);
}

CoreStrg filtch(const CoreStrg& text, const CoreStrg& allowed) {
  const std::string_view keep = allowed.text();
  std::string out;
  for (const char* p = text.text(); *p; ++p) {
    const char c = *p == ',' ? '.' : *p;
    if (keep.find(c) != std::string_view::npos) out.push_back(c);
  }
  return toStrg(out);
}

CoreStrg bomstrip(const CoreStrg& text) {
  std::string out;
  return appendWithoutBom(content(text), out) ? toStrg(out) : text;
}

CoreStrg bytestxt(const void* bytes, std::int32_t count) {
  std::string out;
  if (bytes && count > 0)
    appendWithoutBom({static_cast<const char*>(bytes), static_cast<std::size_t>(count)}, out);
  std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) >= 128; });
  return toStrg(out);
}

CoreStrg inttxt(int v) { return CoreStrg(v); }

CoreStrg nulltxt(const CoreStrg& text) {
  if (text == CoreStrg("0") || text.trim().size() == 0) return CoreStrg("NULL");
  return text;
}

CoreStrg zerotxt(const CoreStrg& text) {
  if (text.size() <= 0 || text == CoreStrg("0")) return CoreStrg("0 ");
  return text;
}

std::int32_t cmpvl(const CoreStrg& value, std::int32_t count, const CoreStrg* list, bool numeric, bool notFoundFlag) {
  const std::int32_t none = notFoundFlag ? -1 : 0;
  if (!list || count <= 0) return none;
  if (numeric) {
    const double v = value.todbl();
    std::int32_t best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < count; ++i) {
      const double d = std::fabs(list[i].todbl() - v);
      if (d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    // Infinite or NaN distances never win; with entries present the first
    // one stands in, so a numeric lookup always names an entry.
    return best >= 0 ? best : 0;
  }
  const CoreStrg key = value.upper().trim();
  for (std::int32_t i = 0; i < count; ++i)
    if (list[i].upper().trim() == key) return i;
  return none;
}
