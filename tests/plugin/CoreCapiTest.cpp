// The handle's typed calls outside the special codes: each type reaches the
// engine's call of its own type with the code, the index record {index,
// sub} and the value, and answers what the instance answers; without an
// engine they answer zero, false or the empty text and reach nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/plugin/CoreCapi.h"
#include "tests/plugin/EngFixture.h"

namespace {

constexpr int32_t kCode = 123;  // a setting no layer of the engine object keeps itself

TEST(CoreCapi, TypedSetsReachTheEngineCallOfTheirType) {
  struct Case {
    const char* label;
    std::function<void(CoreCapi&)> call;
    const char* sw;
    double value;
    std::string text;
  };
  const Case cases[] = {
      {"bool", [](CoreCapi& h) { h.setbb(true, kCode, 4, 2); }, "setbb", 1, ""},
      {"int", [](CoreCapi& h) { h.setbi(-77, kCode, 4, 2); }, "setbi", -77, ""},
      {"double", [](CoreCapi& h) { h.setbd(0.625, kCode, 4, 2); }, "setbd", 0.625, ""},
      {"32-bit", [](CoreCapi& h) { h.setbl(90000, kCode, 4, 2); }, "setbl", 90000, ""},
      {"16-bit", [](CoreCapi& h) { h.setbh(-12, kCode, 4, 2); }, "setbh", -12, ""},
      {"text", [](CoreCapi& h) { h.setbs("words", kCode, 4, 2); }, "setbs", 0, "words"},
      {"null text", [](CoreCapi& h) { h.setbs(nullptr, kCode, 4, 2); }, "setbs", 0, ""},
      {"command", [](CoreCapi& h) { h.setbv(kCode, 4, 2); }, "setbv", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngRig eng(makeFakes(1));
    CoreCapi h;
    h.engine = CoreHndl<CoreEngn>(eng.eng.release());
    c.call(h);
    std::vector<InstanceFake::Call> got;
    for (const auto& k : eng.fakes[0]->calls())
      if (k.code == kCode) got.push_back(k);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sw, c.sw);
    EXPECT_EQ(got[0].code, kCode);
    EXPECT_EQ(got[0].value, c.value);
    EXPECT_EQ(got[0].text, c.text);
    ASSERT_TRUE(got[0].indexed);
    EXPECT_EQ(got[0].ix.index, 4);
    EXPECT_EQ(got[0].ix.sub, 2);

    CoreCapi none;  // no engine: nothing reached, nothing thrown
    c.call(none);
  }
}

TEST(CoreCapi, TypedGetsAnswerWhatTheInstanceAnswers) {
  EngRig eng(makeFakes(1));
  InstanceFake& f = *eng.fakes[0];
  f.bln[kCode] = true;
  f.ints[kCode] = -5;
  f.dbl[kCode] = 2.5;
  f.i32[kCode] = 70000;
  f.i16[kCode] = -300;
  f.txt[kCode] = "answer";
  CoreCapi h;
  h.engine = CoreHndl<CoreEngn>(eng.eng.release());
  CoreCapi none;
  struct Case {
    const char* label;
    std::function<double(CoreCapi&)> call;
    double value;
  };
  const Case cases[] = {
      {"bool", [](CoreCapi& c) { return c.getbb(kCode, 4, 2) ? 1.0 : 0.0; }, 1.0},
      {"int", [](CoreCapi& c) { return double(c.getbi(kCode, 4, 2)); }, -5.0},
      {"double", [](CoreCapi& c) { return c.getbd(kCode, 4, 2); }, 2.5},
      {"32-bit", [](CoreCapi& c) { return double(c.getbl(kCode, 4, 2)); }, 70000.0},
      {"16-bit", [](CoreCapi& c) { return double(c.getbh(kCode, 4, 2)); }, -300.0},
      {"text length", [](CoreCapi& c) { return double(c.getbs(kCode, 4, 2).size()); }, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.call(h), c.value);
    EXPECT_EQ(c.call(none), 0.0) << "no engine";
    const auto got = f.calls();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().code, kCode);
    EXPECT_EQ(got.back().ix.index, 4);
    EXPECT_EQ(got.back().ix.sub, 2);
  }
  EXPECT_STREQ(h.getbs(kCode, 4, 2).text(), "answer");
}

}  // namespace
