// The toolbar: layout, pictures, the A/B machine, clipboard, dialogs, the
// about box and the preset file actions; the subclass's about box.
#include "wrapper/ZuqToolbar.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/plugin/VstCodes.h"
#include "wrapper/WrapPath.h"
#include "wrapper/ZuqArt.h"
#include "wrapper/ZuqPreset.h"
#include "wrapper/ZuqToolbarWithPresetBrowser.h"

namespace {

// Builds the button strip, runs its clicks and shows the about box. The constructor picks a layout
// by editor width, loads the pictures and registers the toolbar as listener; a click then enters
// buttonClicked, which hands it to a virtual handler. The handlers share two state slots, a
// clipboard and the active-side flag; engstate reads the engine into a block and statein writes
// one back. The file dialogs return at once and later deliver their path to chosen.
constexpr const char* kPattern = "*.kavropreset";
constexpr const char* kVersion = "3.0.1";
constexpr const char* kBuild = "3";
constexpr float kCompactScale = 1.5f;
constexpr size_t kFolderBytes = 256;
constexpr size_t kVersionBytes = 32;

// Layout rows: engine editor width, x of buttons 0 to 6, picture set.
struct Row {
  int width;
  std::array<int, ZuqToolbar::kButtons> x;
  int set;
  bool compact;
};
// Positions are picture pixels, before the division by scale_: in the compact 531 row the last
// button at 666 lands at 666 / 1.5 = 444.
const Row kRows[] = {
    {354, {0, 74, 148, 222, 296, 370, 444}, 1, true},
    {531, {0, 111, 222, 333, 444, 555, 666}, 2, true},
    {708, {0, 148, 296, 444, 592, 740, 888}, 3, true},
    {985, {0, 74, 148, 222, 296, 370, 896}, 1, false},
    {1478, {0, 111, 222, 333, 444, 555, 1344}, 2, false},
    {1970, {0, 148, 296, 444, 592, 740, 1792}, 3, false},
};
// Any other width: the positions of 985, no pictures.
const Row kOther = {0, {0, 74, 148, 222, 296, 370, 896}, 0, false};

const Row& rowOf(int width) {
  for (const Row& r : kRows)
    if (r.width == width) return r;
  return kOther;
}

juce::Image picture(const juce::String& name) {
  const ZuqArt::Png p = ZuqArt::find(name.toRawUTF8());
  return p.data == nullptr ? juce::Image() : juce::ImageFileFormat::loadFrom(p.data, p.size);
}

// The build's date and time as JUCE's Time reads them.
juce::String builtOn() {
  const juce::StringArray date = juce::StringArray::fromTokens(__DATE__, " ", "");
  const juce::StringArray time = juce::StringArray::fromTokens(__TIME__, ":", "");
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // juce::Time counts months from 0, so the table index serves as it is: "Mar" gives 2. The bound
  // of 11 keeps the search inside the table.
  int month = 0;
  while (month < 11 && date[0] != months[month]) ++month;
  const juce::Time t(date[2].getIntValue(), month, date[1].getIntValue(), time[0].getIntValue(), time[1].getIntValue(),
                     time[2].getIntValue());
  return t.toString(true, true, true, false);
}

// inside: `file` lies in `folder`: no ".." step of the name climbs out.
bool inside(const juce::String& name, const juce::File& folder) {
  // A name like "a/../b" is refused for its ".." even where the result would lie in the folder. An
  // absolute name passes only if it points below the folder.
  const juce::File f = folder.getChildFile(name);
  return !juce::StringArray::fromTokens(name, "/", "").contains("..") && f.isAChildOf(folder);
}

}  // namespace

// scale_ is computed from compact_, so compact_ must stay declared before it in the class. The
// buttons must exist before bldui, which dereferences them.
ZuqToolbar::ZuqToolbar(int mode, int width, int type, juce::AudioPluginInstance* engine, int held, bool statebypass)
    : compact_(rowOf(width).compact ? 1 : 0),
      mode_(mode),
      width_(width),
      scale_(compact_ != 0 ? kCompactScale : 1.0f),
      type_(type),
      engine_(engine),
      held_(held),
      statebypass_(statebypass) {
  for (auto& b : buttons_) b = std::make_unique<ZuqToolbarImageButton>();
  bldui();
  // Comes last because the height is taken from the SAVE picture and the size change calls
  // resized, which needs the pictures and positions.
  setSize(width_, int(float(pics_[kSave].normal.getHeight()) / scale_));
}

