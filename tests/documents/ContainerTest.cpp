// Container files: the cipher and checksums, the version-2 writer and
// reader, the loaders of versions 1, 3 and 4 (containers made by the test
// builder), key selection, the filter and keep rules, and damaged containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/documents/CntrCodec.h"
#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CoreBstr.h"
#include "tests/documents/ContainerBuilder.h"
#include "tests/documents/FsysFixture.h"

namespace {

// Looks a key code up in the engine's own table, so builder and reader share the key texts while
// the cipher in ContainerBuilder.h stays independent. A code the table does not know gives an
// empty string here, not a failure; tests that use such a code therefore set cryptWith themselves.
std::string keyOf(const std::string& code) {
  const int32_t p = fsyskeys().keyof(CoreStrg(code.c_str()));
  return p < 0 ? std::string() : std::string(fsyskeys().keys[p].text());
}

// The same n, seed and mode give the same bytes on each run, so a failing case can be repeated.
// The compressible form draws from ten characters that include NUL and newline, so payloads also
// show up code that stops at a terminator; the other form uses the full byte range and gives
// snappy next to nothing to shorten.
std::string randomBytes(std::size_t n, unsigned seed, bool compressible = true) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(compressible ? "abcdefgh\0\n"[g() % 10] : g() & 255);
  return s;
}

class ContainerTest : public FsysFixture {
 protected:
  // A new empty manager on the fixture's pool and folders; several managers in one test share that
  // pool, so its byte counts cover them together. With `single` set the first key is used for
  // enciphered entries whatever code they name.
  CoreHndl<CoreFsys> fresh(bool single = false) { return CoreHndl<CoreFsys>(new CoreFsys(pool, dirs(), single)); }

  // mem: loads a container image from memory (terminated, as unpacking does).
  static bool mem(CoreFsys& fs, const std::string& img, bool keep = false, const char* filter = "0") {
    // The path "0" goes with an image passed by pointer and becomes the source text of the items
    // loaded. The closing true says the image is terminated, so its full length counts;
    // TruncatedAndFlipped also passes false, where the last byte is left out. A filter of "0"
    // takes every entry.
    return fs.load(CoreStrg("0"), CoreStrg(filter), keep, CoreHndl<CoreFsys>(),
                   false, reinterpret_cast<const uint8_t*>(img.data()), static_cast<int32_t>(img.size()), true);
  }

  // item: the bytes of the item registered under `name`, or "<none>".
  static std::string item(CoreFsys& fs, const std::string& name) {
    CoreFsit* it = fs.fndit(CoreStrg(name.c_str()));
    if (it == nullptr || !it->inmem) return "<none>";
    return std::string(reinterpret_cast<const char*>(it->bytes()), static_cast<std::size_t>(it->size));
  }

  // memItems: number of items held in memory.
  static int memItems(CoreFsys& fs) {
    // Adds the inmem flags up, so the count holds as long as the flag is 0 or 1. Items that are
    // registered without contents are left out, which is how a failed entry shows up against
    // fs.count().
    int n = 0;
    for (int32_t r = 0; r < fs.count(); ++r) n += fs.items.at(r)->inmem;
    return n;
  }

  // pack: one memory item saved as a version-2 image.
  std::string pack(const std::string& name, const std::string& data, bool crypt, bool comp, int kind,
                   const char* wkey = "NULL") {
    // A local manager with one item, so the image describes that item alone. The crypt flag has to
    // be given both when the item is registered and when its bytes are set.
    CoreFsys fs(pool);
    uint8_t existed = 0;
    const int32_t id = fs.regit(existed, CoreStrg(name.c_str()), crypt, false, false, comp);
    fs.setit(id, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()), crypt,
             CoreStrg("0"), false, false);
    // Chooses the key the writer uses, by code. The default "NULL" names no code, and the header
    // then carries key position 22.
    fs.wrkey(CoreStrg(wkey));
    CoreHndl<CoreBstr> strm(new CoreBstr());
    // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that yields a
    // string. The last argument 1 still gives a "T4ffsng " image, the one layout the engine
    // writes, so version 1, 3 and 4 images have to come from cbuild.
    EXPECT_TRUE(fs.save(CoreStrg("0"), strm, kind, 1));
    return std::string(reinterpret_cast<const char*>(strm->mem.at(0)), strm->mem.count());
  }
};

// ---- Cipher and checksums -------------------------------------------------

TEST(ContainerCipher, MatchesTheFormatsCipherAndUndoesItself) {
  // One scratch state serves all four keys and is not cleared between calls, so a key schedule
  // that relied on a fresh state would break from the second call on.
  int32_t state[512];
  struct Case {
    std::string key;
    // The lengths cover the special one-byte key, a two-byte key of which only the first byte
    // counts, a long one, and one with bytes above 127, which the schedule adds as signed values.
    // Buffers of 300, 513 and 1000 bytes run the cipher's index past 255 and round again.
    std::size_t n;
  } cases[] = {{"K", 7}, {"AB", 300}, {"Tag1    XYZ0123456789", 1000}, {std::string("\xF0\x80\x7F", 3), 513}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string plain = randomBytes(c.n, 7, false);
    std::string buf = plain;
    rc4crypt(state, reinterpret_cast<uint8_t*>(buf.data()), static_cast<int32_t>(buf.size()), c.key.data(),
             static_cast<int32_t>(c.key.size()));
    EXPECT_EQ(buf, cbuild::refcrypt(plain, c.key)) << c.key;
    EXPECT_NE(buf, plain);
    // The cipher combines data with a keystream by exclusive or, so the same call with the same
    // key restores the plain bytes. This holds only if the call builds its state anew from the
    // key.
    rc4crypt(state, reinterpret_cast<uint8_t*>(buf.data()), static_cast<int32_t>(buf.size()), c.key.data(),
             static_cast<int32_t>(c.key.size()));
    EXPECT_EQ(buf, plain) << c.key;
  }
}

TEST(ContainerCipher, LastKeyCharacterTakesNoPartAndStateCarriesNothing) {
  CoreHndl<CorePool> pool(new CorePool());
  CoreFsys fs(pool);
  std::string a(64, 'x');
  std::string b(64, 'x');
  // All three keys have 21 characters, of which the first 20 take part. The first two differ only
  // at the 21st, so equal output also shows that the second call on the same manager starts from a
  // new state; the third key differs at the 20th and must change the result.
  fs.crypt(reinterpret_cast<uint8_t*>(a.data()), 64, CoreStrg("ABCDEFGHIJKLMNOPQRSTU"));
  fs.crypt(reinterpret_cast<uint8_t*>(b.data()), 64, CoreStrg("ABCDEFGHIJKLMNOPQRSTZ"));
  EXPECT_EQ(a, b);
  std::string c(64, 'x');
  fs.crypt(reinterpret_cast<uint8_t*>(c.data()), 64, CoreStrg("ABCDEFGHIJKLMNOPQRSZU"));
  EXPECT_NE(a, c);
}

TEST(ContainerCipher, KeystreamUsesTheSumNotTheEntryItSelects) {
  // Hand-worked for the one-byte key "\0": the expanded key is all zero, so
  // the schedule is j += S[i]; the first output byte is S[1] + S[j] after the
  // first swap. Computed step by step here from the schedule's definition.
  int s[256];
  // The schedule written out for an all-zero expanded key, where the key term drops out of the sum
  // for j.
  for (int i = 0; i < 256; ++i) s[i] = i;
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
  }
  // The first output step has i = 1 and j = 0 + S[1], so the swap partner is simply S[1] as it
  // stands before the swap. It must be saved first, since the swap overwrites S[1].
  const int j1 = s[1] & 255;
  std::swap(s[1], s[j1]);
  const int sum = (s[1] + s[j1]) & 255;
  // Guards the test itself: if S[sum] happened to equal sum, an engine that used the selected
  // entry as keystream would pass as well.
  ASSERT_NE(sum, s[sum]);  // the two readings differ for this key
  int32_t state[512];
  // Enciphering a zero byte leaves the keystream byte itself, so the result can be compared with
  // the sum directly.
  uint8_t byte = 0;
  const char key[1] = {0};
  rc4crypt(state, &byte, 1, key, 1);
  EXPECT_EQ(byte, sum);
}

