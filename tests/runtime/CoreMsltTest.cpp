// The modulation-source slot and the named records: named entries and
// processor definitions.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreNent.h"
#include "engine/runtime/CoreStrg.h"

namespace {

// The alternative name is shown unless it is empty or "0"; a single space still counts as usable,
// so IN1 is shown as a blank. Choosing the shown name leaves the name field as it was given.
TEST(CoreMsltTest, DisplayNamePrefersAUsableAlternativeName) {
  struct Case {
    const char* name;
    const char* alt;
    const char* shown;
  };
  const Case cases[] = {
      {"RATELFO1", "RTELFO1", "RTELFO1"},
      {"LFO1", "", "LFO1"},
      {"ENV2", "0", "ENV2"},
      {"IN1", " ", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHndl<CoreMslt> s(new CoreMslt(CoreStrg(c.name), CoreStrg(c.alt)));
    EXPECT_STREQ(s->dname().text(), c.shown) << c.name << "/" << c.alt;
    EXPECT_STREQ(s->name.text(), c.name);
    EXPECT_EQ(s->value.load(), 0.0) << "a new slot's value is 0";
  }
}

// A string argument in the Unbuilt state must still give the slot readable fields of size 0. With
// both names empty, dname() has nothing to choose from and gives an empty text.
TEST(CoreMsltTest, UnconstructedNamesLeaveTheFieldsEmpty) {
  CoreMslt s{CoreStrg(CoreStrg::Unbuilt{}), CoreStrg(CoreStrg::Unbuilt{})};
  EXPECT_STREQ(s.name.text(), "");
  EXPECT_STREQ(s.altname.text(), "");
  EXPECT_EQ(s.name.size(), 0);
  EXPECT_STREQ(s.dname().text(), "");
}

TEST(CoreMsltTest, HandlesShareOneSlotUntilTheLastRelease) {
  CoreHndl<CoreMslt> a(new CoreMslt(CoreStrg("LFO1"), CoreStrg("")));
  {
    // Copying the handle raises the count to 2 without copying the slot, which is why the store
    // through one handle is read through the other. The end of this scope drops the count to 1,
    // and the slot must still be readable afterwards.
    CoreHndl<CoreMslt> reader = a;
    a->value.store(0.25);
    EXPECT_EQ(reader->value.load(), 0.25) << "writer and reader see one slot";
    EXPECT_EQ(a.count(), 2);
  }
  EXPECT_EQ(a.count(), 1);
  EXPECT_STREQ(a->name.text(), "LFO1");
}

double twice(double x) { return 2 * x; }

TEST(CoreNentTest, KeepsNamesAndValue) {
  // The entry holds the function as a plain number, made by fnval. That number carries no
  // signature, so the caller of fn<> has to repeat the exact type of twice.
  CoreHndl<CoreNent> e(new CoreNent(CoreStrg("swap"), CoreStrg("swap"), CoreNent::fnval(&twice)));
  EXPECT_STREQ(e->name.text(), "swap");
  EXPECT_STREQ(e->sname.text(), "swap");
  EXPECT_EQ(e->fn<double(double)>()(3.0), 6.0);

  CoreNent bad{CoreStrg(CoreStrg::Unbuilt{}), CoreStrg("0"), 1234};
  EXPECT_STREQ(bad.name.text(), "") << "an invalid name argument leaves the name empty";
  EXPECT_STREQ(bad.sname.text(), "0");
  EXPECT_EQ(bad.value, 1234u) << "and the value is still held";
}

// The two init callbacks differ in their results, -1 and 64, so calling init through a definition
// shows which one it holds.
int32_t initFails(void*) { return -1; }
int32_t initOk(void*) { return 64; }
void noRelease(void*, const CoreMdef*) {}
void noUpdate(void*, const CoreMdef*, double, int32_t) {}
bool noMeter(void*, const CoreMdef*) { return false; }
// Here the state is a pointer to one gain and the channels are one flat array of doubles, so the
// caller must pass at least frames values.
void scale(void* state, void* channels, int32_t frames, const CoreMdef*) {
  double* x = static_cast<double*>(channels);
  for (int32_t i = 0; i < frames; ++i) x[i] *= *static_cast<double*>(state);
}
void preupd(void*, uint8_t, const CoreMdef*, int32_t) {}
void* getobj(void* state) { return state; }

TEST(CoreMdefTest, FillsEveryCallbackInOrder) {
  CoreHndl<CoreMdef> d(new CoreMdef(CoreStrg("limiter"), CoreStrg("lim"), &initOk, &noRelease, &noUpdate,
                                    &noMeter, &scale, 1, &preupd, &getobj));
  EXPECT_STREQ(d->name.text(), "limiter");
  EXPECT_STREQ(d->aname.text(), "lim");
  EXPECT_EQ(d->hasext, 1);
  EXPECT_EQ(d->init, &initOk);
  EXPECT_EQ(d->release, &noRelease);
  EXPECT_EQ(d->update, &noUpdate);
  EXPECT_EQ(d->meter, &noMeter);
  EXPECT_EQ(d->process, &scale);
  EXPECT_EQ(d->preupd, &preupd);
  EXPECT_EQ(d->getobj, &getobj);
  // Runs the processor through the stored pointer: a gain of 0.5 turns {2, 4, 6} into {1, 2, 3},
  // so the last value is 3.
  double gain = 0.5;
  double x[3] = {2, 4, 6};
  d->process(&gain, x, 3, d.get());
  EXPECT_EQ(x[2], 3.0);
  EXPECT_EQ(d->init(nullptr), 64);

  // Built-in definitions carry no extensions; two of one name coexist.
  CoreMdef a{CoreStrg("clip"), CoreStrg("clip"), &initFails, &noRelease, &noUpdate, &noMeter, &scale};
  // Only the names match: this definition has another init and an Unbuilt second name, which must
  // end up as an empty aname.
  CoreMdef b{CoreStrg("clip"), CoreStrg(CoreStrg::Unbuilt{}), &initOk, &noRelease, &noUpdate, &noMeter, &scale};
  EXPECT_EQ(a.hasext, 0);
  EXPECT_EQ(a.preupd, nullptr);
  EXPECT_EQ(a.getobj, nullptr);
  EXPECT_LT(a.init(nullptr), 0);
  EXPECT_FALSE(a.meter(nullptr, &a));
  EXPECT_STREQ(b.aname.text(), "");
  EXPECT_TRUE(a.name == b.name);
}

}  // namespace
