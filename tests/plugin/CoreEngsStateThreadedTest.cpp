// The state document of all instances read again and again on one thread
// while other threads change what it is made of: every read is the document
// of one combination of the parts (each part read whole), and the read after
// the changes stop is the document of the parts as they are then.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/StateRig.h"
#include "tests/support/Until.h"

namespace {

const std::string kRoom = "<SETUP><SELECTEDPROGRAM>4</SELECTEDPROGRAM><PROGRAM><NAME>Room</NAME></PROGRAM></SETUP>";
const std::string kHall = "<SETUP><SELECTEDPROGRAM>6</SELECTEDPROGRAM><PROGRAM><NAME>Hall</NAME></PROGRAM></SETUP>";
const std::string kSecond = "<SETUP><SELECTEDPROGRAM>5</SELECTEDPROGRAM></SETUP>";
const char* const kTitles[2] = {"Song A", "Song B"};

void meta1(StateRig& r, int k) {
  CoreCidx m0{0, -1};
  r.eng->setbs(430, CoreStrg(kTitles[k]), &m0, -1);
}

}  // namespace

TEST(CoreEngsStateThreaded, ReadsWhileThePartsChangeGiveTheDocumentOfTheirParts) {
  // The documents of every combination of the first instance's state and the
  // META text, each from an engine reading once.
  std::set<std::string> possible;
  for (const std::string& first : {kRoom, kHall})
    for (int k = 0; k < 2; ++k) {
      StateRig once(keepFakes({first, kSecond}), false);
      meta1(once, k);
      possible.insert(once.state());
    }
  ASSERT_EQ(possible.size(), 4u);

  StateRig rig(keepFakes({kRoom, kSecond}), false);
  meta1(rig, 0);
  auto* first = static_cast<KeepFake*>(rig.fakes[0].get());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  // Each writer's rounds: it changes its part, then waits for a read made
  // after that, so that reads meet every part at both values.
  auto waitRead = [&] {
    const int since = reads.load();
    return until([&] { return stop.load() || reads.load() >= since + 2; });
  };
  std::atomic<bool> late{false};
  std::atomic<bool> titled{false};
  // The first instance's state changes twice more after the titles are done,
  // with nothing else changing: the reads then follow it alone.
  std::thread states([&] {
    for (int i = 1; i <= 202 && !stop.load(); ++i) {
      if (i == 201 && !until([&] { return titled.load(); })) late.store(true);
      first->keep(i % 2 != 0 ? kHall : kRoom);
      if (!waitRead()) late.store(true);
    }
  });
  std::thread titles([&] {
    for (int i = 1; i <= 150 && !stop.load(); ++i) {
      meta1(rig, i % 2);
      if (!waitRead()) late.store(true);
    }
    titled.store(true);
  });
  int unknown = 0;
  std::set<std::string> seen, last;
  std::thread reader([&] {
    while (!stop.load()) {
      const bool done = titled.load();
      const std::string s = rig.state();
      if (possible.count(s) == 0) ++unknown;
      seen.insert(s);
      // Begun after the last title: the two states of the last rounds.
      if (done) last.insert(s);
      reads.fetch_add(1);
    }
  });
  states.join();
  titles.join();
  stop.store(true);
  reader.join();
  EXPECT_FALSE(late.load()) << "a writer waited past its deadline for a read";
  EXPECT_EQ(unknown, 0);
  EXPECT_GE(seen.size(), 2u);
  EXPECT_EQ(last.size(), 2u) << "reads after the last title did not follow the first instance's state";
  // Made last: the first instance's state is the room (202 rounds), META 1
  // the first title (150 rounds).
  StateRig now(keepFakes({kRoom, kSecond}), false);
  meta1(now, 0);
  EXPECT_EQ(rig.state(), now.state());
}