TEST(ContainerChecksum, KindsAndPieces) {
  const std::string digits = "123456789";
  cntr::Cksum crc(1);
  // Feeding the nine digits as 4 + 5 bytes must give the checksum of the whole, which the loaders
  // need when they read a region in pieces. The value is the engine's own: the common CRC-32 of
  // these digits is 0xCBF43926, so a library CRC cannot stand in for crc32up.
  crc.add(reinterpret_cast<const uint8_t*>(digits.data()), 4);
  crc.add(reinterpret_cast<const uint8_t*>(digits.data()) + 4, 5);
  EXPECT_EQ(static_cast<uint32_t>(crc.value()), 0xF273791Bu);

  // 255 * 16777217 is 4278190335, or 0xFF0000FF: it still fits 32 unsigned bits but reads as
  // -16776961 in the signed result. The sum must therefore be formed unsigned, as signed addition
  // would overflow on the way.
  const std::string ff(0x01000001, '\xFF');  // 255 * 16777217 wraps past 2^31
  cntr::Cksum sum(2);
  sum.add(reinterpret_cast<const uint8_t*>(ff.data()), static_cast<int64_t>(ff.size()));
  EXPECT_EQ(sum.value(), static_cast<int32_t>(static_cast<uint32_t>(255u * 0x01000001u)));

  // Kinds other than 1 and 2 have no checksum and answer 0 whatever is added; 255 is the largest
  // value the one-byte header field can hold.
  for (int kind : {0, 3, 255}) {
    cntr::Cksum none(kind);
    none.add(reinterpret_cast<const uint8_t*>(digits.data()), 9);
    EXPECT_EQ(none.value(), 0) << kind;
  }
}

TEST(ContainerSignature, FourVersionsAndNothingElse) {
  struct Case {
    const char* sig;
    int32_t version;
  } cases[] = {{"Talvon2 ", 1}, {"T4ffsng ", 2}, {"Talvon4 ", 3}, {"Tlv4__2 ", 4},
               {"Talvon2x", 0}, {"talvon2 ", 0}, {"Talvon3 ", 0}, {"\0\0\0\0\0\0\0\0", 0}};
  // sigver gets no length and so needs eight readable bytes, which each literal supplies. Case and
  // the closing space count, and the digit in the text is not the version: "Talvon4 " is version 3
  // and "Tlv4__2 " is version 4.
  for (const Case& c : cases) EXPECT_EQ(cntr::sigver(reinterpret_cast<const uint8_t*>(c.sig)), c.version) << c.sig;
}

// ---- Version 2 --------------------------------------------------------------

TEST_F(ContainerTest, Version2HeaderBytesMatchHandWorkedValues) {
  // Item "x" holding "ab", neither enciphered nor compressed, byte-sum kind:
  // body = 2 (name "X" and NUL) + 2, checksum 'a' + 'b' = 195, key 22.
  const std::string img = pack("x", "ab", false, false, 2);
  // Each piece is built with an explicit length, since the NUL bytes would otherwise end the
  // literal. In order: signature, body length 4, uncompressed length 0, the bytes for crypt,
  // compress, checksum kind and padding, checksum 0xC3, key position 0x16, then the body. The
  // checksum 97 + 98 = 195 leaves the name out, and the name is stored in upper case.
  const std::string want = std::string("T4ffsng ") + std::string("\x04\0\0\0", 4) + std::string("\0\0\0\0", 4) +
                           std::string("\0\0\x02\0", 4) + std::string("\xC3\0\0\0", 4) +
                           std::string("\x16\0\0\0", 4) + std::string("X\0ab", 4);
  EXPECT_EQ(img, want);
}

TEST_F(ContainerTest, Version2FlagsUncompressedLengthAndKeyPosition) {
  // The table below shows two rules of the writer. The uncompressed length is written only when
  // both flags are set, else it is 0. Of the key codes tried, only "10" is kept, as position 9;
  // "01", the unknown "14", " 24 " and "NULL" all end at position 22.
  const std::string data = randomBytes(5000, 3);
  struct Case {
    bool crypt, comp;
    const char* wkey;
    int32_t ulen;  // offset 12
    int32_t key;   // offset 24
  } cases[] = {
      {true, true, "NULL", 5000, 22}, {false, true, "NULL", 0, 22}, {true, false, "10", 0, 9},
      {true, true, "01", 5000, 22},   {true, false, "14", 0, 22},   {false, false, " 24 ", 0, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkey);
    const std::string img = pack("Dir/Some.Bin", data, c.crypt, c.comp, 1, c.wkey);
    const auto* h = reinterpret_cast<const uint8_t*>(img.data());
    EXPECT_EQ(cntr::rdi32(h + 12), c.ulen) << c.wkey;
    EXPECT_EQ(h[16], c.crypt ? 1 : 0);
    EXPECT_EQ(h[17], c.comp ? 1 : 0);
    EXPECT_EQ(h[18], 1);
    EXPECT_EQ(cntr::rdi32(h + 24), c.key) << c.wkey;
    // Data compressed and enciphered only when both flags are set.
    const std::string stored = img.substr(28 + std::strlen("DIR/SOME.BIN") + 1);
    EXPECT_EQ(cntr::rdi32(h + 8), static_cast<int32_t>(std::strlen("DIR/SOME.BIN") + 1 + stored.size()));
    // An item with only the compress flag is stored as it is, although header byte 17 still says
    // 1. A reader must therefore look at both flags before it unpacks.
    if (!c.crypt) {
      EXPECT_EQ(stored, data);
    }
    if (c.crypt && c.comp) {
      EXPECT_LT(stored.size(), data.size());
    }
    // The checksum is taken over the bytes as stored, after compression and encipherment, so a
    // reader can check it before it has deciphered anything.
    EXPECT_EQ(cntr::rdi32(h + 20), cbuild::checksum(1, stored));

    auto fs = fresh();
    ASSERT_TRUE(mem(*fs, img)) << c.wkey;
    EXPECT_EQ(item(*fs, "DIR/SOME.BIN"), data);
    // The lookup uses a third spelling of the name to show that items are found whatever the case
    // of their letters.
    CoreFsit* it = fs->fndit(CoreStrg("dir/some.bin"));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->crypt, c.crypt ? 1 : 0);
  }
}

TEST_F(ContainerTest, Version2PackAndUnpackGiveTheSameBytes) {
  // One byte is the shortest content; 70000 bytes lie above snappy's 64 KiB block, so that content
  // is compressed as more than one block. The large case alone uses full-range bytes, which can
  // grow under compression and so test the size of the output buffer.
  for (std::size_t n : {std::size_t{1}, std::size_t{17}, std::size_t{70000}}) {
    const std::string data = randomBytes(n, static_cast<unsigned>(n), n != 70000);
    const std::string img = pack("7", data, true, true, 1);
    auto fs = fresh();
    // Keep is set here on an empty manager: the flag must not stop an entry that has no
    // counterpart in memory.
    ASSERT_TRUE(mem(*fs, img, true));
    EXPECT_EQ(item(*fs, "7"), data) << n;
  }
}

