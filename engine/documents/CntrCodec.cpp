/*
 * Reads and writes the fixed-layout parts of container files, folds checksums, wraps raw snappy
 * and turns a table of contents into entry records. sigver tells which header reader fits the
 * first bytes. The header readers and tocread return numbers as stored, so callers must check
 * positions and lengths before using them. Compressed data goes through unsnapok before unsnap,
 * because only the first compares the length with what the caller expects.
 */
#include "engine/documents/CntrCodec.h"

#include <snappy.h>

#include <cstring>

#include "engine/documents/CoreXmlb.h"
#include "engine/documents/CoreXmln.h"
#include "engine/documents/Dialects.h"
#include "engine/documents/StrBytes.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Crc32.h"
#include "engine/vocabulary/Vocabulary.h"

namespace cntr {

int32_t rdi32(const uint8_t* p) noexcept {
  // Building the value from single bytes makes it independent of the machine's byte order and of
  // the alignment of p.
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void wri32(uint8_t* p, int32_t v) noexcept {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t sigver(const uint8_t* first8) noexcept {
  const CoreStrg* sigs[4] = {&sigContainerV1, &sigContainerV2, &sigContainerV3, &sigContainerV4};
  for (int32_t v = 0; v < 4; ++v) {
    // The size test comes first so that memcmp cannot run past a signature text shorter than 8
    // bytes.
    if (sigs[v]->size() == 8 && std::memcmp(first8, sigs[v]->text(), 8) == 0) return v + 1;
  }
  return 0;
}

void Cksum::add(const uint8_t* bytes, int64_t n) noexcept {
  if (n <= 0) return;
  if (kind_ == 1) {
    // crc32up takes a 32-bit count; fold larger runs in pieces.
    while (n > 0) {
      // A run of 3 GiB is folded in three calls of 1 GiB, each continuing from value_.
      const int32_t piece = n > (int64_t{1} << 30) ? (int32_t{1} << 30) : static_cast<int32_t>(n);
      crc32up(bytes, piece, value_);
      bytes += piece;
      n -= piece;
    }
  } else if (kind_ == 2) {
    // The sum is kept unsigned because signed overflow is undefined, while unsigned values wrap.
    uint32_t s = static_cast<uint32_t>(value_);
    for (int64_t i = 0; i < n; ++i) s += bytes[i];
    value_ = static_cast<int32_t>(s);
  }
}

HeadV1 headv1(const uint8_t* h) noexcept { return HeadV1{h[35], rdi32(h + 36), rdi32(h + 40)}; }

HeadV2 headv2(const uint8_t* h) noexcept {
  HeadV2 r;
  r.body = rdi32(h + 8);
  r.ulen = rdi32(h + 12);
  r.crypted = h[16];
  r.compressed = h[17];
  r.kind = h[18];
  r.sum = rdi32(h + 20);
  r.keypos = rdi32(h + 24);
  return r;
}

HeadV34 headv3(const uint8_t* h) noexcept {
  return HeadV34{rdi32(h + 8), rdi32(h + 12), rdi32(h + 16), h[20], h[23]};
}

HeadV34 headv4(const uint8_t* h) noexcept {
  // Version 4 stores the length before the start and the cipher flag before the checksum kind, so
  // the offsets here cannot be shared with headv3.
  return HeadV34{rdi32(h + 12), rdi32(h + 8), rdi32(h + 20), h[17], h[16]};
}

void putv2(const HeadV2& head, uint8_t* out) noexcept {
  std::memcpy(out, sigContainerV2.text(), 8);
  wri32(out + 8, head.body);
  wri32(out + 12, head.ulen);
  out[16] = head.crypted;
  out[17] = head.compressed;
  out[18] = head.kind;
  // Byte 19 belongs to no field and headv2 skips it; writing 0 keeps the output independent of
  // what the buffer held.
  out[19] = 0;
  wri32(out + 20, head.sum);
  wri32(out + 24, head.keypos);
}

int32_t v2key(int32_t stored) noexcept {
  // So 0 gives 22, values from 1 to 22 stand for themselves, and 23 gives -1.
  if (stored < 1) return kLastKey;
  return stored > kLastKey ? -1 : stored;
}

// For 600 bytes this is 600 + 100 + 32 = 732. The 64-bit result can exceed the 32-bit range, so
// compare it before narrowing.
int64_t maxsnap(int64_t n) noexcept { return n + n / 6 + 32; }

int32_t snap(const uint8_t* in, int32_t n, uint8_t* out) {
  std::size_t outLen = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(in), static_cast<std::size_t>(n > 0 ? n : 0),
                      reinterpret_cast<char*>(out), &outLen);
  return static_cast<int32_t>(outLen);
}

bool unsnapok(const uint8_t* in, int32_t n, int32_t want) noexcept {
  if (in == nullptr || n < 1 || want < 1) return false;
  const char* c = reinterpret_cast<const char*>(in);
  std::size_t len = 0;
  if (!snappy::GetUncompressedLength(c, static_cast<std::size_t>(n), &len)) return false;
  // The stream's own header states its length; an exact match means a buffer of `want` bytes fits
  // the output.
  if (len != static_cast<std::size_t>(want)) return false;
  return snappy::IsValidCompressedBuffer(c, static_cast<std::size_t>(n));
}

bool unsnap(const uint8_t* in, int32_t n, uint8_t* out) noexcept {
  // RawUncompress is given no output size and writes as many bytes as the stream declares, so
  // `out` must have the size that unsnapok confirmed.
  return snappy::RawUncompress(reinterpret_cast<const char*>(in), static_cast<std::size_t>(n),
                               reinterpret_cast<char*>(out));
}

namespace {

// isrecord: a child of TOC that describes an entry: named ITEM in any case,
// or named by the integer 1.
bool isrecord(const CoreXmln* node) {
  if (node == nullptr) return false;
  if (normeq(node->name, kwITEM, false)) return true;
  return node->name.trim().toint() == 1;
}

}  // namespace

bool tocread(const CoreStrg& text, bool cutBar, std::vector<TocEntry>& out) {
  // Clearing first means that a false result leaves no entries from an earlier read.
  out.clear();
  CoreHndl<CoreXmlb> doc;
  try {
    doc = xmlopen(text);
  } catch (const CoreAnsx&) {
    return false;  // a malformed document is no table of contents
  }
  if (!doc.valid()) return false;
  const CoreXmln* root = doc->root();
  if (root == nullptr) return false;
  const CoreXmln* toc = root->findc(kwTOC);
  if (toc == nullptr) return false;
  for (int32_t i = 0; i < toc->nkids(); ++i) {
    const CoreXmln* item = toc->kid(i);
    if (!isrecord(item)) continue;
    TocEntry e;
    e.name = item->getst(kwENTRY);
    if (cutBar) {
      const char* s = e.name.text();
      const char* bar = std::strchr(s, '|');
      // "kick|2" becomes "kick", and a name that starts with a bar becomes empty.
      if (bar != nullptr) e.name = strbytes(s, static_cast<int32_t>(bar - s));
    }
    e.address = item->getin(kwADDRESS);
    e.dim = item->getin(kwDIM);
    e.compdim = item->haskv(kwCOMPDIM) ? item->getin(kwCOMPDIM) : 0;
    e.crypted = item->getbo(kwCRYPTED);
    e.key = item->haskv(kwKEY) ? item->getst(kwKEY) : tblContainerCodes[0];
    out.push_back(std::move(e));
  }
  // A TOC without records still succeeds and leaves `out` empty.
  return true;
}

}  // namespace cntr
