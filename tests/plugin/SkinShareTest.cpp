// The skin models of one process that read equal inputs (the merged
// document tree, the ALT flag) hold one layout; any difference in them gives
// a layout of its own, each what the model would have read alone. The
// bitmap registry stays each model's own, and the last model let go frees
// the layout.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/documents/CorePtcl.h"
#include "engine/runtime/CoreLock.h"
#include "engine/skin/CoreSkin.h"
#include "engine/skin/CoreSklc.h"
#include "tests/plugin/SkinDump.h"
#include "tests/support/TempDir.h"

namespace {

// A skin with a set-up item whose LED is named ALT, a knob and a meter.
const char* const kShareRom =
    "<SKIN><SETUP><ITEM1><SEQUENCE>1</SEQUENCE><LED>lamp_alt.png</LED></ITEM1></SETUP>"
    "<SLIDERS><MIX1><SLIDER>knob.png</SLIDER><QUANTIZED>5</QUANTIZED></MIX1></SLIDERS>"
    "<METERS><METER1><LED1><LEDDB>-6</LEDDB><LED>led.png</LED></LED1></METER1></METERS></SKIN>";

// shareArgs: the arguments of a model of the skin in `folder` of `t`.
SkinArgs shareArgs(const TempDir& t, const std::string& folder) {
  SkinArgs a;
  a.path = CoreStrg((t / folder).c_str());
  return a;
}

// alone: the records a model of these arguments reads when it shares
// nothing.
std::string alone(SkinArgs a) {
  a.unshared = 1;
  CoreSkin s(std::move(a));
  return skindump(s);
}

TEST(CoreSkinShare, EqualInputsShareOneLayoutAndAnyDifferenceReadsItsOwn) {
  TempDir t;
  t.put("skin/ROM.XML", kShareRom);
  t.put("copy/ROM.XML", kShareRom);
  t.put("other/ROM.XML", std::string(kShareRom).replace(std::string(kShareRom).find("-6"), 2, "-9"));
  t.put("extra/ROM.XML", "<SKIN><GLOBAL><COLORTEXT>7</COLORTEXT></GLOBAL></SKIN>");
  const int32_t before = CoreSklc::live();
  CoreSkin first(shareArgs(t, "skin"));
  EXPECT_EQ(CoreSklc::live(), before + 1);
  struct Case {
    const char* label;
    std::function<void(SkinArgs&)> change;
    bool shared;
  };
  const Case cases[] = {
      {"the same skin", [](SkinArgs&) {}, true},
      {"the same document in another folder", [&t](SkinArgs& a) { a.path = CoreStrg((t / "copy").c_str()); }, true},
      {"the ALT flag", [](SkinArgs& a) { a.flag1 = 1; }, false},
      {"another skin", [&t](SkinArgs& a) { a.path = CoreStrg((t / "other").c_str()); }, false},
      {"a SKIN patch merged over the document",
       [](SkinArgs& a) {
         a.patches = CoreHndl<CorePtcl>(new CorePtcl());
         a.patches->load(CoreStrg("<SKIN><SLIDERS><MIX1><QUANTIZED>7</QUANTIZED></MIX1></SLIDERS></SKIN>"), CoreStrg("SKIN"));
       },
       false},
      {"an extra folder merged", [&t](SkinArgs& a) { a.names.push_back(CoreStrg((t / "extra").c_str())); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SkinArgs a = shareArgs(t, "skin");
    c.change(a);
    CoreSkin second(a);
    EXPECT_EQ(second.layout().get() == first.layout().get(), c.shared);
    EXPECT_EQ(CoreSklc::live(), before + (c.shared ? 1 : 2));
    EXPECT_TRUE(skindump(second) == alone(a)) << "the layout held is the one its inputs give";
  }
  EXPECT_TRUE(skindump(first) == alone(shareArgs(t, "skin")));
  // The ALT flag's layout is the one that raises the ALT lamp.
  SkinArgs alt = shareArgs(t, "skin");
  alt.flag1 = 1;
  CoreSkin raised(std::move(alt));
  EXPECT_EQ(first.layout()->items.at(0)->leds.at(0)->priority, 0);
  EXPECT_EQ(raised.layout()->items.at(0)->leds.at(0)->priority, 1);
  EXPECT_EQ(*first.layout()->sliders.at(0)->quantize.at(0), 5);
}

// Two models share a layout; an image applied to one, a bitmap marked or
// taken in one, never shows in the other's registry.
TEST(CoreSkinShare, ARegistryChangeStaysWithItsModel) {
  TempDir t;
  t.put("skin/ROM.XML", kShareRom);
  CoreSkin a(shareArgs(t, "skin"));
  CoreSkin b(shareArgs(t, "skin"));
  ASSERT_EQ(a.layout().get(), b.layout().get());
  CoreSkrg& ra = *a.registry();
  CoreSkrg& rb = *b.registry();
  ASSERT_NE(&ra, &rb);
  // Both registries were filled by their model's read (the set-up lamp).
  EXPECT_EQ(ra.bmcount(), 1);
  EXPECT_EQ(rb.bmcount(), 1);
  const uint8_t bytes[] = {1, 2, 3};
  auto take = [](CoreSkrg& r) {
    std::vector<CoreHndl<CoreSkbe>> out;
    CoreLock g(r.reglock());
    r.takbm(out);
    return out.size();
  };
  // An image applied to A: the lamp's bytes, and a name the skin never gave.
  EXPECT_FALSE(ra.addbm(CoreStrg("lamp_alt.png"), 1, true, 3, bytes, CoreStrg("program")));
  EXPECT_TRUE(ra.addbm(CoreStrg("new.png"), 1, true, 3, bytes, CoreStrg("program")));
  EXPECT_TRUE(ra.bmchg());
  EXPECT_FALSE(rb.bmchg());
  EXPECT_FALSE(rb.bmfind(CoreStrg("lamp_alt.png"))->data.valid());
  EXPECT_FALSE(rb.bmfind(CoreStrg("new.png")).valid());
  EXPECT_EQ(rb.bmcount(), 1);
  EXPECT_EQ(take(rb), 0u);
  EXPECT_EQ(take(ra), 1u);
  // Marked in both, taken in A: B's mark stays for its own take.
  rb.addbm(CoreStrg("lamp_alt.png"), 1, true, 3, bytes, CoreStrg("program"));
  ra.addbm(CoreStrg("lamp_alt.png"), 1, true, 3, bytes, CoreStrg("program"));
  EXPECT_EQ(take(ra), 1u);
  EXPECT_FALSE(ra.bmchg());
  EXPECT_TRUE(rb.bmchg());
  EXPECT_EQ(take(rb), 1u);
}

// The cache holds its layouts weakly: the last model let go frees the
// layout and its entry, and the next model reads the skin again.
TEST(CoreSkinShare, TheLastModelLetGoFreesTheLayout) {
  TempDir t;
  t.put("skin/ROM.XML", kShareRom);
  const int32_t before = CoreSklc::live();
  auto a = std::make_unique<CoreSkin>(shareArgs(t, "skin"));
  auto b = std::make_unique<CoreSkin>(shareArgs(t, "skin"));
  const std::weak_ptr<const CoreSkly> held = a->layout();
  EXPECT_EQ(CoreSklc::live(), before + 1);
  a.reset();
  EXPECT_FALSE(held.expired());
  EXPECT_EQ(CoreSklc::live(), before + 1);
  b.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(CoreSklc::live(), before);
  CoreSkin again(shareArgs(t, "skin"));
  EXPECT_EQ(CoreSklc::live(), before + 1);
  EXPECT_EQ(again.layout().use_count(), 1) << "a layout of its own read, not a freed one";
  EXPECT_TRUE(skindump(again) == alone(shareArgs(t, "skin")));
}

}  // namespace
