// The plug-in identity the VST3 factory registers: the description read
// from the configuration (class name, code from MAGIC, vendor, sub-category
// from PLUGINTYPE) and the class IDs built from the code.
#include <gtest/gtest.h>

#include <vector>

#include "tests/wrapper/WrapRig.h"
#include "wrapper/WrapIdentity.h"

namespace {

// The tests feed literal text, codes and small configuration files to WrapIdentity and compare the
// strings, the 32-bit code and the 16-byte class IDs that come back. rdfacty fills a CoreFdsc the
// caller owns, and fields it finds no value for keep their defaults. IDs are copied into vectors
// so a mismatch prints every byte; the pointer must cover 16 bytes. The assertions at the end are
// checked at compile time.
std::vector<int> bytesOf(const uint8_t* b) { return std::vector<int>(b, b + 16); }

}  // namespace

TEST(WrapIdentity, SubCategoriesAndCodes) {
  // Only the first entry before a comma counts, and case matters. Spaces are trimmed around the
  // whole text but not before the comma, so "REVERB ,DELAY" matches nothing.
  const std::pair<const char*, const char*> types[] = {
      {"REVERB,DELAY", "Fx|Reverb"}, {"reverb", ""},         {"REVERB ,DELAY", ""}, {"  HARMONIC ", "Fx|Distortion"},
      {"PITCHSHIFT", "Fx|Pitch Shift"}, {"NONE", "Fx"},     {"", ""},
  };
  for (const auto& [type, sub] : types) EXPECT_EQ(WrapIdentity::subcat(type), juce::String(sub)) << type;

  // The first four characters are packed with the first one highest: a, b, 1, 2 give 61 62 31 32.
  // Longer text is cut, shorter text is padded with spaces (20), and empty or non-ASCII text gives
  // the default code.
  EXPECT_EQ(WrapIdentity::magic("ab12"), 0x61623132u);
  EXPECT_EQ(WrapIdentity::magic("ab12xyz"), 0x61623132u);
  EXPECT_EQ(WrapIdentity::magic("ab"), 0x61622020u);
  EXPECT_EQ(WrapIdentity::magic(""), CoreFdsc::kDefaultCode);
  EXPECT_EQ(WrapIdentity::magic(juce::String::fromUTF8("a\xc3\xa9x")), CoreFdsc::kDefaultCode);
}

TEST(WrapIdentity, ClassIds) {
  uint8_t id[16];
  WrapIdentity::vst2uid(false, 0x61623132u, "ZUQ", id);
  // In reading order the bytes are V, S, T, the code, then the name in lower case, zero filled.
  // The first four bytes and the next two pairs are stored reversed, so 56 53 54 61 becomes 61 54
  // 53 56.
  EXPECT_EQ(bytesOf(id), (std::vector<int>{0x61, 0x54, 0x53, 0x56, 0x31, 0x62, 0x7A, 0x32, 0x75, 0x71, 0, 0, 0, 0, 0, 0}));
  WrapIdentity::vst2uid(true, 0x61623132u, "ZUQ", id);
  // The flag changes only the third letter, T (54) to E (45).
  EXPECT_EQ(bytesOf(id), (std::vector<int>{0x61, 0x45, 0x53, 0x56, 0x31, 0x62, 0x7A, 0x32, 0x75, 0x71, 0, 0, 0, 0, 0, 0}));
  WrapIdentity::procid(0x61623132u, id);
  // The code fills the last four bytes, high byte first and without any swapping.
  EXPECT_EQ(bytesOf(id), (std::vector<int>{0xAB, 0xAB, 0x01, 0x01, 0xCD, 0xAB, 0x01, 0xEF, 'B', 'R', 'N', 'R', 0x61, 0x62, 0x31, 0x32}));
}

TEST(WrapIdentity, DescriptionFromTheConfiguration) {
  {
    SCOPED_TRACE("no configuration: defaults, the module's name");
    WrapBundle b("Other");
    CoreFdsc d;
    // False reports that no configuration was read, yet the name is still filled in from the
    // module.
    EXPECT_FALSE(WrapIdentity::rdfacty(d));
    EXPECT_STREQ(d.name, "Other");
    EXPECT_EQ(d.code, CoreFdsc::kDefaultCode);
    EXPECT_STREQ(d.vendor, "Kavro");
    EXPECT_STREQ(d.subcat, "Fx|Dynamics");
  }
  {
    SCOPED_TRACE("a redirected configuration");
    WrapBundle b;
    b.put("first.xml", "<master><redirectparentlevel>0</redirectparentlevel></master>");
    // The spaces around the values must not reach the description: " ab12 " gives the same code as
    // "ab12".
    b.put("ZUQ.xml", "<MASTER><MAGIC> ab12 </MAGIC><VENDOR> Tests </VENDOR><PLUGINTYPE>HARMONIC</PLUGINTYPE></MASTER>");
    CoreFdsc d;
    EXPECT_TRUE(WrapIdentity::rdfacty(d));
    EXPECT_STREQ(d.name, "ZUQ");
    EXPECT_EQ(d.code, 0x61623132u);
    EXPECT_STREQ(d.vendor, "Tests");
    EXPECT_STREQ(d.subcat, "Fx|Distortion");
  }
  {
    SCOPED_TRACE("a configuration JUCE's reader would read past the end of keeps the defaults");
    WrapBundle b;
    // The text breaks off inside a character reference. The complete VENDOR element before it must
    // not be taken either.
    b.put("ZUQ.xml", "<MASTER><VENDOR> Tests </VENDOR>&#x4");
    CoreFdsc d;
    (void)WrapIdentity::rdfacty(d);
    EXPECT_EQ(d.code, CoreFdsc::kDefaultCode);
    EXPECT_STREQ(d.vendor, "Kavro");
  }
  {
    SCOPED_TRACE("a configuration without the keys keeps the defaults");
    WrapBundle b;
    b.config("");
    CoreFdsc d;
    // True means the file was read, even though it supplied none of the keys.
    EXPECT_TRUE(WrapIdentity::rdfacty(d));
    EXPECT_EQ(d.code, CoreFdsc::kDefaultCode);
    EXPECT_STREQ(d.vendor, "Kavro");
    EXPECT_STREQ(d.subcat, "Fx|Dynamics");
  }
}

// The VST 2.4 numbers JUCE's VST 2 host and VST3 client compile with
// (compat/vst2 over fst), and the bank head the VST3 state carries.
#include <pluginterfaces/vst2.x/aeffect.h>
namespace zuqcompat {
#include <pluginterfaces/vst2.x/vstfxstore.h>
}
static_assert(audioMasterIOChanged == 13 && audioMasterUpdateDisplay == 42 && effGetTailSize == 52);
static_assert(kSpeakerArrStereo == 1 && kSpeakerArr40Music == 11 && kSpeakerArr102 == 28);
// The chunk's data must begin 160 bytes into the bank; a header with another layout stops the
// build.
static_assert(offsetof(zuqcompat::fxBank, content.data.chunk) == 160);
