// The AAX description: configuration, categories and the stem loop.
#include "wrapper/aax/AaxDescription.h"

#include "wrapper/WrapIdentity.h"
#include "wrapper/WrapPath.h"
#include "wrapper/ZUQ3AudioProcessor.h"

namespace {

// Answers an AAX host's request for the plug-in's description. GetEffectDescriptions fetches the
// stem feature information and an effect descriptor, then aaxdescr makes a temporary processor,
// reads name, vendor, product and categories, and tries each pair of input and output stems. A
// pair that hostTakes and the processor both accept becomes a component, filled in by the
// component function. The name and vendor found on the way go to the collection last.
constexpr int kMidiNodeIn = 4;
constexpr uint32_t kAllMidiChannels = 0xffff;
constexpr int kMaxAuxOutputs = 15;
constexpr int kLastPlainStem = 12;  // hosts without feature information take formats up to 7.1 DTS

const struct {
  const char* token;
  uint32_t bit;
} kCategories[] = {
    {"EQ", 0x1},          {"DYNAMICS", 0x2},     {"PITCHSHIFT", 0x4},     {"REVERB", 0x8},
    {"DELAY", 0x10},      {"MODULATION", 0x20},  {"HARMONIC", 0x40},      {"NOISEREDUCTION", 0x80},
    {"DITHER", 0x100},    {"SOUNDFIELD", 0x200}, {"HWGENERATORS", 0x400}, {"SWGENERATORS", 0x800},
    {"WRAPPEDPLUGIN", 0x1000}, {"EXAMPLE", 0x4000},
};

// AsAax: processors made in its scope are made as the AAX build's.
struct AsAax {
  juce::AudioProcessor::WrapperType before = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
  AsAax() {
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_AAX;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_AAX);
  }
  // Called right after the processor is made, so the forced type applies to that one only; the
  // destructor repeats it in case the processor's constructor throws.
  void made() { juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined); }
  ~AsAax() {
    made();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = before;
  }
};

void component(AaxComponentDescriptor& c, const juce::AudioProcessor::BusesLayout& layout, ZUQ3AudioProcessor& p,
               uint32_t product, const juce::String& name) {
  using F = AaxComponentDescriptor::Field;
  using P = AaxDescription::Property;
  const juce::AudioChannelSet in = layout.getMainInputChannelSet(), out = layout.getMainOutputChannelSet();
  c.addField(F::audioIn);
  c.addField(F::audioOut);
  c.addField(F::bufferLength);
  c.addField(F::bypassPort);
  // Node 4 matches its place in the context: audio in, audio out, buffer length and bypass take 0
  // to 3. Moving a field before it means changing kMidiNodeIn.
  c.addMidiNode(kMidiNodeIn, AaxComponentDescriptor::MidiNode::localInput, name.toRawUTF8(), kAllMidiChannels);
  c.addField(F::privateData);
  c.addField(F::meters);  // the processor has no meters: a placeholder
  c.addProperty(P::manufacturerId, int32_t(AaxDescription::kManufacturerId));
  c.addProperty(P::productId, int32_t(product));
  c.addProperty(P::canBypass, 1);
  c.addProperty(P::inputStem, int32_t(AaxStems::of(in)));
  c.addProperty(P::outputStem, int32_t(AaxStems::of(out)));
  c.addProperty(P::nativeId, p.getAAXPluginIDForMainBusConfig(in, out, false));
  c.addProperty(P::audioSuiteId, p.getAAXPluginIDForMainBusConfig(in, out, true));
  c.addProperty(P::multiMono, 1);
  // Only a mono second input bus becomes a side-chain. Either branch fills one place, 7, so
  // nativeProcess stays at 8.
  if (layout.getChannelSet(true, 1) == juce::AudioChannelSet::mono()) {
    c.addField(F::sideChainIn);
    c.addProperty(P::sideChainInput, 1);
  } else {
    c.addField(F::privateData);  // no gap where the side-chain would be
  }
  // Bus 0 is the main output and not counted: 17 buses give 16, cut to 15, and no buses give -1,
  // raised to 0.
  const int aux = juce::jlimit(0, kMaxAuxOutputs, layout.outputBuses.size() - 1);
  for (int bus = 1; bus <= aux; ++bus) {
    const juce::AudioChannelSet set = layout.getChannelSet(false, bus);
    // A disabled bus ends the list; an enabled one with no stem format is only passed over.
    if (set.isDisabled()) break;
    const AaxStem s = AaxStems::of(set);
    if (s != AaxStem::none) c.addAuxOutputStem(s, p.getBus(false, bus)->getName().toRawUTF8());
  }
  c.addField(F::nativeProcess);
}

}  // namespace