ZuqToolbar::~ZuqToolbar() {
  if (aboutBox_ != nullptr) aboutBox_->exitModalState(0);
}

intptr_t ZuqToolbar::vendor(int32_t index, intptr_t value, void* ptr) const {
  if (engine_ == nullptr) return 0;
  return juce::VSTPluginFormat::dispatcher(engine_, vst::effVendorSpecific, index, value, ptr, 0.0f);
}

void ZuqToolbar::bldui() {
  // The engine may write any length: the answer goes into a zeroed buffer
  // whose last byte stays 0.
  static_assert(sizeof folder_ == kFolderBytes);
  std::memset(folder_, 0, sizeof folder_);
  // The result is ignored: with no answer the buffer stays zeroed, and presets() then reports no
  // folder.
  vendor(vst::vsPresetFolder, 0, folder_);
  folder_[kFolderBytes - 1] = '\0';

  const Row& row = rowOf(width_);
  for (int i = 0; i < kButtons; ++i) pos_[size_t(i)] = {row.x[size_t(i)], 0};
  if (row.set != 0) {
    const juce::String n(row.set);
    static const char* const names[] = {"load", "save", nullptr, nullptr, "copy", "paste", "options"};
    for (int i = 0; i < kButtons; ++i)
      if (names[i] != nullptr) {
        pics_[size_t(i)].normal = picture(juce::String(names[i]) + "_" + n + "_normal");
        pics_[size_t(i)].lit = picture(juce::String(names[i]) + "_" + n + "_lit");
      }
    abA_.normal = picture("ab_" + n + "_a");
    abB_.normal = picture("ab_" + n + "_b");
    atob_ = {picture("atob_" + n + "_normal"), picture("atob_" + n + "_lit")};
    btoa_ = {picture("btoa_" + n + "_normal"), picture("btoa_" + n + "_lit")};
    pics_[kAb].normal = abA_.normal;
    pics_[kCopyAb] = atob_;
  }
  logo_ = picture("logo");

  for (int i = 0; i < kButtons; ++i) {
    if (i != kAb && i != kCopyAb) setim(*buttons_[size_t(i)], pics_[size_t(i)].normal, pics_[size_t(i)].lit);
    buttons_[size_t(i)]->addListener(this);
  }
  picab();
  for (int i : {int(kLoad), int(kSave), int(kOptions)}) addAndMakeVisible(*buttons_[size_t(i)]);
  // Relies on the enum order: kAb to kPaste are the four buttons 2 to 5. In other modes they exist
  // but are not shown.
  if (mode_ == 1)
    for (int i = kAb; i <= kPaste; ++i) addAndMakeVisible(*buttons_[size_t(i)]);
}

// b must be an ImageButton, as the cast is unchecked. The button keeps its size and scales the
// picture to it; lit shows while pressed, with normal standing in when there is none. The alpha
// threshold of 0 makes transparent parts clickable too.
void ZuqToolbar::setim(juce::Button& b, const juce::Image& normal, const juce::Image& lit) {
  auto& ib = static_cast<juce::ImageButton&>(b);
  const juce::Image& down = lit.isValid() ? lit : normal;
  ib.setImages(false, true, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
               juce::Colours::transparentBlack, down, 1.0f, juce::Colours::transparentBlack, 0.0f);
}

void ZuqToolbar::picab() {
  setim(*buttons_[kAb], bActive_ ? abB_.normal : abA_.normal, {});
  const Pictures& p = bActive_ ? btoa_ : atob_;
  setim(*buttons_[kCopyAb], p.normal, p.lit);
}

// Position and size are both divided by scale_ and cut to whole pixels: 74 in the compact 354 row
// gives 49. A missing picture makes its button zero-sized.
void ZuqToolbar::resized() {
  for (int i = 0; i < kButtons; ++i) {
    // The A/B and copy buttons are sized by their A-side pictures.
    const juce::Image& p = i == kAb ? abA_.normal : i == kCopyAb ? atob_.normal : pics_[size_t(i)].normal;
    buttons_[size_t(i)]->setBounds(int(float(pos_[size_t(i)].first) / scale_), int(float(pos_[size_t(i)].second) / scale_),
                                   int(float(p.getWidth()) / scale_), int(float(p.getHeight()) / scale_));
  }
}

