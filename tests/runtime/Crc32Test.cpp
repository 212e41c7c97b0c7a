#include "engine/runtime/Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Signals.h"

namespace {

// Reference written from the container format's rule, one bit at a time on an
// unsigned value: shift right, copy the old top bit back into bit 31, and XOR
// the polynomial when the bit shifted out was 1. `sticky` false gives the
// common CRC-32 (a 0 shifted in), to show the two differ.
uint32_t reference(const std::string& data, uint32_t start, bool sticky = true) {
  uint32_t a = ~start;
  for (unsigned char x : data) {
    a ^= x;
    for (int bit = 0; bit < 8; ++bit) {
      const uint32_t out = a & 1u;
      a = (a >> 1) | (sticky ? (a & 0x80000000u) : 0u);
      if (out) a ^= 0xEDB88320u;
    }
  }
  return ~a;
}

int32_t crcOf(const std::string& data, int32_t start = 0) {
  int32_t crc = start;
  crc32up(data.data(), static_cast<int32_t>(data.size()), crc);
  return crc;
}

std::string bytesPattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  testsig::Lcg rng(seed);
  for (auto& c : s) c = static_cast<char>(rng.next() >> 24);
  return s;
}

TEST(Crc32Test, KnownValuesOfTheEngineVariant) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"123456789", 0xF273791Bu},
      {"abc", 0xEB4FAAC2u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(crcOf(c.text)), c.expected) << c.text;
    EXPECT_EQ(reference(c.text, 0), c.expected) << c.text;
  }
  // The common CRC-32 gives other values: the variant must not be replaced by it.
  EXPECT_EQ(reference("123456789", 0, false), 0xCBF43926u);
}

TEST(Crc32Test, AgreesWithTheBitwiseReferenceOnArbitraryBytes) {
  for (size_t n : {1u, 2u, 7u, 64u, 1000u}) {
    const std::string data = bytesPattern(n, static_cast<uint32_t>(n));
    EXPECT_EQ(static_cast<uint32_t>(crcOf(data)), reference(data, 0)) << "length " << n;
    // A running value that is already non-zero (top bit set) is carried on.
    EXPECT_EQ(static_cast<uint32_t>(crcOf(data, static_cast<int32_t>(0x9ABCDEF0u))), reference(data, 0x9ABCDEF0u));
  }
}

TEST(Crc32Test, ATextSplitAcrossCallsGivesTheWholeTextsValue) {
  const std::vector<std::string> texts = {"123456789", bytesPattern(300, 7)};
  for (const auto& text : texts) {
    const int32_t whole = crcOf(text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      int32_t crc = 0;
      crc32up(text.data(), static_cast<int32_t>(cut), crc);
      crc32up(text.data() + cut, static_cast<int32_t>(text.size() - cut), crc);
      ASSERT_EQ(crc, whole) << "cut at " << cut;
    }
  }
  int32_t crc = 0;
  crc32up("1234", 4, crc);
  crc32up("56789", 5, crc);
  EXPECT_EQ(static_cast<uint32_t>(crc), 0xF273791Bu);
}

TEST(Crc32Test, NoBytesLeaveTheRunningValueAlone) {
  for (int32_t n : {0, -1, INT32_MIN}) {
    int32_t crc = 0;
    crc32up("abc", n, crc);
    EXPECT_EQ(crc, 0) << n;
    crc = 0x1234;
    crc32up(nullptr, n, crc);
    EXPECT_EQ(crc, 0x1234) << n;
  }
}

}  // namespace