TEST_F(ContainerTest, Version2KeyPositionBelowOneReadsWithTheLastKey) {
  const std::string data = "enciphered with the last key";
  std::string img = pack("k", data, true, false, 0);
  for (int32_t stored : {0, -1, -100000}) {
    // Offset 24 holds the key position, which the checksum does not cover. The image was written
    // with position 22, so the contents come out right only if 0 and negative values are read as
    // that same last key.
    cbuild::put32(img, 24, stored);
    auto fs = fresh();
    ASSERT_TRUE(mem(*fs, img)) << stored;
    EXPECT_EQ(item(*fs, "K"), data);
  }
}

TEST_F(ContainerTest, Version2ChecksumMismatchFailsButKeepsTheItem) {
  std::string img = pack("c", "payload", false, false, 1);
  // Flips the lowest bit of the checksum field at offset 20 and leaves the payload alone. The item
  // is thus intact and stays loaded, while the result reports the mismatch: a false return does
  // not mean that the manager is unchanged.
  img[20] ^= 1;
  auto fs = fresh();
  EXPECT_FALSE(mem(*fs, img));
  EXPECT_EQ(item(*fs, "C"), "payload");
}

TEST_F(ContainerTest, Version2WithKeepAndTheItemInMemoryGivesFalse) {
  const std::string img = pack("same", "new bytes", false, false, 1);
  auto fs = fresh();
  uint8_t existed = 0;
  const int32_t id = fs->regit(existed, CoreStrg("SAME"), false, true, true, false);
  fs->setit(id, reinterpret_cast<const uint8_t*>("old"), 3, false, CoreStrg("0"), false, false);
  // The single item of the container is already in memory, so keep leaves nothing to load and the
  // answer is false. Versions 1, 3 and 4 differ: in KeepLeavesItemsInMemoryAlone, passing one
  // entry over still gives true.
  EXPECT_FALSE(mem(*fs, img, true));
  EXPECT_EQ(item(*fs, "SAME"), "old");
}

TEST_F(ContainerTest, SaveWritesTheFileUnderThePathAsGiven) {
  CoreFsys fs(pool);
  uint8_t existed = 0;
  EXPECT_FALSE(fs.save(CoreStrg((dir() + "empty.ct").c_str()), CoreHndl<CoreBstr>(), 1, 1));  // no item
  const int32_t id = fs.regit(existed, CoreStrg("disk"), false, false, false, false);
  EXPECT_FALSE(fs.save(CoreStrg((dir() + "notmem.ct").c_str()), CoreHndl<CoreBstr>(), 1, 1));  // none in memory
  fs.setit(id, reinterpret_cast<const uint8_t*>("abc"), 3, true, CoreStrg("0"), false, false);
  EXPECT_FALSE(fs.save(CoreStrg((dir() + "v5.ct").c_str()), CoreHndl<CoreBstr>(), 1, 5));     // no such version
  // A file already there shows that saving replaces its whole content. The save below passes 4 as
  // its version and the file still starts with the version-2 signature.
  put("Mixed.ct", "old content");
  EXPECT_TRUE(fs.save(CoreStrg((dir() + "Mixed.ct").c_str()), CoreHndl<CoreBstr>(), 2, 4));
  EXPECT_EQ(get("empty.ct"), "<missing>");
  EXPECT_EQ(get("notmem.ct"), "<missing>");
  EXPECT_EQ(get("v5.ct"), "<missing>");
  // Item names are turned to upper case but the path of the container is not. The check relies on
  // a file system that tells the two spellings apart.
  EXPECT_EQ(get("MIXED.CT"), "<missing>");
  EXPECT_EQ(get("Mixed.ct").substr(0, 8), "T4ffsng ");

  auto back = fresh();
  EXPECT_TRUE(back->ldfil(CoreStrg((dir() + "Mixed.ct").c_str())));
  EXPECT_EQ(item(*back, "DISK"), "abc");
  // Items remember the full path of the container they came from, in the spelling used for the
  // load.
  EXPECT_EQ(std::string(back->fndit(CoreStrg("DISK"))->source.text()), dir() + "Mixed.ct");
}

// ---- Versions 1, 3 and 4 --------------------------------------------------

std::vector<cbuild::Entry> sampleEntries() {
  // The four entries are plain, compressed only, enciphered only, and both, so one container
  // drives each way of unpacking. The tests count on exactly four names that do not clash.
  std::vector<cbuild::Entry> es(4);
  es[0].name = "PROG.XML";
  es[0].data = "<PROGRAM><A>1</A></PROGRAM>";
  es[1].name = "kern/v1.wav";
  es[1].data = randomBytes(20000, 11);
  es[1].compress = true;
  es[2].name = "SECRET.TXT";
  es[2].data = "enciphered with key 15";
  es[2].crypt = true;
  // Code "15" lies behind the missing code "14", so its table position is 13 and not 14; a reader
  // that worked the position out from the number would pick another key.
  es[2].key = "15";
  es[3].name = "BOTH.BIN";
  es[3].data = randomBytes(3000, 12);
  es[3].compress = true;
  es[3].crypt = true;
  es[3].noKey = true;  // key "01"
  return es;
}

TEST_F(ContainerTest, VersionsKindsAndTableFormsLoadEveryEntry) {
  const auto es = sampleEntries();
  int built = 0;
  for (int version : {1, 3, 4}) {
    for (int kind : {0, 1, 2}) {
      for (int dialect : {1, 2, 5, 8}) {
        for (bool tocCrypt : {false, true}) {
          // The version-1 builder enciphers its table whatever tocCrypt says, so the second pass
          // would only repeat the first.
          if (version == 1 && tocCrypt) continue;  // always enciphered there
          cbuild::Layout l;
          l.version = version;
          l.kind = kind;
          l.dialect = dialect;
          l.dialectKey = dialect == 1 ? "0" : "K3Y";
          l.tocCrypt = tocCrypt;
          // A stray byte between entries shows that the loader goes by each entry's ADDRESS and
          // does not simply read on from the end of the one before.
          l.gap = dialect == 5;  // entries not back to back
          const cbuild::Built b = cbuild::build(es, l, keyOf);
          const std::string what = "v" + std::to_string(version) + " kind " + std::to_string(kind) + " dialect " +
                                   std::to_string(dialect) + (tocCrypt ? " crypt" : "");
          auto fs = fresh();
          ASSERT_TRUE(mem(*fs, b.bytes)) << what;
          // toctext keeps the table after deciphering but before any dialect is undone, so for
          // dialects 2, 5 and 8 it is the scrambled text.
          EXPECT_EQ(std::string(fs->toctext.text()), b.tocPlain) << what;
          for (const auto& e : es) {
            EXPECT_EQ(item(*fs, e.name), e.data) << what << " " << e.name;
            CoreFsit* it = fs->fndit(CoreStrg(e.name.c_str()));
            EXPECT_EQ(it->crypt, e.crypt ? 1 : 0);
            EXPECT_EQ(std::string(it->source.text()), "0");
          }
          EXPECT_EQ(fs->count(), 4) << what;
          ++built;
        }
      }
    }
  }
  // Version 1 gives 3 kinds times 4 dialects = 12, versions 3 and 4 give 2 * 3 * 4 * 2 = 48,
  // together 60. The count catches a loop or skip that silently drops combinations.
  EXPECT_EQ(built, 3 * 4 + 2 * 3 * 4 * 2);
}