// " EQ, DELAY" gives 0x1 | 0x10 = 0x11. Case matters; an unknown token adds nothing and a repeated
// one changes nothing.
uint32_t AaxDescription::categories(const juce::String& plugintype) {
  uint32_t bits = 0;
  for (const juce::String& t : juce::StringArray::fromTokens(plugintype.trim(), ",", "")) {
    const juce::String token = t.trim();
    for (const auto& c : kCategories)
      if (token == c.token) bits |= c.bit;
  }
  return bits;
}

bool AaxDescription::hostTakes(AaxStem stem, const AaxFeatureInfo* stems) {
  if (stems != nullptr && stems->byProperty()) {
    // Some hosts deny first-order ambisonics while taking second-order,
    // which implies it.
    const AaxStem asked = stem == AaxStem::ambi1 ? AaxStem::ambi2 : stem;
    bool yes = false;
    if (stems->supported(asked, yes)) return yes;
  }
  // Reached also when the host has no property for the format. 7.1 DTS, index 12, passes and
  // 7.0.2, index 13, does not; a side without buses has index -100 and passes.
  return AaxStems::index(stem) <= kLastPlainStem;
}

void AaxDescription::aaxdescr(AaxEffectDescriptor& d, const AaxFeatureInfo* stems, juce::String& name,
                              juce::String& vendor) {
  std::unique_ptr<ZUQ3AudioProcessor> p;
  {
    AsAax aax;
    p = std::make_unique<ZUQ3AudioProcessor>();
    aax.made();
  }
  const int ins = p->getBusCount(true), outs = p->getBusCount(false);

  name = WrapPath::basnm();
  vendor = "Brennor";
  uint32_t product = WrapIdentity::magic({});
  uint32_t bits = 0;
  // Every REDIRECTPARENTLEVEL counts here, the last deciding.
  if (const auto config = WrapIdentity::rdproper(true); config != nullptr && config->getTagName().equalsIgnoreCase("MASTER")) {
    product = WrapIdentity::magic(WrapIdentity::text(*config, "MAGIC"));
    if (WrapIdentity::child(*config, "VENDOR") != nullptr) vendor = WrapIdentity::text(*config, "VENDOR");
    bits = categories(WrapIdentity::text(*config, "PLUGINTYPE"));
  }

  d.addName(name.toRawUTF8());
  d.addName(name.toRawUTF8());
  d.addCategory(bits);
  d.addCategory(0);
  d.addProcPtr(AaxEffectDescriptor::Proc::gui);
  d.addProcPtr(AaxEffectDescriptor::Proc::processor);

  // A side without buses gets the single entry none, so the loops still run for the other side: no
  // inputs gives 1 x 18 pairs, both sides 18 x 18 = 324.
  const std::vector<AaxStem> inStems = ins > 0 ? std::vector<AaxStem>(AaxStems::all.begin(), AaxStems::all.end())
                                               : std::vector<AaxStem>{AaxStem::none};
  const std::vector<AaxStem> outStems = outs > 0 ? std::vector<AaxStem>(AaxStems::all.begin(), AaxStems::all.end())
                                                 : std::vector<AaxStem>{AaxStem::none};
  for (AaxStem i : inStems)
    for (AaxStem o : outStems) {
      if (!hostTakes(i, stems) || !hostTakes(o, stems)) continue;
      // A fresh copy for each pair: only the main buses change, and the others keep the
      // processor's own layout.
      juce::AudioProcessor::BusesLayout layout = p->getBusesLayout();
      if (ins > 0) layout.inputBuses.getReference(0) = AaxStems::set(i);
      if (outs > 0) layout.outputBuses.getReference(0) = AaxStems::set(o);
      if (!p->checkBusesLayoutSupported(layout)) continue;
      if (AaxComponentDescriptor* c = d.newComponentDescriptor()) {
        component(*c, layout, *p, product, name);
        d.addComponent(c);
      }
    }
  p.reset();
}

int32_t AaxDescription::GetEffectDescriptions(AaxCollection& c) {
  // Declared first so that it is destroyed last, after the other JUCE objects made here.
  const juce::ScopedJuceInitialiser_GUI gui;
  std::unique_ptr<AaxFeatureInfo> stems;
  if (AaxDescriptionHost* host = c.descriptionHost()) stems = host->featureInfo(kStemFeature);
  AaxEffectDescriptor* d = c.newDescriptor();
  if (d == nullptr) return kNullObject;
  juce::String name, vendor;
  // Fills name and vendor, which the calls below need, so it comes before them. stems may be null.
  aaxdescr(*d, stems.get(), name, vendor);
  c.addEffect(name.toRawUTF8(), d);
  c.setManufacturerName(vendor.toRawUTF8());
  c.addPackageName(name.toRawUTF8());
  c.addPackageName(name.toRawUTF8());
  c.setPackageVersion(kPackageVersion);
  return kSuccess;
}
