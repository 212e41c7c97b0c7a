// The plug-in context over scripted instances: where its names come from,
// the engine it makes or shares, the instances of a multi-instance set-up,
// the remote link, what it hands from the skin to the engine, and the order
// in which it lets go.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/platform/ModulePath.h"
#include "engine/plugin/CorePctx.h"
#include "engine/platform/Clock.h"
#include "engine/platform/Socket.h"
#include "engine/remote/RemoteCmds.h"
#include "tests/plugin/PctxRig.h"
#include "tests/plugin/ServerRig.h"
#include "tests/support/TempDir.h"

namespace {

TEST(CorePctxNames, ComeFromTheArgumentsTheHandleOrTheLibrarysOwnPath) {
  // The library is linked into this program, so its own path is the program's.
  const std::filesystem::path self(plat::modulePath(nullptr));
  const std::string selfBase = self.stem().string();
  const std::string selfDir = self.parent_path().string() + "/";

  struct Case {
    const char* label;
    const char* a;
    const char* b;
    bool handle;
    const char* hfolder;
    int32_t hrate;
    std::string first, second;
    int32_t rate;
  } cases[] = {
      {"names given", "/cfg/", "Duo", false, "", 0, "Duo", "/cfg/", 48000},
      {"none given, no handle", "0", "ignored", false, "", 0, selfBase, selfDir, 48000},
      {"handle without folder", "0", "x", true, "0", 96000, selfBase, selfDir, 48000},
      {"handle folder and rate", "0", "x", true, "/h/", 96000, "HBase", "/h/", 96000},
      {"handle rate 0 keeps the open rate", "0", "x", true, "/h/", 0, "HBase", "/h/", 48000},
      {"given names win over the handle", "/cfg/", "Duo", true, "/h/", 96000, "Duo", "/cfg/", 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig rig;
    CoreCapi h;
    h.folder = CoreStrg(c.hfolder);
    h.base = CoreStrg("HBase");
    h.rate = c.hrate;
    CoreHndl<CorePctx> ctx = rig.context(CoreStrg(c.a), 48000, CoreStrg(c.b), c.handle ? &h : nullptr);
    EXPECT_STREQ(ctx->first().text(), c.first.c_str());
    EXPECT_STREQ(ctx->second().text(), c.second.c_str());
    EXPECT_EQ(ctx->rate(), c.rate);
    // The engine is made from the same names and rate.
    EXPECT_STREQ(rig.engargs.name.text(), c.first.c_str());
    EXPECT_STREQ(rig.engargs.folder.text(), c.second.c_str());
    EXPECT_EQ(rig.engargs.rate, c.rate);
  }
}

TEST(CorePctxInstances, SetupCountAddsNumberedConfigurations) {
  struct Case {
    const char* label;
    int16_t setups;
    std::vector<std::string> files;  // text 18 given to instances 2, 3, ...
  } cases[] = {
      {"three", 3, {"Duo2.XML", "Duo3.XML"}},
      {"two", 2, {"Duo2.XML"}},
      {"one", 1, {}},
      {"zero", 0, {}},
      {"negative", -4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig rig;
    rig.fakes[0]->i16[265] = c.setups;
    for (int i = 1; i < 3; ++i) rig.addfake()->txt[18] = "Duo.xml";
    CoreHndl<CorePctx> ctx = rig.context();
    EXPECT_EQ(ctx->engine()->count(), static_cast<int32_t>(c.files.size()) + 1);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      auto sets = PctxRig::callsOf(*rig.fakes[i + 1], "setbs", 18);
      ASSERT_EQ(sets.size(), 1u) << "instance " << i + 2;
      EXPECT_EQ(sets[0].text, c.files[i]);
    }
  }
}

TEST(CorePctxEngine, HandleHoldingAnEngineIsSharedAndNothingIsAdded) {
  PctxRig owner;
  CoreHndl<CorePctx> first = owner.context();
  CoreCapi h;
  h.engine = first->engine();
  h.folder = CoreStrg("/h/");
  h.base = CoreStrg("HBase");

  PctxRig rig;
  owner.fakes[0]->i16[265] = 3;        // would add instances to a new engine
  owner.fakes[0]->txt[361] = "5000";   // would connect a new engine
  CoreHndl<CorePctx> ctx = rig.context(CoreStrg("0"), 48000, CoreStrg("x"), &h);
  EXPECT_TRUE(ctx->shared());
  EXPECT_EQ(ctx->engine().get(), first->engine().get());
  EXPECT_EQ(rig.engines, 0);
  EXPECT_EQ(ctx->engine()->count(), 1);
  EXPECT_TRUE(rig.remotes.empty());
  EXPECT_FALSE(ctx->remoteup());
}

TEST(CorePctxRemote, ConnectsOnlyWithAPortARateAndNoAttach) {
  struct Case {
    const char* label;
    const char* port;
    int32_t rate;
    uint8_t attach;
    bool throws;
    bool asked;
    bool up;
  } cases[] = {
      {"port given", "5000", 48000, 0, false, true, true},
      {"text NULL", "NULL", 48000, 0, false, false, false},
      {"rate 0", "5000", 0, 0, false, false, false},
      {"attach", "5000", 48000, 1, false, false, false},
      {"failed connection", "5000", 48000, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig rig;
    InstanceFake& f = *rig.fakes[0];
    f.txt[361] = c.port;
    f.txt[360] = "10.0.0.7";
    f.txt[359] = "D:\\srv\\Engine.xml";
    f.bln[379] = true;
    rig.remoteThrows = c.throws;
    CoreHndl<CorePctx> ctx = rig.context(CoreStrg("/cfg/"), c.rate, CoreStrg("Duo"), nullptr, c.attach);
    EXPECT_EQ(ctx->noremote(), !c.asked);
    EXPECT_EQ(ctx->remoteup(), c.up);
    ASSERT_EQ(rig.remotes.size(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    const PctxRemote& r = rig.remotes[0];
    EXPECT_STREQ(r.address.text(), "10.0.0.7");
    EXPECT_EQ(r.port, 5000);
    EXPECT_STREQ(r.folder.text(), "D:/srv/");
    EXPECT_STREQ(r.file.text(), "Engine.xml");
    EXPECT_EQ(r.mode, 1);
  }
}

// The open with the engine's own link to a configured server that stays
// silent, or that answers the greeting and then refuses a call of the
// handshake: the context opens within the link's set-up time with its
// engine local (before, the refused call left the engine marked remote).
TEST(CorePctxRemote, AServerThatFailsTheSetUpLeavesTheEngineLocal) {
  TempDir lib;
  ServerRig refusing(lib.path(), "refuse " + std::to_string(RemoteCmds::of(RpcType::getbs, kRemoteVersion)) + "\n", -1);
  plat::Socket silent(plat::Socket::Kind::tcp);
  ASSERT_TRUE(silent.bindInet(0) && silent.listen(4));
  struct Case {
    const char* label;
    int32_t port;
  };
  const Case cases[] = {{"a silent server", silent.localPort()}, {"the version call refused", refusing.port()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig rig;
    InstanceFake& f = *rig.fakes[0];
    f.txt[361] = std::to_string(c.port);
    f.txt[360] = "127.0.0.1";
    f.txt[359] = "/srv/Engine.xml";
    PctxMake make = rig.make();
    make.remote = nullptr;  // the engine's own link connects
    const uint64_t start = plat::monoMs();
    CoreHndl<CorePctx> ctx(
        new CorePctx(CoreStrg("/cfg/"), 48000, CoreStrg("Duo"), nullptr, nullptr, nullptr, 0, std::move(make)));
    EXPECT_LT(plat::monoMs() - start, 20000u);
    EXPECT_FALSE(ctx->noremote());
    EXPECT_FALSE(ctx->remoteup());
    ASSERT_NE(rig.eng, nullptr);
    EXPECT_FALSE(rig.eng->remote());
  }
}

TEST(CorePctxSkin, RoutingTableGoesTo287ThenCommand288) {
  struct Case {
    const char* label;
    bool enabled;
    std::vector<SkinRoute> routes;
    std::vector<std::array<int32_t, 3>> sets;  // value, index, sub
  } cases[] = {
      {"enabled", true, {{2, 5}, {1, -1}, {3, 0}}, {{0, 2, 5}, {2, 3, 0}}},
      {"enabled, empty", true, {}, {}},
      {"disabled", false, {{2, 5}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig rig;
    // One routing layer owned by the first instance: 287 reaches it as sent.
    auto tables = std::make_shared<CorePtbl>();
    tables->setuplayers = 1;
    rig.fill = [&](CoreSkin& s) {
      s.setptbl(tables);
      s.setrtenabled(c.enabled);
      s.routes() = c.routes;
    };
    CoreHndl<CorePctx> ctx = rig.context();
    const auto sets = PctxRig::callsOf(*rig.fakes[0], "setbi", 287);
    ASSERT_EQ(sets.size(), c.sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
      EXPECT_EQ(sets[i].value, c.sets[i][0]);
      EXPECT_EQ(sets[i].ix.index, c.sets[i][1]);
      EXPECT_EQ(sets[i].ix.sub, c.sets[i][2]);
    }
    EXPECT_EQ(PctxRig::callsOf(*rig.fakes[0], "setbv", 288).size(), c.enabled ? 1u : 0u);
  }
}

// The real skin model read from a skin folder: its routing tables reach the
// engine and route a slider's double set to the instance its routing row
// names; every set-up item with a map group arrives as int 287, then 288.
TEST(CorePctxSkin, SkinFolderRoutesSlidersAndMapsSetupItems) {
  TempDir t;
  t.put("skin/ROM.XML",
        "<SKIN><SLIDERS><MIX1><ROUTING>2</ROUTING></MIX1><MIX2><ROUTING>1</ROUTING></MIX2></SLIDERS>"
        "<SETUP><ITEM1><SEQUENCE>1</SEQUENCE><SEQMAPOFFSET>4</SEQMAPOFFSET><SEQMAPGROUP>2</SEQMAPGROUP></ITEM1>"
        "<ITEM2><SEQUENCE>1</SEQUENCE></ITEM2><ITEM3><SEQUENCE>2</SEQUENCE><SEQMAPOFFSET>1</SEQMAPOFFSET>"
        "<SEQMAPGROUP>0.0</SEQMAPGROUP></ITEM3></SETUP></SKIN>");
  PctxRig rig;
  rig.fakes[0]->i16[265] = 2;
  rig.addfake();
  for (auto& f : rig.fakes) f->txt[62] = t / "skin";
  CoreHndl<CorePctx> ctx = rig.context();
  ASSERT_EQ(ctx->engine()->count(), 2);
  EXPECT_EQ(ctx->skin()->elements(), 1);

  const auto maps = PctxRig::callsOf(*rig.fakes[0], "setbi", 287);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].value, 0);
  EXPECT_EQ(maps[0].ix.index, 4);
  EXPECT_EQ(maps[0].ix.sub, 2);
  EXPECT_EQ(maps[1].value, 2);
  EXPECT_EQ(maps[1].ix.index, 1);
  EXPECT_EQ(maps[1].ix.sub, 0);
  EXPECT_EQ(PctxRig::callsOf(*rig.fakes[0], "setbv", 288).size(), 1u);

  CoreCidx slider0{0, -1};
  CoreCidx slider1{1, -1};
  ctx->engine()->setbd(155, 0.25, &slider0, -1);
  ctx->engine()->setbd(155, 0.75, &slider1, -1);
  const auto first = PctxRig::callsOf(*rig.fakes[0], "setbd", 155);
  const auto second = PctxRig::callsOf(*rig.fakes[1], "setbd", 155);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].value, 0.25);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].value, 0.75);
}

TEST(CorePctxSkin, TablesReachTheEngineAndTheElementStaysInRange) {
  PctxRig rig;
  auto tables = std::make_shared<const CorePtbl>();
  rig.fill = [&](CoreSkin& s) { s.setptbl(tables); };
  rig.fakes[0]->i32[32] = 4;  // element 4 of a one-element skin
  CoreHndl<CorePctx> ctx = rig.context();
  EXPECT_EQ(rig.eng->peek().get(), tables.get());
  const auto sets = PctxRig::callsOf(*rig.fakes[0], "setbl", 32);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].value, 0);
  // The skin was made from the engine's texts and the context's patch store.
  EXPECT_EQ(rig.skinargs.patches.get(), ctx->patches().get());