TEST_F(ContainerTest, FromFileWithAndWithoutWholeFileMode) {
  const auto es = sampleEntries();
  for (int version : {1, 3, 4}) {
    cbuild::Layout l;
    l.version = version;
    const std::string name = "Pack" + std::to_string(version) + ".ct";
    put(name, cbuild::build(es, l, keyOf).bytes);
    for (bool whole : {false, true}) {
      auto fs = fresh();
      const CoreStrg path((dir() + name).c_str());
      // vrsn takes the same arguments as load and must name the version in both file modes; load
      // then has to work on the same manager after that look at the file.
      EXPECT_EQ(fs->vrsn(path, CoreStrg("0"), false, CoreHndl<CoreFsys>(), whole, nullptr, 0, false), version);
      ASSERT_TRUE(fs->load(path, CoreStrg("0"), false, CoreHndl<CoreFsys>(), whole, nullptr, 0, false))
          << version << whole;
      for (const auto& e : es) EXPECT_EQ(item(*fs, e.name), e.data) << version << e.name;
      EXPECT_EQ(std::string(fs->fndit(CoreStrg("SECRET.TXT"))->source.text()), dir() + name);
      EXPECT_EQ(std::string(fs->lastct.text()), dir() + name);
    }
  }
}

TEST_F(ContainerTest, CallersWorkingManagerHoldsTheContainerAsAnItem) {
  // A version-1 container that is itself an entry (a memory item without
  // terminator) of the caller's working manager: the checksum covers it to
  // its last byte.
  const auto es = sampleEntries();
  cbuild::Layout l;
  l.version = 1;
  const std::string img = cbuild::build(es, l, keyOf).bytes;
  CoreHndl<CoreFsys> work(new CoreFsys(pool));
  uint8_t existed = 0;
  const int32_t id = work->regit(existed, CoreStrg("INNER.CT"), false, true, true, false);
  work->setit(id, reinterpret_cast<const uint8_t*>(img.data()), static_cast<int32_t>(img.size()), false,
              CoreStrg("0"), false, false);
  auto fs = fresh();
  // The null image pointer makes the loader look the path up in the working manager it is given.
  // In version 1 the checksum runs from offset 44 to the last byte, so treating the unterminated
  // item as one byte shorter would make the check fail.
  EXPECT_TRUE(fs->load(CoreStrg("INNER.CT"), CoreStrg("0"), false, work, false, nullptr, 0, false));
  EXPECT_EQ(item(*fs, "BOTH.BIN"), es[3].data);

  // The same container as a disk file of the caller's manager ends at the
  // file's end.
  put("sub/outer.ct", img);
  // This manager is rooted at sub/, so the bare name "outer.ct" resolves only through it and not
  // through the folders of fs2.
  CoreHndl<CoreFsys> disk(new CoreFsys(pool, CoreStrg((dir() + "sub/").c_str()), false));
  auto fs2 = fresh();
  EXPECT_TRUE(fs2->load(CoreStrg("outer.ct"), CoreStrg("0"), false, disk, false, nullptr, 0, false));
  EXPECT_EQ(item(*fs2, "BOTH.BIN"), es[3].data);
}

TEST_F(ContainerTest, KeyCodesSelectKeysAndUnknownCodesFailTheirEntry) {
  std::vector<cbuild::Entry> es(4);
  const char* codes[] = {"15", "14", "1", "24"};
  for (int i = 0; i < 4; ++i) {
    es[i].name = std::string("E") + std::to_string(i);
    es[i].data = std::string("data of ") + codes[i];
    es[i].crypt = true;
    es[i].key = codes[i];
    es[i].cryptWith = keyOf(std::string(codes[i]) == "1" ? "01" : codes[i]);
  }
  // keyOf("14") would be empty, so the entry is enciphered with the neighbouring key of "13"
  // instead. A reader that fell back to that neighbour would then produce the data and fail the
  // check.
  es[1].cryptWith = keyOf("13");
  for (int version : {1, 3, 4}) {
    cbuild::Layout l;
    l.version = version;
    const std::string img = cbuild::build(es, l, keyOf).bytes;
    auto fs = fresh();
    // An unknown code costs only its own entry. The two good entries are loaded, and the false
    // result is the only sign that the load was not complete.
    EXPECT_FALSE(mem(*fs, img)) << version;
    EXPECT_EQ(item(*fs, "E0"), "data of 15");  // position 13
    EXPECT_EQ(item(*fs, "E1"), "<none>");      // no code 14
    EXPECT_EQ(item(*fs, "E2"), "<none>");      // "1" is not "01"
    EXPECT_EQ(item(*fs, "E3"), "data of 24");
  }
  EXPECT_EQ(keyOf("15"), std::string(fsyskeys().keys[13].text()));
}

TEST_F(ContainerTest, SingleKeyModeUsesTheFirstKeyForEveryEntry) {
  std::vector<cbuild::Entry> es(2);
  es[0].name = "A";
  es[0].data = "first";
  es[0].crypt = true;
  es[0].key = "14";  // not even a code: not consulted
  // Both entries are enciphered with the first key although their codes say "14" and "20", so they
  // can be read only if the codes are ignored.
  es[0].cryptWith = keyOf("01");
  es[1].name = "B";
  es[1].data = "second";
  es[1].crypt = true;
  es[1].key = "20";
  es[1].cryptWith = keyOf("01");
  const std::string img = cbuild::build(es, cbuild::Layout{}, keyOf).bytes;
  auto fs = fresh(true);
  EXPECT_TRUE(mem(*fs, img));
  EXPECT_EQ(item(*fs, "A"), "first");
  EXPECT_EQ(item(*fs, "B"), "second");
  EXPECT_EQ(fs->keyidx, 0);
}

TEST_F(ContainerTest, FilterTakesNamesEitherWayRound) {
  std::vector<cbuild::Entry> es;
  for (const char* n : {"ABC", "AB", "XABCY", "B", "ABD", "abc"}) {
    cbuild::Entry e;
    e.name = n;
    e.data = std::string("data ") + n;
    es.push_back(e);
  }
  const std::string img = cbuild::build(es, cbuild::Layout{}, keyOf).bytes;
  auto fs = fresh();
  // The filter is trimmed and compared without regard to case. A name passes if it contains the
  // filter, as XABCY does, or lies inside it, as AB and B do; ABD does neither. Five of the six
  // entries pass, but "abc" and "ABC" are one item, hence a count of 4.
  EXPECT_TRUE(mem(*fs, img, false, "  abc "));
  EXPECT_EQ(fs->count(), 4);
  for (const char* n : {"ABC", "AB", "XABCY", "B"}) EXPECT_NE(fs->fndid(fs->getid(CoreStrg(n))), nullptr) << n;
  EXPECT_EQ(fs->names.find(CoreStrg("ABD")), nullptr);

  // "0" takes every entry; "abc" and "ABC" share one path key and item.
  auto all = fresh();
  EXPECT_TRUE(mem(*all, img, false, "0"));
  EXPECT_EQ(all->count(), 5);
  // The later of two entries with the same path key wins when keep is off, so the six entries
  // leave five items and "abc" overwrites "ABC".
  EXPECT_EQ(item(*all, "ABC"), "data abc");
}

TEST_F(ContainerTest, RecordNamesAndBarNames) {
  // The record name decides whether an entry is read: "1" and a lower-case "item" are taken, "2"
  // is passed over without making the load fail.
  std::vector<cbuild::Entry> es(3);
  es[0].name = "ONE";
  es[0].data = "by 1";
  es[0].record = "1";
  es[1].name = "TWO";
  es[1].data = "by 2";
  es[1].record = "2";
  es[2].name = "BANK.XML|OLD";
  es[2].data = "bank";
  es[2].record = "item";
  for (int version : {1, 3}) {
    cbuild::Layout l;
    l.version = version;
    auto fs = fresh();
    EXPECT_TRUE(mem(*fs, cbuild::build(es, l, keyOf).bytes));
    EXPECT_EQ(item(*fs, "ONE"), "by 1");
    EXPECT_EQ(fs->names.find(CoreStrg("TWO")), nullptr);
    // Version 1 cuts a name at the bar, version 3 keeps it whole, so the same table registers
    // different names depending on the container version.
    const char* bank = version == 1 ? "BANK.XML" : "BANK.XML|OLD";
    ASSERT_NE(fs->names.find(CoreStrg(bank)), nullptr) << version;
    EXPECT_EQ(fs->count(), 2);
  }
}

