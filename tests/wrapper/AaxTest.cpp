// The AAX description against a fake host: categories, product code and
// vendor from the configuration, the redirection rule that differs from the
// VST3 factory's, names, the components of each accepted stem pair and
// their properties, and the engine loaded once per description.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/wrapper/WrapRig.h"
#include "wrapper/WrapIdentity.h"
#include "wrapper/aax/AaxDescription.h"

namespace {

using P = AaxDescription::Property;

// Records what the description adds to one component. Properties are kept by id, so a repeated id
// keeps its last value; a MIDI node is flattened to "node name mask" so that a whole node compares
// as one string.
struct FakeComponent : AaxComponentDescriptor {
  std::vector<Field> fields;
  std::map<uint32_t, int32_t> props;
  std::vector<std::string> midi;
  int aux = 0;
  void addField(Field f) override { fields.push_back(f); }
  void addMidiNode(int node, MidiNode, const char* name, uint32_t mask) override {
    midi.push_back(std::to_string(node) + " " + name + " " + std::to_string(mask));
  }
  void addAuxOutputStem(AaxStem, const char*) override { ++aux; }
  void addProperty(uint32_t id, int32_t value) override { props[id] = value; }
};

// Lends out component descriptors and notes which of them come back. "made" owns them through
// pointers, so their addresses stay valid while the vector grows; "added" holds the ones handed
// back through addComponent, in that order, and the tests read this list.
struct FakeEffect : AaxEffectDescriptor {
  std::vector<std::string> names;
  std::vector<uint32_t> categories;
  std::vector<Proc> procs;
  std::vector<std::unique_ptr<FakeComponent>> made;
  std::vector<FakeComponent*> added;
  void addName(const char* n) override { names.emplace_back(n); }
  void addCategory(uint32_t bits) override { categories.push_back(bits); }
  void addProcPtr(Proc id) override { procs.push_back(id); }
  AaxComponentDescriptor* newComponentDescriptor() override {
    made.push_back(std::make_unique<FakeComponent>());
    return made.back().get();
  }
  // The downcast relies on the descriptor having come from newComponentDescriptor above, which
  // makes FakeComponents.
  void addComponent(AaxComponentDescriptor* c) override { added.push_back(static_cast<FakeComponent*>(c)); }
};

// A host that answers per stem format: only mono and stereo.
struct MonoStereo : AaxFeatureInfo {
  // True announces that the formats are answered one by one, so the verdicts of supported() count.
  bool byProperty() const override { return true; }
  // The verdict travels in "yes"; the return value says that there is an answer, and is true for
  // refused formats as well.
  bool supported(AaxStem s, bool& yes) const override {
    yes = s == AaxStem::mono || s == AaxStem::stereo;
    return true;
  }
};

struct FakeHost : AaxDescriptionHost {
  std::string asked;
  std::unique_ptr<AaxFeatureInfo> featureInfo(const char* uuid) override {
    asked = uuid;
    return std::make_unique<MonoStereo>();
  }
};

// A collection with a single effect that it owns itself, so the descriptor it returns must not be
// deleted by the caller. Clearing giveDescriptor makes newDescriptor return null, the failure that
// NoDescriptorAddsNothing needs.
struct FakeCollection : AaxCollection {
  bool giveDescriptor = true;
  FakeHost host;
  FakeEffect effect;
  std::vector<std::string> effects, packages;
  std::string manufacturer;
  uint32_t version = 0;
  AaxDescriptionHost* descriptionHost() override { return &host; }
  AaxEffectDescriptor* newDescriptor() override { return giveDescriptor ? &effect : nullptr; }
  void addEffect(const char* id, AaxEffectDescriptor*) override { effects.emplace_back(id); }
  void setManufacturerName(const char* n) override { manufacturer = n; }
  void addPackageName(const char* n) override { packages.emplace_back(n); }
  void setPackageVersion(uint32_t v) override { version = v; }
};

}  // namespace

// Names are split at commas, stripped of blanks and joined by OR: "REVERB, DELAY" gives two bits,
// 0x18. NONE and unknown names add nothing, so "NONE,EQ" leaves 0x1, and lower-case "eq" counts as
// unknown.
TEST(WrapAax, Categories) {
  const struct {
    const char* text;
    uint32_t bits;
  } cases[] = {
      {"REVERB, DELAY", 0x18}, {"NONE,EQ", 0x1}, {"eq", 0},   {"NONE", 0},
      {"WRAPPEDPLUGIN", 0x1000}, {" DYNAMICS ,HARMONIC,EXAMPLE ", 0x4042}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AaxDescription::categories(c.text), c.bits) << c.text;
}