void ZuqToolbar::buttonClicked(juce::Button* b) {
  if (b == buttons_[kOptions].get()) {
    about({});
    return;
  }
  if (engine_ == nullptr) return;
  // The first click that needs the engine fills both slots with the current state, before its
  // handler runs. Otherwise the first A/B switch would load an empty slot B; this way it loads the
  // state just saved.
  if (firstUse_) {
    firstUse_ = false;
    engstate(slotB_);
    slotA_ = slotB_;
  }
  if (b == buttons_[kLoad].get()) ldprs();
  else if (b == buttons_[kSave].get()) svprs();
  else if (b == buttons_[kAb].get()) abswp(bActive_);
  else if (b == buttons_[kCopyAb].get()) abcpy(bActive_);
  else if (b == buttons_[kCopy].get()) absnp(bActive_);
  else if (b == buttons_[kPaste].get()) abrcl(bActive_);
}

void ZuqToolbar::engstate(juce::MemoryBlock& into) {
  into.reset();
  if (engine_ != nullptr) engine_->getStateInformation(into);
}

void ZuqToolbar::statein(const juce::MemoryBlock& block) {
  if (engine_ == nullptr) return;
  // The value is fetched before the load and sent back after it, so this order must hold. held_
  // keeps its earlier value if the request writes nothing.
  if (statebypass_) vendor(vst::vsStateBypassGet, 0, &held_);
  engine_->setStateInformation(block.getData(), int(block.getSize()));
  if (statebypass_) vendor(vst::vsStateBypassSet, held_, nullptr);
}

// The engine's state is saved before the other slot is loaded, or edits since the last switch
// would be lost. With A active: engine to slotA_, slotB_ to engine, b becomes true. From
// buttonClicked b is bActive_ itself, so it must flip before picab reads it.
void ZuqToolbar::abswp(bool& b) {
  juce::MemoryBlock& active = b ? slotB_ : slotA_;
  const juce::MemoryBlock& other = b ? slotA_ : slotB_;
  engstate(active);
  statein(other);
  b = !b;
  picab();
}

void ZuqToolbar::abcpy(bool& b) {
  juce::MemoryBlock& active = b ? slotB_ : slotA_;
  engstate(active);
  (b ? slotA_ : slotB_) = active;
}

void ZuqToolbar::absnp(bool& b) {
  engstate(clip_);
  (b ? slotB_ : slotA_) = clip_;
}

// The block goes into the active slot whichever side it was copied from, so COPY on A, a switch
// and PASTE on B carry A's state over.
void ZuqToolbar::abrcl(bool& b) {
  // An empty clipboard (nothing copied yet) would load nothing and empty
  // the active slot: nothing happens.
  if (clip_.isEmpty()) return;
  statein(clip_);
  (b ? slotB_ : slotA_) = clip_;
}

juce::File ZuqToolbar::presets() const {
  const juce::String text = juce::String::fromUTF8(folder_);
  return juce::File::isAbsolutePath(text) ? juce::File(text) : juce::File();
}

void ZuqToolbar::ldprs() {
  // launchAsync returns at once, so the chooser is kept in a member to outlive this call.
  chooser_ = std::make_unique<juce::FileChooser>("Select a preset to load...", presets(),
                                                 kPattern, true);
  // The toolbar may be deleted while the dialog is open; the callback then finds null. An empty
  // result, as after a cancel, is dropped.
  juce::WeakReference<ZuqToolbar> self(this);
  chooser_->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                        [self](const juce::FileChooser& c) {
                          if (auto* t = self.get(); t != nullptr && c.getResult() != juce::File()) t->chosen(c.getResult().getFullPathName(), false);
                        });
}