TEST_F(ContainerTest, KeepLeavesItemsInMemoryAlone) {
  std::vector<cbuild::Entry> es(2);
  es[0].name = "HELD.WAV";
  es[0].data = "from container";
  es[1].name = "FREE.WAV";
  es[1].data = "also from container";
  const std::string img = cbuild::build(es, cbuild::Layout{}, keyOf).bytes;
  auto fs = fresh();
  uint8_t existed = 0;
  const int32_t id = fs->regit(existed, CoreStrg("HELD.WAV"), false, true, true, false);
  fs->setit(id, reinterpret_cast<const uint8_t*>("mine"), 4, false, CoreStrg("0"), false, false);
  EXPECT_TRUE(mem(*fs, img, true));
  EXPECT_EQ(item(*fs, "HELD.WAV"), "mine");
  EXPECT_EQ(item(*fs, "FREE.WAV"), "also from container");
  // The same container without keep replaces the bytes held in memory, which shows that the flag
  // alone protected them before.
  EXPECT_TRUE(mem(*fs, img, false));
  EXPECT_EQ(item(*fs, "HELD.WAV"), "from container");
}

// With the keep flag, entries are found by their own names: one whose name
// lies inside another entry's name is still loaded, and a large container
// loads whole (a scan of every item per entry would take minutes here).
TEST_F(ContainerTest, KeepFindsEntriesByTheirOwnNames) {
  std::vector<cbuild::Entry> es(2);
  es[0].name = "A1.WAV";
  es[0].data = "first";
  es[1].name = "1.WAV";
  es[1].data = "second";
  auto fs = fresh();
  ASSERT_TRUE(mem(*fs, cbuild::build(es, cbuild::Layout{}, keyOf).bytes, true));
  for (const auto& e : es) {
    // names.find looks up the exact path key, so the test sees whether "1.WAV" has an item of its
    // own and is not answered with "A1.WAV".
    FsysEnt* got = fs->names.find(CoreStrg(e.name.c_str()));
    ASSERT_NE(got, nullptr) << e.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->item->bytes()), got->item->size), e.data) << e.name;
  }

  constexpr int kMany = 10000;
  std::vector<cbuild::Entry> many(kMany);
  for (int i = 0; i < kMany; ++i) {
    many[i].name = "E" + std::to_string(i) + ".BIN";
    many[i].data = std::to_string(i);
  }
  auto big = fresh();
  ASSERT_TRUE(mem(*big, cbuild::build(many, cbuild::Layout{}, keyOf).bytes, true));
  EXPECT_EQ(memItems(*big), kMany);
  EXPECT_EQ(item(*big, "E9999.BIN"), "9999");
}

TEST_F(ContainerTest, ChecksumsDecideTheResult) {
  const auto es = sampleEntries();
  // Versions 3 and 4 set their entries and report a mismatch only in the result, while a version-1
  // mismatch leaves nothing in memory. For kinds without a checksum, versions 3 and 4 still want 0
  // in the field, so 5 fails; version 1 with kind 0 accepts even 99.
  struct Case {
    int version, kind;
    std::optional<int32_t> sum;  // header field; the true checksum when empty
    bool ok;
    bool entriesSet;
  } cases[] = {
      {3, 0, 0, true, true},          {3, 0, 5, false, true},          {4, 0, -1, false, true},
      {3, 1, {}, true, true},         {3, 1, 1, false, true},          {4, 2, 1, false, true},
      {1, 1, 1, false, false},        {1, 2, 7, false, false},         {1, 0, 99, true, true},
      {3, 9, 0, true, true},          {3, 9, 3, false, true},          {1, 9, 0, true, true},
  };
  for (const Case& c : cases) {
    cbuild::Layout l;
    l.version = c.version;
    l.kind = c.kind;
    l.sum = c.sum;
    auto fs = fresh();
    const std::string what = std::to_string(c.version) + " kind " + std::to_string(c.kind);
    EXPECT_EQ(mem(*fs, cbuild::build(es, l, keyOf).bytes), c.ok) << what;
    EXPECT_EQ(memItems(*fs), c.entriesSet ? 4 : 0) << what;
  }
}

TEST_F(ContainerTest, TinyTablesOfContents) {
  // Versions 3 and 4: a table of 0 or 1 byte is an empty container.
  for (int version : {3, 4}) {
    for (const char* toc : {"", "x"}) {
      cbuild::Layout l;
      l.version = version;
      l.toc = toc;
      l.sum = 12345;  // not checked
      auto fs = fresh();
      EXPECT_TRUE(mem(*fs, cbuild::build({}, l, keyOf).bytes)) << version << toc;
      EXPECT_EQ(fs->count(), 0);
    }
  }
  // Version 1: no table at all fails; a table without TOC fails too.
  cbuild::Layout l1;
  l1.version = 1;
  l1.toc = "";
  auto fs = fresh();
  EXPECT_FALSE(mem(*fs, cbuild::build({}, l1, keyOf).bytes));
  // The checksum is worked out anew for this text and agrees, so the failure comes from the
  // missing TOC element alone.
  l1.toc = "<OTHER></OTHER>";
  EXPECT_FALSE(mem(*fs, cbuild::build({}, l1, keyOf).bytes));
}

TEST_F(ContainerTest, UnknownSignatureTouchesNothingButRecordsThePath) {
  auto fs = fresh();
  // 48 bytes are more than the longest header, the 44 bytes of version 1, so the image is turned
  // down for its signature and not for being short.
  const std::string img = "Talvon5 " + std::string(40, '\0');
  EXPECT_EQ(fs->vrsn(CoreStrg("X.CT"), CoreStrg("0"), false, CoreHndl<CoreFsys>(), false,
                     reinterpret_cast<const uint8_t*>(img.data()), static_cast<int32_t>(img.size()), false),
            0);
  EXPECT_FALSE(fs->load(CoreStrg("Y.CT"), CoreStrg("0"), false, CoreHndl<CoreFsys>(), false,
                        reinterpret_cast<const uint8_t*>(img.data()), static_cast<int32_t>(img.size()), false));
  EXPECT_EQ(std::string(fs->lastct.text()), "Y.CT");
  EXPECT_EQ(fs->count(), 0);
  EXPECT_FALSE(fs->ldfil(CoreStrg((dir() + "missing.ct").c_str())));
}

// ---- Damaged containers -----------------------------------------------------

