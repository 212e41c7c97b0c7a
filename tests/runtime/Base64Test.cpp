/*
 * Tests the Base64 decoder twice: on raw buffers through b64dec and on streams through b64strm.
 * The buffer tests go through decode(), which checks the reported length and a guard byte on each
 * call, so a case table needs to give just text and expected bytes. encode() supplies input for
 * the round trip, and it leaves out padding because the decoder accepts unfinished groups. The
 * stream tests build their source with memoryStream() and compare whole contents through image().
 */
#include "engine/runtime/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreHndl.h"

namespace {

// Decodes the first n characters (all of them when n is -1) into a buffer of
// exactly the size the decoder asks for, so that an overrun shows under the
// address sanitizer.
std::string decode(const std::string& text, int32_t n = -1) {
  if (n < 0) n = static_cast<int32_t>(text.size());
  // Three bytes per four characters, rounded up, plus one guard byte. For n = 6 that is 21 / 4 = 5
  // bytes of room and 6 in total; for n = 0 only the guard remains.
  std::vector<uint8_t> out((static_cast<size_t>(n) * 3 + 3) / 4 + 1, 0xAA);
  out.back() = 0x5C;  // guard byte just past the room the decoder may use
  // Starts with a wrong value so that a decoder that forgets to set the count is caught.
  uint32_t count = 12345;
  const uint32_t result = b64dec(text.data(), n, out.data(), count);
  EXPECT_EQ(result, count);
  EXPECT_EQ(out.back(), 0x5C) << "decoder wrote past its room";
  return std::string(out.begin(), out.begin() + count);
}

// Plain test encoder of the standard alphabet, without padding.
std::string encode(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Old bits fall off the top of the unsigned accumulator, which does no harm: fewer than 6 bits
    // are pending before each byte is added.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += abc[(acc >> bits) & 63];
    }
  }
  // The leftover bits are filled up with zeros on the right. "M" is 01001101: the loop emits
  // 010011 = 19, "T", and the remaining 01 becomes 010000 = 16, "Q".
  if (bits > 0) out += abc[(acc << (6 - bits)) & 63];
  return out;
}

// A group of two characters carries 12 bits and gives one byte, three give two bytes, and a single
// character has 6 bits, too few for a byte.
TEST(Base64Test, DecodesGroupsAndUnfinishedGroups) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ", "M"},
      {"TQ==", "M"},
      {"T", ""},
      {"TWFuTWE", "ManMa"},
      {"+/+/", "\xFB\xFF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}

TEST(Base64Test, StopsAtTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"TWFu\nTWFu", "Man"},        // a line break ends the input
      {"TWFu\r\nTWFu", "Man"},
      {"TWFu TWFu", "Man"},         // so does a blank
      {"TWE=TWFu", "Ma"},           // and "=" even in the middle
      {"TW-u", "M"},                // URL-safe characters are not accepted
      {"TW\xC3\xA9", "M"},          // nor bytes above ASCII
      {std::string("TWFu\0TWFu", 9), "Man"},
      {"\nTWFu", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}

TEST(Base64Test, ReadsAtMostNCharacters) {
  EXPECT_EQ(decode("TWFuTWFu", 4), "Man");
  // Six characters are one full group and two more characters, hence three bytes and one.
  EXPECT_EQ(decode("TWFuTWFu", 6), "ManM");
  uint8_t untouched = 0x77;
  uint32_t count = 9;
  EXPECT_EQ(b64dec("TWFu", 0, &untouched, count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(untouched, 0x77);
  EXPECT_EQ(b64dec("TWFu", -4, &untouched, count), 0u);
  EXPECT_EQ(untouched, 0x77);
}

TEST(Base64Test, EveryByteValueSurvivesARoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The three lengths leave 1, 0 and 2 bytes after the last full group of three, so each way a
  // group can end is covered.
  for (size_t len : {size_t{256}, size_t{255}, size_t{254}}) {
    const std::string bytes = all.substr(256 - len);
    EXPECT_EQ(decode(encode(bytes)), bytes) << len;
  }
}

// The write leaves the position at the end of the content, so a test of b64strm also shows that
// the whole image is decoded wherever the source stands.
CoreHndl<CoreBstr> memoryStream(const std::string& content) {
  CoreHndl<CoreBstr> s(new CoreBstr);
  s->write(content.data(), static_cast<int32_t>(content.size()));
  return s;
}

std::string image(const CoreBstr& s) {
  return s.mem.count() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(s.mem.at(0)), s.mem.count());
}

TEST(Base64Test, StreamDecodesTheSourceImageIntoANewMemoryStream) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"TWFuTWE=", "ManMa"},
      {"TWFu\nTWFu", "Man"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CoreHndl<CoreBstr> src = memoryStream(c.text);
    CoreHndl<CoreBstr> out = b64strm(src);
    EXPECT_EQ(src.count(), 1) << "the source handle taken by value is released";
    EXPECT_EQ(image(*src), c.text) << "the source is left unchanged";
    ASSERT_TRUE(out.valid());
    EXPECT_EQ(out.count(), 1);
    EXPECT_EQ(out->mode, CoreBstr::kMemory);
    EXPECT_EQ(image(*out), c.bytes) << c.text;
    EXPECT_EQ(out->pos, static_cast<int32_t>(c.bytes.size()));
  }
}

// Both sources have no bytes to offer, and the result is still a usable memory stream, not an
// empty handle.
TEST(Base64Test, StreamOfAClosedOrMissingSourceIsEmpty) {
  CoreHndl<CoreBstr> closed = memoryStream("TWFu");
  closed->close();
  for (const auto& src : {closed, CoreHndl<CoreBstr>()}) {
    CoreHndl<CoreBstr> out = b64strm(src);
    ASSERT_TRUE(out.valid());
    EXPECT_EQ(out->mode, CoreBstr::kMemory);
    EXPECT_EQ(out->mem.count(), 0u);
  }
}

}  // namespace
