/*
 * Cuts texts at a separator and turns the pieces into lists of texts or numbers. Two loops do the
 * cutting: splitKeep trims its pieces and drops the tail after the last separator, while
 * splitRawImpl leaves its pieces as they are and hands out the tail too. The list builders first
 * close the text with ";" so that the last element is not lost as a tail, then gather the pieces
 * in a vector so that the output array can be sized once.
 */
#include "engine/runtime/ListUtil.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/NumberText.h"

namespace {

bool isblank6(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isblank6(s.front())) s.remove_prefix(1);
  while (!s.empty() && isblank6(s.back())) s.remove_suffix(1);
  return s;
}

// Position of the separator's first occurrence; npos when absent or empty.
std::size_t locate(std::string_view work, std::string_view sep) {
  return sep.empty() ? std::string_view::npos : work.find(sep);
}

// Common loop of splitnum and splittxt: pieces run up to and including the
// separator's first character.
template <class Emit>
void splitKeep(std::string_view text, std::string_view sep, bool dropSep, Emit emit) {
  std::string all(text);
  // The added blank matters when the separator is itself a blank: "a b" becomes "a b ", so "b" is
  // closed by a separator and not dropped.
  all += ' ';
  std::string_view work(all);
  for (std::size_t c = locate(work, sep); c != std::string_view::npos; c = locate(work, sep)) {
    std::string_view head = work.substr(0, c + 1);
    std::string piece;
    if (dropSep) {
      // Every occurrence of the separator removed from the piece.
      std::string h(head);
      for (std::size_t at = h.find(sep); at != std::string::npos; at = h.find(sep)) h.erase(at, sep.size());
      piece = std::string(trimmed(h));
    } else {
      piece = std::string(trimmed(head));
    }
    // With ";" kept, an empty element is still the piece ";" and the split goes on; with it
    // removed, the same element is empty and ends the split.
    if (piece.empty()) return;
    work.remove_prefix(c + 1);
    emit(std::move(piece));
  }
}

template <class Emit>
void splitRawImpl(std::string_view work, std::string_view sep, Emit emit) {
  for (std::size_t c = locate(work, sep); c != std::string_view::npos; c = locate(work, sep)) {
    emit(std::string(work.substr(0, c)));
    // Only one character is consumed, so cutting "xaby" at "ab" gives "x" and "by".
    work.remove_prefix(c + 1);
  }
  emit(std::string(work));
}

void appendPiece(CoreList<CoreStrg>& pieces, const std::string& piece) {
  CoreStrg* item = pieces.addnw();
  *item = CoreStrg(piece.c_str());
}

// Borrows the characters of `s`, so the CoreStrg must outlive the view.
std::string_view view(const CoreStrg& s) { return std::string_view(s.text()); }

bool isMissing(const CoreStrg& text) { return text == CoreStrg("0"); }

std::string semiendText(std::string_view text) {
  std::string t(trimmed(text));
  if (t.empty() || t.back() != ';') t += ';';
  return t;
}

std::vector<std::string> numberPieces(std::string_view text) {
  std::vector<std::string> out;
  splitKeep(semiendText(text), ";", false, [&](std::string p) { out.push_back(std::move(p)); });
  return out;
}

void fillNumbers(const std::vector<std::string>& pieces, CoreVect<double>& out) {
  out.resize(static_cast<uint32_t>(pieces.size()));
  // Pieces still carry their ";", where number reading stops: "2;" gives 2 and a bare ";" gives 0.
  for (std::size_t i = 0; i < pieces.size(); ++i) *out.at(static_cast<uint32_t>(i)) = plat::parseDouble(pieces[i].c_str());
}

}  // namespace

CoreStrg semiend(CoreStrg text) { return CoreStrg(semiendText(view(text)).c_str()); }

void splitnum(CoreStrg text, CoreStrg sep, CoreList<CoreStrg>& pieces) {
  splitKeep(view(text), view(sep), false, [&](const std::string& p) { appendPiece(pieces, p); });
}

void splittxt(CoreStrg text, CoreStrg sep, CoreList<CoreStrg>& pieces) {
  splitKeep(view(text), view(sep), true, [&](const std::string& p) { appendPiece(pieces, p); });
}

void splitraw(CoreStrg text, CoreStrg sep, CoreList<CoreStrg>& pieces) {
  splitRawImpl(view(text), view(sep), [&](const std::string& p) { appendPiece(pieces, p); });
}

void split2(CoreStrg text, CoreStrg sep, CoreStrg& first, CoreStrg& second) {
  std::vector<std::string> parts;
  splitRawImpl(view(text), view(sep), [&](std::string p) {
    // Later pieces are still cut but thrown away: "a;b;c" at ";" gives "a" and "b".
    if (parts.size() < 2) parts.push_back(std::move(p));
  });
  first = CoreStrg(parts.size() > 0 ? parts[0].c_str() : "0");
  second = CoreStrg(parts.size() > 1 ? parts[1].c_str() : "0");
}

void numlist(CoreStrg text, CoreVect<double>& out) {
  if (isMissing(text)) return;
  fillNumbers(numberPieces(view(text)), out);
}

bool numlistn(CoreStrg text, CoreVect<double>& out, double def) {
  if (text == CoreStrg("NULL")) {
    out.resize(1);
    *out.at(0) = def;
    return false;
  }
  numlist(text, out);
  return true;
}

void numrows(CoreStrg text, CoreVect<CoreVect<double>>& rows) {
  if (isMissing(text)) return;
  std::vector<std::string> lines;
  // The added line feed closes the last line: "1;2\n3" becomes "1;2\n3;\n" and yields the lines
  // "1;2" and "3;". The numlist call below closes each row with ";" itself where needed.
  splitKeep(semiendText(view(text)) + "\n", "\n", false, [&](std::string p) { lines.push_back(std::move(p)); });
  rows.resize(static_cast<uint32_t>(lines.size()));
  // A row "0" is a missing value and stays empty.
  for (std::size_t i = 0; i < lines.size(); ++i) numlist(CoreStrg(lines[i].c_str()), *rows.at(static_cast<uint32_t>(i)));
}

void txtlist(CoreStrg text, CoreVect<CoreStrg>& out) {
  if (isMissing(text)) return;
  std::vector<std::string> parts;
  splitKeep(semiendText(view(text)), ";", true, [&](std::string p) { parts.push_back(std::move(p)); });
  out.resize(static_cast<uint32_t>(parts.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) *out.at(static_cast<uint32_t>(i)) = CoreStrg(parts[i].c_str());
}

void numlistm(CoreStrg text, CoreVect<double>& out) {
  if (isMissing(text)) return;
  std::vector<double> v;
  splitKeep(semiendText(view(text)), ";", true,
            [&](const std::string& p) { v.push_back(plat::parseDouble(p.c_str())); });
  // An empty first element leaves nothing to mirror, and 2 * n - 1 would wrap around for n = 0.
  if (v.empty()) {
    out.clear();
    return;
  }
  const std::size_t n = v.size();
  out.resize(static_cast<uint32_t>(2 * n - 1));
  uint32_t k = 0;
  // Stops at 1 so that v[0] is written once, by the second loop: with n = 3 this fills places 0
  // and 1, and the loop below fills 2 to 4.
  for (std::size_t i = n - 1; i >= 1; --i) *out.at(k++) = v[i];
  for (std::size_t i = 0; i < n; ++i) *out.at(k++) = v[i];
}