// Every loader given a damaged container fails (or passes the bad entry
// over) without reading outside the container; run under AddressSanitizer.
TEST_F(ContainerTest, DamagedHeadersAndTablesFailCleanly) {
  std::vector<cbuild::Entry> good(2);
  good[0].name = "GOOD";
  good[0].data = "good entry";
  good[1].name = "Z.BIN";
  good[1].data = randomBytes(500, 5);
  good[1].compress = true;
  // Copies the two good entries and damages only the second, so each case has one cause and "GOOD"
  // shows that the loader carries on with the others.
  auto entry = [&](auto change) {
    std::vector<cbuild::Entry> es = good;
    change(es[1]);
    return es;
  };
  struct Case {
    std::string what;
    std::string img;
  };
  std::vector<Case> cases;
  for (int version : {1, 3, 4}) {
    cbuild::Layout l;
    l.version = version;
    // Kind 0 keeps the checksum out of the matter: the field the builder writes is right, so the
    // false result must come from the damaged entry.
    l.kind = 0;
    const std::string v = " v" + std::to_string(version);
    auto add = [&](const std::string& w, std::vector<cbuild::Entry> es) {
      cases.push_back({w + v, cbuild::build(es, l, keyOf).bytes});
    };
    add("address negative", entry([](cbuild::Entry& e) { e.address = "-1"; }));
    add("address past end", entry([](cbuild::Entry& e) { e.address = "100000"; }));
    // The largest 32-bit address passes a check for negative values, and adding the entry's length
    // to it in 32 bits would overflow. The bounds test has to allow for that.
    add("address overflow", entry([](cbuild::Entry& e) { e.address = "2147483647"; }));
    add("dim negative", entry([](cbuild::Entry& e) { e.dim = "-8"; }));
    add("dim past end", entry([](cbuild::Entry& e) { e.dim = "2147483647"; }));
    // COMPDIM is the length after unpacking, here 500. One more and one less must both fail, so
    // the value has to match what the stream itself yields and not merely be large enough.
    add("compdim too big", entry([](cbuild::Entry& e) { e.compdim = "501"; }));
    add("compdim too small", entry([](cbuild::Entry& e) { e.compdim = "499"; }));
    add("compdim huge", entry([](cbuild::Entry& e) { e.compdim = "2147483647"; }));
    // Stored uncompressed, but with a COMPDIM that makes the reader unpack it. A snappy stream
    // opens with its length, in which a set top bit means that another byte follows; forty 0xFF
    // bytes never end that number.
    add("not a stream", entry([](cbuild::Entry& e) {
          e.compress = false;
          e.compdim = "500";
          e.data = std::string(40, '\xFF');
        }));
    add("compdim without bytes", entry([](cbuild::Entry& e) {
          e.data.clear();
          e.compress = false;
          e.compdim = "10";
        }));
    add("absolute name", entry([](cbuild::Entry& e) { e.name = "/etc/passwd"; }));
    add("backslash name", entry([](cbuild::Entry& e) { e.name = "\\x\\y"; }));
    add("drive name", entry([](cbuild::Entry& e) { e.name = "c:boot.ini"; }));
    add("dotdot name", entry([](cbuild::Entry& e) { e.name = "kern/../../x.wav"; }));
    add("brace name", entry([](cbuild::Entry& e) { e.name = "X.WAV{OTHER.CT}"; }));
    add("unknown key", entry([](cbuild::Entry& e) {
          e.crypt = true;
          e.key = "99";
          e.cryptWith = keyOf("01");
        }));
  }
  for (const Case& c : cases) {
    auto fs = fresh();
    EXPECT_FALSE(mem(*fs, c.img)) << c.what;
    EXPECT_EQ(item(*fs, "GOOD"), "good entry") << c.what;
    EXPECT_EQ(memItems(*fs), 1) << c.what;
  }

  // Header fields.
  cbuild::Layout l3;
  l3.kind = 0;
  // The three images share kind 0 and the undamaged entries, so a patched header field is their
  // only fault.
  const std::string v3 = cbuild::build(good, l3, keyOf).bytes;
  cbuild::Layout l4 = l3;
  l4.version = 4;
  const std::string v4 = cbuild::build(good, l4, keyOf).bytes;
  cbuild::Layout l1 = l3;
  l1.version = 1;
  const std::string v1 = cbuild::build(good, l1, keyOf).bytes;
  const std::string v2 = pack("name", randomBytes(300, 9), true, true, 1);
  auto patch = [](std::string img, std::size_t at, int32_t v) {
    cbuild::put32(img, at, v);
    return img;
  };
  // Offsets differ by version: 3 has start at 8 and length at 12, 4 has them the other way round,
  // and version 1 keeps at 40 a table position counted from the end of its 44-byte header, so -45
  // points to byte -1. Start 23 is one short of the 24-byte header, and a version-2 body of 4 cuts
  // "NAME" off just before its NUL.
  std::vector<Case> heads = {
      {"v3 start 0", patch(v3, 8, 0)},
      {"v3 start 23", patch(v3, 8, 23)},
      {"v3 start negative", patch(v3, 8, -100)},
      {"v3 start past end", patch(v3, 8, static_cast<int32_t>(v3.size()) + 1)},
      {"v3 start huge", patch(v3, 8, INT32_MAX)},
      {"v3 length negative", patch(v3, 12, -1)},
      {"v3 length past end", patch(v3, 12, static_cast<int32_t>(v3.size()))},
      {"v3 length huge", patch(v3, 12, INT32_MAX)},
      {"v4 start 3", patch(v4, 12, 3)},
      {"v4 start past end", patch(v4, 12, static_cast<int32_t>(v4.size()) + 9)},
      {"v4 length huge", patch(v4, 8, INT32_MAX - 3)},
      {"v1 table position negative", patch(v1, 40, -45)},
      {"v1 table position past end", patch(v1, 40, static_cast<int32_t>(v1.size()))},
      {"v1 table position huge", patch(v1, 40, INT32_MAX)},
      {"v2 body 0", patch(v2, 8, 0)},
      {"v2 body negative", patch(v2, 8, -3)},
      {"v2 body past end", patch(v2, 8, static_cast<int32_t>(v2.size()))},
      {"v2 body huge", patch(v2, 8, INT32_MAX)},
      {"v2 uncompressed length wrong", patch(v2, 12, 299)},
      {"v2 uncompressed length huge", patch(v2, 12, INT32_MAX)},
      {"v2 key position 23", patch(v2, 24, 23)},
      {"v2 key position huge", patch(v2, 24, INT32_MAX)},
      {"v2 name without NUL", patch(v2, 8, 4)},
      {"v2 name not confined", pack("../up", "x", false, false, 0)},
  };
  for (const Case& c : heads) {
    auto fs = fresh();
    EXPECT_FALSE(mem(*fs, c.img)) << c.what;
    // Unlike a bad entry, a bad header leaves nothing in memory, not even the entries that are
    // intact.
    EXPECT_EQ(memItems(*fs), 0) << c.what;
  }
}

TEST_F(ContainerTest, TruncatedAndFlippedContainersFailWithoutOverrun) {
  const auto es = sampleEntries();
  struct Image {
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> entries;  // name, contents
  };
  std::vector<Image> images;
  for (int version : {1, 3, 4}) {
    cbuild::Layout l;
    l.version = version;
    // Only version 4 gets an enciphered table here, so that the damage falls on both plain and
    // enciphered tables.
    l.tocCrypt = version == 4;
    images.push_back({cbuild::build(es, l, keyOf).bytes, {}});
    for (const auto& e : es) images.back().entries.emplace_back(e.name, e.data);
  }
  const std::string packed = randomBytes(2000, 4);
  images.push_back({pack("x.bin", packed, true, true, 1), {{"x.bin", packed}}});
  // The fixed seed makes the flips the same on each run, and the positions listed in `what` allow
  // a single failing image to be rebuilt.
  std::mt19937 g(99);
  for (const Image& im : images) {
    const std::string& img = im.bytes;
    // The intact image loads and reads back every entry as written, so the
    // damaged copies below fail through their damage alone.
    {
      auto fs = fresh();
      ASSERT_TRUE(mem(*fs, img));
      for (const auto& [name, data] : im.entries) EXPECT_EQ(item(*fs, name), data) << name;
    }
    // A cut image fails. A flipped one fails too, or loads what its checksum
    // vouches for: a load that answers success holds every entry exactly as
    // written and nothing else.
    auto sound = [&](CoreFsys& fs, bool ok, const std::string& what, bool cut) {
      if (cut) {
        EXPECT_FALSE(ok) << what;
      }
      // After a false result nothing is asserted about the items, because versions 2 to 4 may keep
      // entries they had loaded before the mismatch was found.
      if (!ok) return;
      EXPECT_EQ(memItems(fs), static_cast<int>(im.entries.size())) << what << " loaded";
      for (const auto& [name, data] : im.entries)
        EXPECT_TRUE(item(fs, name) == data) << what << " loaded, " << name << " differs from the entry written";
    };
    // Every prefix up to the table of contents, then larger steps.
    for (std::size_t n = 0; n < img.size(); n += (n < 400 ? 1 : 97)) {
      // A copy of just these n bytes, so that reading on leaves the string and does not land
      // unnoticed in the rest of the intact image.
      const std::string cut = img.substr(0, n);
      const std::string what = "cut at " + std::to_string(n);
      // A memory image given without terminator is read to its last byte
      // minus one; with it, to its end. Neither may read further.
      auto fs = fresh();
      sound(*fs,
            fs->load(CoreStrg("0"), CoreStrg("0"), false, CoreHndl<CoreFsys>(), false,
                     reinterpret_cast<const uint8_t*>(cut.data()), static_cast<int32_t>(cut.size()), false),
            what, true);
      auto fs2 = fresh();
      sound(*fs2, mem(*fs2, cut), what + " (terminated)", true);
    }
    for (int round = 0; round < 300; ++round) {
      std::string bad = img;
      std::string what = "flipped at";
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = g() % bad.size();
        // The mask lies between 1 and 255, so each step changes its byte. Two steps may still hit
        // the same place and cancel out, which is one reason why a flipped image is allowed to
        // load.
        bad[at] ^= static_cast<char>(1 + g() % 255);
        what += " " + std::to_string(at);
      }
      auto fs = fresh();
      sound(*fs, mem(*fs, bad), what, false);
    }
  }
}

