// The plug-in host's steps: re-instantiation from its definition (command
// 352), the capture of all instances into its inception (351), the two
// document steps behind them, and a definition outside the preset folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugin/StateRig.h"

namespace {

const std::string kOwn = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>";
const std::string kOther = "<SETUP><SELECTEDPROGRAM>2</SELECTEDPROGRAM></SETUP>";
const std::string kHostPlain = "<SETUP><KAVROPLUGIN><NAME>Duo</NAME></KAVROPLUGIN></SETUP>";

// The inception of a set of three and the host: what each new instance gets.
const std::string kInception =
    "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><MULTI>4</MULTI><SETUP2><SETUP><A>two</A></SETUP></SETUP2>"
    "<SETUP3><SETUP><A>three</A></SETUP></SETUP3><SETUP4><SETUP><KAVROPLUGIN><NAME>Duo</NAME></KAVROPLUGIN>"
    "</SETUP></SETUP4><KAVROPLUGIN>4</KAVROPLUGIN><META2>Set</META2></SETUP>";

bool gotBool(const InstanceFake& f, int32_t code, bool value) {
  for (const auto& c : sets(f, "setbb", code))
    if ((c.value != 0) == value) return true;
  return false;
}

}  // namespace

TEST(CoreEngsInst, HostDefinitionBuildsTheSet) {
  for (int16_t mode : {int16_t{0}, int16_t{2}}) {
    SCOPED_TRACE(mode == 0 ? "broadcast" : "serial");
    StateRig rig(keepFakes({kOwn, hostWith(kInception)}), true, mode);
    auto host = rig.fakes[1];
    rig.eng->setbv(352, nullptr, -1);
    ASSERT_EQ(rig.eng->count(), 4);
    ASSERT_EQ(rig.made.size(), 3u);
    EXPECT_EQ(rig.checked, "/presets/Sets/Duo.xml");
    // The definition's folder and file, the host's rate, numbers 1 to 3,
    // one shared file-system manager and the engine's bus.
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("new instance " + std::to_string(k + 1));
      const EngInit::EngDef& d = rig.defs[k];
      EXPECT_STREQ(d.dir.text(), "/presets/Sets/");
      EXPECT_STREQ(d.file.text(), "Duo.xml");
      EXPECT_EQ(d.rate, 48000);
      EXPECT_EQ(d.number, static_cast<int32_t>(k) + 1);
      EXPECT_TRUE(d.fsys.valid());
      EXPECT_EQ(d.fsys.get(), rig.defs[0].fsys.get());
      EXPECT_EQ(d.bus.get(), rig.eng->bus().get());
      EXPECT_EQ(rig.eng->inst(static_cast<int32_t>(k)), rig.made[k].get());
      EXPECT_EQ(lastnumber(*rig.made[k]), static_cast<int16_t>(k + 1));
      EXPECT_TRUE(gotBool(*rig.made[k], 304, true));
      EXPECT_TRUE(gotBool(*rig.made[k], 144, true));
    }
    // The host keeps its identity, last, numbered 4.
    EXPECT_EQ(rig.eng->inst(3), host.get());
    EXPECT_EQ(lastnumber(*host), 4);
    EXPECT_TRUE(gotBool(*host, 309, false));
    EXPECT_EQ(rig.made[0]->count("setbh", 48), 1u);
    // Names of the further instances: the first one's name, the number, its
    // extension in upper case.
    std::vector<std::string> names;
    for (std::size_t k = 1; k < 3; ++k)
      for (const auto& c : sets(*rig.made[k], "setbs", 18)) names.push_back(c.text);
    EXPECT_EQ(names, (std::vector<std::string>{"Duo2.XML", "Duo3.XML"}));
    // The inception restored the new instances and the META texts.
    const auto first = setcks(*rig.made[0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(norm(first.back()), norm(kInception));
    EXPECT_EQ(setcks(*rig.made[1]).back(), "<SETUP><A> two </A></SETUP>");
    EXPECT_EQ(setcks(*rig.made[2]).back(), "<SETUP><A> three </A></SETUP>");
    EXPECT_STREQ(rig.eng->meta(2).text(), "Set");
  }
}

TEST(CoreEngsInst, WhatStopsOrLimitsTheRebuild) {
  struct Case {
    const char* label;
    std::vector<std::string> states;
    bool host;
    bool accept;
    bool check;       // the rig's check (else the library's, which a scripted host never passes)
    int32_t count;    // instances after 352
    std::size_t made; // definition instances built
  };
  const std::vector<Case> cases = {
      {"two instances without a host keep the former last", {kOwn, kOther}, false, true, true, 1, 0},
      {"one instance without a host changes nothing", {kOwn}, false, true, true, 1, 0},
      {"a definition outside the preset folders is refused", {kOwn, kHostPlain}, true, false, true, 2, 0},
      {"without a check of its own the host's library decides", {kOwn, kHostPlain}, true, true, false, 2, 0},
      {"a host without inception is rebuilt, nothing restored", {kOwn, kHostPlain}, true, true, true, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StateRig rig(keepFakes(c.states), c.host, 0, c.check);
    rig.accept = c.accept;
    auto lastOne = rig.fakes.back();
    rig.eng->setbv(352, nullptr, -1);
    EXPECT_EQ(rig.eng->count(), c.count);
    EXPECT_EQ(rig.made.size(), c.made);
    EXPECT_EQ(rig.eng->inst(rig.eng->last()), lastOne.get());
    // The display link does not ask again.
    if (c.states.size() > 1) {
      EXPECT_TRUE(gotBool(*lastOne, 309, false));
    }
    if (c.made == 0 && c.host) {
      EXPECT_EQ(lastnumber(*lastOne), 2);  // numbered as before
    }
    for (auto& m : rig.made) EXPECT_TRUE(setcks(*m).empty());
  }
}

TEST(CoreEngsInst, FailedBuildKeepsTheOldInstances) {
  auto fakes = keepFakes({kOwn, hostWith(kInception)});
  for (auto& f : fakes) nullSlots(*f);
  InstanceFake& host = *fakes[1];
  host.bln[307] = true;
  host.txt[308] = "/presets/Sets/Duo.xml";
  host.i16[278] = 2;  // what it was numbered
  EngInit init;
  init.make = [fakes](int32_t n) { return std::shared_ptr<InstanceApi>(fakes[static_cast<std::size_t>(n - 1)]); };
  init.defok = [](InstanceApi&, const CoreStrg&) { return true; };
  // The third instance of the definition cannot be made.
  int built = 0;
  init.makedef = [&built](const EngInit::EngDef&) -> std::shared_ptr<InstanceApi> {
    if (++built == 3) throw std::runtime_error("no third instance");
    auto k = std::make_shared<KeepFake>();
    nullSlots(*k);
    k->i16[265] = 3;
    return k;
  };
  CoreEngn eng(std::move(init));
  eng.addin();
  EXPECT_THROW(eng.setbv(352, nullptr, -1), std::runtime_error);
  EXPECT_EQ(eng.count(), 2);
  EXPECT_EQ(eng.inst(0), fakes[0].get());
  EXPECT_EQ(eng.inst(1), fakes[1].get());
  // The host's number was -2 while the set was built, and is 2 again.
  std::vector<int16_t> numbers;
  for (const auto& c : sets(host, "setbh", 278)) numbers.push_back(static_cast<int16_t>(c.value));
  EXPECT_EQ(numbers, (std::vector<int16_t>{2, -2, 2}));
  // Every slot of the engine lock is free again.
  EXPECT_EQ(eng.lock().freeSlots(), eng.lock().slots());
  EXPECT_FALSE(eng.lock().writerActive());
}

TEST(CoreEngsInst, CaptureThenSaveAndRestoreCarriesTheSet) {
  StateRig from(keepFakes({kOwn, kOther, kHostPlain}), true);
  CoreCidx m1{1, -1};
  from.eng->setbs(430, CoreStrg("Set"), &m1, -1);
  from.eng->setbv(351, nullptr, -1);
  auto* host = static_cast<KeepFake*>(from.fakes[2].get());
  // The host now holds the whole set as its inception.
  CoreXml_ held;
  held.parse(CoreStrg(host->state().c_str()));
  const CoreStrg path[] = {CoreStrg("SETUP"), CoreStrg("KAVROPLUGIN"), CoreStrg("KAVROINCEPTION"), CoreStrg("SETUP")};
  CoreXmln* inc = held.root()->path(path, 4, false, false);
  ASSERT_NE(inc, nullptr) << host->state();
  EXPECT_EQ(inc->getin(CoreStrg("MULTI")), 3);
  EXPECT_EQ(inc->getin(CoreStrg("KAVROPLUGIN")), 3);
  EXPECT_STREQ(inc->getst(CoreStrg("META2")).text(), "Set");
  const std::string saved = from.state();

  // Restored into an engine holding only a plug-in host.
  StateRig to(keepFakes({""}), true);
  to.defcount = 2;
  to.restore(saved);
  ASSERT_EQ(to.eng->count(), 3);
  ASSERT_EQ(to.made.size(), 2u);
  EXPECT_EQ(to.eng->inst(2), to.fakes[0].get());
  // Each new instance holds the state its counterpart had.
  CoreXml_ first;
  first.parse(CoreStrg(to.made[0]->state().c_str()));
  EXPECT_EQ(first.root()->findc(CoreStrg("SETUP"))->getin(CoreStrg("SELECTEDPROGRAM")), 1);
  EXPECT_EQ(to.made[1]->state(), norm(kOther));
  EXPECT_STREQ(to.eng->meta(2).text(), "Set");
}

TEST(CoreEngsInst, CaptureOnOneInstanceDoesNothing) {
  StateRig rig(keepFakes({kHostPlain}), true);
  rig.eng->setbv(351, nullptr, -1);
  EXPECT_EQ(rig.fakes[0]->count("getck"), 0u);
  EXPECT_EQ(rig.fakes[0]->count("setbs", 353), 0u);
}

TEST(CoreEngsInst, InceptionDocumentSteps) {
  struct Case {
    const char* label;
    std::string doc;
    bool taken;      // inctake found an inception
    bool moved;      // incmove built the host's state
    int32_t n;
    std::string host;  // the host's new state (incmove)
  };
  const std::string setup2 = "<SETUP2><SETUP><KAVROPLUGIN><NAME>H</NAME>";
  const std::vector<Case> cases = {
      {"host with an old inception",
       "<SETUP><MULTI>2</MULTI>" + setup2 + "<KAVROINCEPTION><SETUP>old</SETUP></KAVROINCEPTION></KAVROPLUGIN>"
       "</SETUP></SETUP2><KAVROPLUGIN>2</KAVROPLUGIN></SETUP>",
       true, true, 2,
       "<SETUP><KAVROPLUGIN><NAME> H </NAME><KAVROINCEPTION><SETUP><MULTI> 2 </MULTI><SETUP2><SETUP><KAVROPLUGIN>"
       "<NAME> H </NAME></KAVROPLUGIN></SETUP></SETUP2><KAVROPLUGIN> 2 </KAVROPLUGIN></SETUP></KAVROINCEPTION>"
       "</KAVROPLUGIN></SETUP>"},
      {"host without inception",
       "<SETUP><MULTI>2</MULTI>" + setup2 + "</KAVROPLUGIN></SETUP></SETUP2><KAVROPLUGIN>2</KAVROPLUGIN></SETUP>",
       false, true, 2,
       "<SETUP><KAVROPLUGIN><NAME> H </NAME><KAVROINCEPTION><SETUP><MULTI> 2 </MULTI><SETUP2><SETUP><KAVROPLUGIN>"
       "<NAME> H </NAME></KAVROPLUGIN></SETUP></SETUP2><KAVROPLUGIN> 2 </KAVROPLUGIN></SETUP></KAVROINCEPTION>"
       "</KAVROPLUGIN></SETUP>"},
      {"no KAVROPLUGIN key", "<SETUP><MULTI>2</MULTI><SETUP2><SETUP/></SETUP2></SETUP>", false, false, -1, "0"},
      {"the named instance is no host", "<SETUP><MULTI>2</MULTI><SETUP2><SETUP><A>1</A></SETUP></SETUP2>"
       "<KAVROPLUGIN>2</KAVROPLUGIN></SETUP>", false, false, -1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoreXml_ a;
    a.parse(CoreStrg(c.doc.c_str()));
    int32_t n = 0;
    EXPECT_EQ(CoreEngs::inctake(a, n), c.taken);
    if (c.taken) {
      EXPECT_EQ(std::string(a.totxt(false, false).text()).find("KAVROINCEPTION"), std::string::npos);
    }
    CoreXml_ b, fresh;
    b.parse(CoreStrg(c.doc.c_str()));
    EXPECT_EQ(CoreEngs::incmove(b, fresh, n), c.moved);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(std::string(fresh.totxt(false, false).text()), c.host);
  }
}