void ZuqToolbar::svprs() {
  chooser_ = std::make_unique<juce::FileChooser>("Save preset as...", presets(),
                                                 kPattern, true);
  juce::WeakReference<ZuqToolbar> self(this);
  chooser_->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::warnAboutOverwriting,
                        [self](const juce::FileChooser& c) {
                          if (auto* t = self.get(); t != nullptr && c.getResult() != juce::File()) t->chosen(c.getResult().getFullPathName(), true);
                        });
}

bool ZuqToolbar::chosen(const juce::String& path, bool save) {
  if (path.isEmpty()) return false;
  juce::File f;
  if (juce::File::isAbsolutePath(path)) {
    f = juce::File(path);
  } else {
    // A bare name is a name inside the preset folder, never a way out of it.
    const juce::File folder = presets();
    if (folder == juce::File()) return false;
    if (!inside(path, folder)) return false;
    f = folder.getChildFile(path);
  }
  return save ? wrprs(f) : rdprs(f);
}

bool ZuqToolbar::wrprs(const juce::File& target) {
  juce::MemoryBlock state;
  engstate(state);
  return ZuqPreset::store(target, ZuqPreset::text(state, target.getFileNameWithoutExtension(), WrapPath::basnm(), type_));
}

// Load and parse must both succeed before anything is changed; logo and state are then each
// applied only if present. The slots are not updated: the next switch or copy reads the loaded
// state from the engine.
bool ZuqToolbar::rdprs(const juce::File& file) {
  std::string text;
  juce::String why;
  if (ZuqPreset::load(file, text, why) != ZuqPreset::Load::ok) {
    juce::Logger::writeToLog(why);
    return false;
  }
  ZuqPreset::Read r = ZuqPreset::parse(text, WrapPath::basnm(), type_);
  if (!r.ok) return false;
  if (r.hasThumb) logo_ = ZuqPreset::picture(r);
  if (r.hasData) statein(r.data);
  return true;
}

void ZuqToolbar::about(const juce::String& extra) {
  aboutText_ = juce::String("ZUQ ") + kVersion + " build " + kBuild + ", built on " + builtOn() + extra;
  // Without a display (a headless host) there is nothing to show it on.
  if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr) return;
  aboutBox_ = std::make_unique<juce::AlertWindow>("Version info", aboutText_, juce::MessageBoxIconType::InfoIcon,
                                                  owner());
  aboutLogo_.setImages(false, true, true, logo_, 1.0f, juce::Colours::transparentBlack, logo_, 1.0f,
                       juce::Colours::transparentBlack, logo_, 1.0f, juce::Colours::transparentBlack, 0.0f);
  // Half size: a 400 by 100 logo shows at 200 by 50. It is set before the box takes the component
  // in, because the box's layout uses it.
  aboutLogo_.setSize(logo_.getWidth() / 2, logo_.getHeight() / 2);
  aboutBox_->addCustomComponent(&aboutLogo_);
  aboutBox_->addButton("Vuriror", 1);
  juce::WeakReference<ZuqToolbar> self(this);
  // The final false stops JUCE from deleting the box on dismissal: aboutBox_ owns it and the
  // callback frees it.
  aboutBox_->enterModalState(true, juce::ModalCallbackFunction::create([self](int) {
                               if (auto* t = self.get()) t->aboutBox_.reset();
                             }),
                             false);
}

ZuqToolbarWithPresetBrowser::ZuqToolbarWithPresetBrowser(juce::Component* editor, int mode, int width, int type,
                                                         juce::AudioPluginInstance* engine, int held, bool statebypass)
    : ZuqToolbar(mode, width, type, engine, held, statebypass), editor_(editor) {}

void ZuqToolbarWithPresetBrowser::ldprs() { ZuqToolbar::ldprs(); }

// The text must have digits at positions 0 and 2: "3.1" passes, "v3.1" and an empty answer do not.
juce::String ZuqToolbarWithPresetBrowser::vertext() const {
  char text[kVersionBytes] = {};
  vendor(vst::vsVersionText, 0, text);
  text[kVersionBytes - 1] = '\0';
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(text[0]) || !digit(text[2])) return "not available";
  return juce::String::fromUTF8(text);
}

void ZuqToolbarWithPresetBrowser::about(const juce::String&) {
  ZuqToolbar::about("\n\nKAVRO engine version: " + vertext() + "\n\n\n");
}