// Traversal names inside containers are refused when read and when the
// loaded items are written back out.
TEST_F(ContainerTest, TraversalNamesAreRefusedOnReadAndWrite) {
  std::vector<cbuild::Entry> es(2);
  es[0].name = "../escape.txt";
  es[0].data = "outside";
  es[1].name = "sub/inside.txt";
  es[1].data = "inside";
  // Writing a file creates the base/ folder. With the manager rooted there, "../escape.txt" would
  // land in the test's own folder, where get() can see it.
  put("base/.keep", "");
  CoreHndl<CoreFsys> fs(new CoreFsys(pool, CoreStrg((dir() + "base/").c_str()), false));
  EXPECT_FALSE(mem(*fs, cbuild::build(es, cbuild::Layout{}, keyOf).bytes));
  EXPECT_EQ(item(*fs, "SUB/INSIDE.TXT"), "inside");
  // Writes the loaded items out as files. Names come out in upper case, which is why the escaped
  // file is looked for in both spellings.
  fs->xport(false);
  EXPECT_EQ(get("escape.txt"), "<missing>");
  EXPECT_EQ(get("ESCAPE.TXT"), "<missing>");
  EXPECT_EQ(get("base/SUB/INSIDE.TXT"), "inside");
}


// ---- Work buffers from the manager's pool ---------------------------------

// The outside allocator of a test pool: every request from the `failFrom`-th
// on is refused (the pool's retries too) until reset; the sizes asked for
// are kept. The pool's retry wait is skipped.
struct PoolSys {
  // The pool is handed plain functions without a context argument, so the counters are static and
  // shared by all pools made here. A test must call reset before the part it wants to measure.
  static inline int64_t calls = 0;
  static inline int64_t failFrom = 0;  // 0: never refuse
  static inline std::vector<std::size_t> sizes;
  static void* alloc(std::size_t n) {
    ++calls;
    // The refused call has already been counted, so all calls after it are refused too and a retry
    // cannot succeed. Its size is not recorded: asked() answers only for blocks that were granted.
    if (failFrom > 0 && calls >= failFrom) return nullptr;
    sizes.push_back(n);
    return std::malloc(n);
  }
  static void release(void* p) { std::free(p); }
  static void nap(int32_t) {}
  static void reset(int64_t from) {
    calls = 0;
    failFrom = from;
    sizes.clear();
  }
  static bool asked(std::size_t n) { return std::find(sizes.begin(), sizes.end(), n) != sizes.end(); }
  static CoreHndl<CorePool> pool() { return CoreHndl<CorePool>(new CorePool(CorePool::Sys{&alloc, &release, &nap})); }
};

class ContainerPoolTest : public ContainerTest {
 protected:
  // failFrom outlives the test, so an assertion that leaves a test early could otherwise hand a
  // refusing allocator to the next one.
  void TearDown() override { PoolSys::reset(0); }

  // One container of each version, loaded from memory or from a file.
  struct Case {
    const char* label;
    int version;
    bool fromFile;
    bool whole;
  };
  static constexpr Case kCases[] = {
      {"v1 memory", 1, false, false}, {"v1 file", 1, true, false},      {"v1 file whole", 1, true, true},
      {"v2 memory", 2, false, false}, {"v2 file", 2, true, false},      {"v3 memory", 3, false, false},
      {"v3 file", 3, true, false},    {"v4 memory", 4, false, false},   {"v4 file whole", 4, true, true},
  };

  // image: the container bytes of a case; `names` gets its entry names.
  std::string image(const Case& c, std::vector<std::string>& names) {
    names.clear();
    if (c.version == 2) {
      names.push_back("PACKED.BIN");
      // The name is listed in upper case, as the version-2 writer stores it. Kind 1 is used for
      // each version, so that the checksum step runs as well.
      return pack("packed.bin", randomBytes(3000, 21), true, true, 1);
    }
    std::vector<cbuild::Entry> es = sampleEntries();
    es[1].data.resize(2000);  // keeps the case small; still compressed
    for (const auto& e : es) names.push_back(e.name);
    cbuild::Layout l;
    l.version = c.version;
    l.kind = 1;
    return cbuild::build(es, l, keyOf).bytes;
  }

  // run: loads the case's container into fs.
  bool run(CoreFsys& fs, const Case& c, const std::string& img) {
    // File cases read "pool.ct" from the test folder; the caller must have put the image there
    // first. `whole` has no effect on memory cases.
    if (!c.fromFile) return mem(fs, img);
    return fs.load(CoreStrg((dir() + "pool.ct").c_str()), CoreStrg("0"), false, CoreHndl<CoreFsys>(), c.whole,
                   nullptr, 0, false);
  }

  // held: bytes of every memory item's pooled block, as the pool counts them.
  static int64_t held(CoreFsys& fs) {
    int64_t n = 0;
    for (int32_t r = 0; r < fs.count(); ++r) {
      const CoreFsit* it = fs.items.at(r);
      // The pool counts kExtra bytes on top of each block's contents, so the sum can be compared
      // directly with allocated().
      if (it->inmem) n += it->data.count() + CorePool::kExtra;
    }
    return n;
  }
};