  PctxRig inrange;
  inrange.fakes[0]->i32[32] = 0;
  CoreHndl<CorePctx> ok = inrange.context();
  EXPECT_TRUE(PctxRig::callsOf(*inrange.fakes[0], "setbl", 32).empty());
}

// The engine's bool 298 is its mute-on-failed-load flag, which every real
// instance sets: it turns no file-system-manager view on. The display is
// active unless the engine is shared, follows the last instance after a
// state load unless the skin is a plain override (not a container), and
// every tick gets a clear context flag.
TEST(CorePctxDisplay, ActiveUnlessSharedWhateverTheMuteFlag) {
  struct Case {
    const char* label;
    bool mute;          // bool 298 on every instance
    const char* skin;   // text 72
    bool shared;
    bool active, follow;
  } cases[] = {
      {"mute flag set, plain skin", true, "ROM.XML", false, true, false},
      {"mute flag set, container skin", true, "Skin.T2S", false, true, true},
      {"mute flag clear, container skin", false, "Skin.T2S", false, true, true},
      {"shared engine", true, "Skin.T2S", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig owner;
    CoreHndl<CorePctx> first = owner.context();
    CoreCapi h;
    h.engine = first->engine();
    PctxRig rig;
    PctxRig& made = c.shared ? owner : rig;
    made.fakes[0]->bln[prcscode::bln::kMuteOnFailedLoad] = c.mute;
    made.fakes[0]->txt[72] = c.skin;
    CoreHndl<CorePctx> ctx = c.shared ? rig.context(CoreStrg("0"), 48000, CoreStrg("x"), &h) : rig.context();
    ASSERT_TRUE(rig.dsif.made);
    EXPECT_EQ(rig.dsif.active, c.active);
    EXPECT_EQ(rig.dsif.follow, c.follow);
    EXPECT_FALSE(ctx->ctxflag());
    EXPECT_FALSE(ctx->fsysflag());
    EXPECT_EQ(ctx->fsys().valid(), c.follow) << "a container skin is read through the context's manager";
  }
}

TEST(CorePctxTeardown, SkinGoesBeforeTheEngineAndASharedEngineStays) {
  PctxRig rig;
  {
    CoreHndl<CorePctx> ctx = rig.context();
    CoreHndl<CoreSkin> held = ctx->skin();  // the editor's copy
    held.reset();
  }
  EXPECT_EQ(rig.gone, (std::vector<std::string>{"skin", "engine"}));

  // A handle that shares the engine keeps it past the context.
  PctxRig shared;
  CoreCapi h;
  {
    CoreHndl<CorePctx> ctx = shared.context();
    h.engine = ctx->engine();
  }
  EXPECT_EQ(shared.gone, (std::vector<std::string>{"skin"}));
  EXPECT_EQ(h.engine->count(), 1);
  h.engine.reset();
  EXPECT_EQ(shared.gone, (std::vector<std::string>{"skin", "engine"}));
}

TEST(CorePctxFailure, AnEngineThatThrowsLeavesNoContext) {
  PctxRig rig;
  PctxMake m = rig.make();
  m.engine = [](const PctxEngine&) -> CoreHndl<CoreEngn> { throw std::runtime_error("no configuration"); };
  EXPECT_THROW(CorePctx(CoreStrg("/cfg/"), 48000, CoreStrg("Duo"), nullptr, nullptr, nullptr, 0, m),
               std::runtime_error);
}

}  // namespace