// The four characters of MAGIC become the product code with the first one in the highest byte:
// "ab12" is 0x61, 0x62, 0x31, 0x32, hence 0x61623132. The vendor loses its surrounding blanks.
// With neither key set, the built-in code and vendor appear.
TEST(WrapAax, IdentityFromTheConfiguration) {
  struct Case {
    const char* what;
    std::string keys;
    uint32_t code;
    std::string vendor;
    uint32_t bits;
  };
  const Case cases[] = {
      {"MAGIC and categories", "<MAGIC>ab12</MAGIC><PLUGINTYPE>REVERB, DELAY</PLUGINTYPE><VENDOR> Acme </VENDOR>",
       0x61623132, "Acme", 0x18},
      {"nothing set", "", 0x7A557139, "Brennor", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WrapBundle b;
    b.recfx();
    b.config(c.keys);
    FakeCollection col;
    ASSERT_EQ(AaxDescription::GetEffectDescriptions(col), AaxDescription::kSuccess);
    EXPECT_EQ(col.manufacturer, c.vendor);
    // Two calls are expected in this order: the configured bits, then a plain 0.
    EXPECT_EQ(col.effect.categories, (std::vector<uint32_t>{c.bits, 0}));
    ASSERT_FALSE(col.effect.added.empty());
    // The product code follows the configuration on each component, while the manufacturer id
    // stays the same even when VENDOR is set.
    for (const FakeComponent* comp : col.effect.added) {
      EXPECT_EQ(uint32_t(comp->props.at(P::productId)), c.code);
      EXPECT_EQ(uint32_t(comp->props.at(P::manufacturerId)), 0x42524E52u);
    }
  }
  {
    // A missing document must give the same vendor and product code as an empty one.
    SCOPED_TRACE("no configuration at all");
    WrapBundle b;
    b.recfx();
    FakeCollection col;
    ASSERT_EQ(AaxDescription::GetEffectDescriptions(col), AaxDescription::kSuccess);
    EXPECT_EQ(col.manufacturer, "Brennor");
    ASSERT_FALSE(col.effect.added.empty());
    EXPECT_EQ(uint32_t(col.effect.added[0]->props.at(P::productId)), 0x7A557139u);
  }
}

TEST(WrapAax, EveryRedirectionLevelCountsTheLastDeciding) {
  WrapBundle b;
  b.recfx();
  // One document names both levels. The documents they lead to differ in MAGIC alone, so the
  // product code tells which one was read: level 1 is the file in Contents, level 2 the one
  // directly in the bundle folder.
  b.put("ZUQ.xml", "<MASTER><REDIRECTPARENTLEVEL>1</REDIRECTPARENTLEVEL><REDIRECTPARENTLEVEL>2</REDIRECTPARENTLEVEL></MASTER>");
  b.dir.put("ZUQ.vst3/Contents/ZUQ.xml", "<MASTER><MAGIC>lev1</MAGIC></MASTER>");
  b.dir.put("ZUQ.vst3/ZUQ.xml", "<MASTER><MAGIC>lev2</MAGIC></MASTER>");
  FakeCollection col;
  ASSERT_EQ(AaxDescription::GetEffectDescriptions(col), AaxDescription::kSuccess);
  ASSERT_FALSE(col.effect.added.empty());
  EXPECT_EQ(uint32_t(col.effect.added[0]->props.at(P::productId)), 0x6C657632u);  // 'lev2'
  CoreFdsc d;
  // The same files read through the VST3 factory's rule end at level 1, so the two readers cannot
  // share one rule.
  ASSERT_TRUE(WrapIdentity::rdfacty(d));
  EXPECT_EQ(d.code, 0x6C657631u);  // the VST3 factory: 'lev1'
}

TEST(WrapAax, ComponentsForEachAcceptedStemPair) {
  WrapBundle b;
  b.recfx();
  FakeCollection col;
  ASSERT_EQ(AaxDescription::GetEffectDescriptions(col), AaxDescription::kSuccess);
  EXPECT_EQ(col.host.asked, AaxDescription::kStemFeature);
  // The effect is added once, but its name and the package name are each handed over twice.
  EXPECT_EQ(col.effects, (std::vector<std::string>{"ZUQ"}));
  EXPECT_EQ(col.effect.names, (std::vector<std::string>{"ZUQ", "ZUQ"}));
  EXPECT_EQ(col.packages, (std::vector<std::string>{"ZUQ", "ZUQ"}));
  EXPECT_EQ(col.version, 0x30000u);
  // One engine load and unload for the whole description.
  EXPECT_EQ(recorder().opens, 1);
  EXPECT_EQ(recorder().closes, 1);
  // Mono and stereo offered: stereo in, mono out is refused.
  ASSERT_EQ(col.effect.added.size(), 3u);
  // Base ids for the native and the AudioSuite variant. The pair's number is added to them, so the
  // third component has 0x6A636163 and 0x6A796163; the refused pair leaves no gap in the
  // numbering.
  const int32_t jcaa = 0x6A636161, jyaa = 0x6A796161;
  const struct {
    AaxStem in, out;
    int32_t id;
  } want[] = {{AaxStem::mono, AaxStem::mono, 0}, {AaxStem::mono, AaxStem::stereo, 1}, {AaxStem::stereo, AaxStem::stereo, 2}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const FakeComponent& c = *col.effect.added[i];
    EXPECT_EQ(c.props.at(P::inputStem), int32_t(want[i].in));
    EXPECT_EQ(c.props.at(P::outputStem), int32_t(want[i].out));
    EXPECT_EQ(c.props.at(P::nativeId), jcaa + want[i].id);
    EXPECT_EQ(c.props.at(P::audioSuiteId), jyaa + want[i].id);
    EXPECT_EQ(c.props.at(P::canBypass), 1);
    EXPECT_EQ(c.props.at(P::multiMono), 1);
    EXPECT_EQ(c.props.at(P::sideChainInput), 1);
    // Node 4 carries the plug-in's name and the mask 65535, which is 0xFFFF with sixteen bits set.
    EXPECT_EQ(c.midi, (std::vector<std::string>{"4 ZUQ 65535"}));
    EXPECT_EQ(c.aux, 0);
  }
}

TEST(WrapAax, NoSideChainInMultichannelMode) {
  WrapBundle b;
  b.recfx();
  b.config("<INPUTCHANNELS>10</INPUTCHANNELS>");
  FakeCollection col;
  ASSERT_EQ(AaxDescription::GetEffectDescriptions(col), AaxDescription::kSuccess);
  ASSERT_FALSE(col.effect.added.empty());
  // The property has to be absent altogether; a value of 0 would still count as an entry here.
  for (const FakeComponent* c : col.effect.added) EXPECT_EQ(c->props.count(P::sideChainInput), 0u);
}

// A null descriptor must end the description before the collection is touched or the engine
// opened, so the recorder counts no open at all.
TEST(WrapAax, NoDescriptorAddsNothing) {
  WrapBundle b;
  b.recfx();
  FakeCollection col;
  col.giveDescriptor = false;
  EXPECT_EQ(AaxDescription::GetEffectDescriptions(col), AaxDescription::kNullObject);
  EXPECT_TRUE(col.effects.empty() && col.packages.empty() && col.manufacturer.empty());
  EXPECT_EQ(col.version, 0u);
  EXPECT_EQ(recorder().opens, 0);
  // JUCE's GUI support is as it was: the bundle's own still holds.
  EXPECT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

TEST(WrapAax, HostsWithoutFeatureInformation) {
  // Without per-format answers the first thirteen formats count.
  EXPECT_TRUE(AaxDescription::hostTakes(AaxStem::s7_1dts, nullptr));
  // These two formats lie beyond the thirteen, so without information from the host they are
  // refused.
  EXPECT_FALSE(AaxDescription::hostTakes(AaxStem::s7_0_2, nullptr));
  EXPECT_FALSE(AaxDescription::hostTakes(AaxStem::ambi1, nullptr));
  // A host that takes second-order ambisonics takes first-order too.
  struct Ambi : AaxFeatureInfo {
    bool byProperty() const override { return true; }
    bool supported(AaxStem s, bool& yes) const override {
      yes = s == AaxStem::ambi2;
      return true;
    }
  } ambi;
  EXPECT_TRUE(AaxDescription::hostTakes(AaxStem::ambi1, &ambi));
  EXPECT_FALSE(AaxDescription::hostTakes(AaxStem::mono, &ambi));
}