// Whichever of its pool requests fails, a load gives false, leaves no entry
// registered and gives every block back; the items the manager held before
// stay as they were, and the manager loads the container once memory is
// there again.
TEST_F(ContainerPoolTest, LoadFailingAtAnyPoolRequestLeavesNothingBehind) {
  for (const Case& c : kCases) {
    std::vector<std::string> names;
    const std::string img = image(c, names);
    if (c.fromFile) put("pool.ct", img);
    CoreHndl<CorePool> p = PoolSys::pool();
    CoreHndl<CoreFsys> fs(new CoreFsys(p, dirs(), false));
    // The qualified name is needed because ContainerTest::mem hides the fixture's function of that
    // name. This item stands for what a manager held before a failing load.
    FsysFixture::mem(*fs, "KEEP", "kept bytes");

    PoolSys::reset(0);
    {
      // A separate manager runs the load once without failures to learn how many requests it
      // makes, so fs has not yet seen the container when the failures begin.
      CoreHndl<CoreFsys> probe(new CoreFsys(p, dirs(), false));
      ASSERT_TRUE(run(*probe, c, img)) << c.label;
    }
    const int64_t requests = PoolSys::calls;
    ASSERT_GT(requests, 1) << c.label;

    bool undone = false;  // some failure came after entries were registered
    // Moves the first refused request from the first to the last. With 5 requests, n = 3 lets two
    // through and refuses the rest, so each point at which the load can stop is met once.
    for (int64_t n = 1; n <= requests; ++n) {
      const int64_t before = p->allocated();
      const int32_t nextBefore = fs->nextid;
      PoolSys::reset(n);
      EXPECT_FALSE(run(*fs, c, img)) << c.label << " request " << n;
      PoolSys::reset(0);
      EXPECT_EQ(p->allocated(), before) << c.label << " request " << n;
      EXPECT_EQ(fs->count(), 1) << c.label << " request " << n;
      EXPECT_EQ(item(*fs, "KEEP"), "kept bytes") << c.label << " request " << n;
      for (const auto& name : names) EXPECT_EQ(fs->getid(CoreStrg(name.c_str())), -1) << c.label << " " << name;
      // nextid moves on when entries are registered and does not go back when they are removed. A
      // changed value with a count still at 1 shows that the load really undid something; without
      // this the test could pass on loads that stopped before registering.
      undone = undone || fs->nextid != nextBefore;
    }
    EXPECT_TRUE(undone) << c.label;

    EXPECT_TRUE(run(*fs, c, img)) << c.label;
    EXPECT_EQ(fs->count(), 1 + static_cast<int32_t>(names.size())) << c.label;
    for (const auto& name : names) EXPECT_NE(item(*fs, name), "<none>") << c.label << " " << name;
  }
}

// A byte limit below what a container needs fails its load cleanly; raised,
// the same manager loads it.
TEST_F(ContainerPoolTest, ByteLimitBelowTheContainersNeedFailsTheLoad) {
  for (const Case& c : kCases) {
    std::vector<std::string> names;
    const std::string img = image(c, names);
    if (c.fromFile) put("pool.ct", img);
    auto fs = fresh();
    const int64_t before = pool->allocated();
    pool->limit(before, true);  // the first request passes, the next fails
    EXPECT_FALSE(run(*fs, c, img)) << c.label;
    EXPECT_EQ(fs->count(), 0) << c.label;
    EXPECT_EQ(pool->allocated(), before) << c.label;
    // The added million bytes exceed what any of these small containers needs, and the load runs
    // on the same manager to show that the failure left it usable.
    pool->limit(before + 1000000, true);
    EXPECT_TRUE(run(*fs, c, img)) << c.label;
    EXPECT_EQ(fs->count(), static_cast<int32_t>(names.size())) << c.label;
    // The fixture's pool serves the remaining cases too, so the limit has to be lifted before the
    // next one.
    pool->limit(0, false);
  }
}

// The pool's statistics show a load's buffers: the header comes from the
// pool, the work buffers raise the peak and are given back, and what stays
// out is the entries' data.
TEST_F(ContainerPoolTest, StatisticsShowTheLoadsBuffers) {
  // Indexed by version; entry 0 only fills the place, and versions 3 and 4 share one header size.
  const std::size_t headers[] = {0, cntr::kHeadV1, cntr::kHeadV2, cntr::kHeadV34, cntr::kHeadV34};
  for (const Case& c : kCases) {
    std::vector<std::string> names;
    const std::string img = image(c, names);
    if (c.fromFile) put("pool.ct", img);
    CoreHndl<CorePool> p = PoolSys::pool();
    CoreHndl<CoreFsys> fs(new CoreFsys(p, dirs(), false));
    PoolSys::reset(0);
    ASSERT_TRUE(run(*fs, c, img)) << c.label;
    // Equality, and not just an upper bound, shows that no work buffer is still out: the pool
    // holds the entries' data and nothing else.
    EXPECT_EQ(p->allocated(), held(*fs)) << c.label;
    EXPECT_GT(p->peak(), p->allocated()) << c.label;
    EXPECT_TRUE(PoolSys::asked(headers[c.version] + CorePool::kExtra)) << c.label;
    if (c.version == 1 && c.fromFile) {
      // The checksum region, offset 44 to the end, in one buffer.
      EXPECT_TRUE(PoolSys::asked(img.size() - cntr::kHeadV1 + CorePool::kExtra)) << c.label;
    }
  }
}

// A save takes the image it writes from the pool; when the pool cannot
// supply a buffer it gives false and leaves the old file or the stream as
// they were.
TEST_F(ContainerPoolTest, SaveTakesItsImageFromThePoolAndFailsCleanly) {
  struct SaveCase {
    const char* label;
    bool crypt;
    bool comp;
    bool toStream;
  } cases[] = {{"plain file", false, false, false},
               {"enciphered file", true, false, false},
               {"compressed enciphered file", true, true, false},
               {"plain stream", false, false, true},
               {"compressed enciphered stream", true, true, true}};
  const std::string path = dir() + "Saved.ct";
  const std::string data = randomBytes(5000, 31);
  for (const SaveCase& c : cases) {
    // A new pool for each case, since the peak checked below would otherwise include the case
    // before.
    CoreHndl<CorePool> p = PoolSys::pool();
    CoreFsys fs(p);
    uint8_t existed = 0;
    const int32_t id = fs.regit(existed, CoreStrg("item"), c.crypt, false, false, c.comp);
    fs.setit(id, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()), c.crypt,
             CoreStrg("0"), false, false);
    // Taken after the item's bytes are set, so the difference later on belongs to the save alone.
    const int64_t before = p->allocated();
    auto save = [&](CoreHndl<CoreBstr> strm) { return fs.save(CoreStrg(path.c_str()), strm, 1, 2); };

    PoolSys::reset(0);
    put("Saved.ct", "old content");
    CoreHndl<CoreBstr> out(new CoreBstr());
    ASSERT_TRUE(save(c.toStream ? out : CoreHndl<CoreBstr>())) << c.label;
    const std::size_t written = c.toStream ? static_cast<std::size_t>(out->mem.count()) : get("Saved.ct").size();
    // The image must be asked for as one block of its full length. The file or stream is then
    // written from a finished image, which is why a refused request can leave the old content as
    // it was.
    EXPECT_TRUE(PoolSys::asked(written + CorePool::kExtra)) << c.label;
    EXPECT_GE(p->peak(), before + static_cast<int64_t>(written) + CorePool::kExtra) << c.label;
    EXPECT_EQ(p->allocated(), before) << c.label;
    // Counts the requests of the save only, because the counters were reset after the item had
    // been set up. The loop below refuses from each of them in turn.
    const int64_t requests = PoolSys::calls;

    for (int64_t n = 1; n <= requests; ++n) {
      put("Saved.ct", "old content");
      CoreHndl<CoreBstr> strm(new CoreBstr());
      PoolSys::reset(n);
      EXPECT_FALSE(save(c.toStream ? strm : CoreHndl<CoreBstr>())) << c.label << " request " << n;
      PoolSys::reset(0);
      EXPECT_EQ(get("Saved.ct"), "old content") << c.label << " request " << n;
      EXPECT_EQ(strm->mem.count(), 0) << c.label << " request " << n;
      EXPECT_EQ(p->allocated(), before) << c.label << " request " << n;
    }

    // A byte limit already passed refuses the save the same way.
    put("Saved.ct", "old content");
    // One byte under what is already out, so even the first request is refused. A limit equal to
    // allocated() would let that one through, as the load test above uses.
    p->limit(p->allocated() - 1, true);
    EXPECT_FALSE(save(CoreHndl<CoreBstr>())) << c.label;
    EXPECT_EQ(get("Saved.ct"), "old content") << c.label;
    p->limit(0, false);
    // With the limit lifted the same manager saves normally, so the refused attempts did not
    // damage the item it holds.
    EXPECT_TRUE(save(CoreHndl<CoreBstr>())) << c.label;
    EXPECT_EQ(get("Saved.ct").substr(0, 8), "T4ffsng ") << c.label;
  }
}

}  // namespace
