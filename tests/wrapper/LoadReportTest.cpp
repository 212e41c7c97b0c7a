// What the wrapper processor tells its host (the listeners JUCE's clients
// register) when the engine's values move, around the recording effect: a
// program or state load that landed tells every value as an edit and names
// changed parameter information and program; an unreported engine move tells
// only its value.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/wrapper/WrapRig.h"
#include "wrapper/ZUQ3AudioProcessor.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// ToldLog: what a host hears through the processor's listener interface:
// edits (a value between the two ends of a gesture) and change reports.
struct ToldLog : juce::AudioProcessorListener {
  struct Edit {
    int index;
    float value;
    bool inGesture;
  };
  std::mutex lock;
  std::vector<Edit> edits;
  std::vector<bool> open = std::vector<bool>(16, false);
  int infoReports = 0, programReports = 0;

  void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
    std::lock_guard<std::mutex> g(lock);
    edits.push_back({index, value, index >= 0 && index < 16 && open[static_cast<size_t>(index)]});
  }
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& d) override {
    std::lock_guard<std::mutex> g(lock);
    infoReports += d.parameterInfoChanged ? 1 : 0;
    programReports += d.programChanged ? 1 : 0;
  }
  void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override {
    std::lock_guard<std::mutex> g(lock);
    if (index >= 0 && index < 16) open[static_cast<size_t>(index)] = true;
  }
  void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override {
    std::lock_guard<std::mutex> g(lock);
    if (index >= 0 && index < 16) open[static_cast<size_t>(index)] = false;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    edits.clear();
    infoReports = programReports = 0;
  }
  // told: the indexes told as edits inside a gesture, with their values.
  std::vector<std::pair<int, float>> told() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::pair<int, float>> t;
    for (const Edit& e : edits)
      if (e.inGesture) t.emplace_back(e.index, e.value);
    return t;
  }
};

}  // namespace

// A landed load tells every parameter's engine value (the ones that moved
// and the ones that did not) and reports changed parameter information
// (the titles) and program; a poll that finds nothing new tells nothing; an
// engine move no load reported tells that value alone, without a program
// report; and a load that moved nothing still tells every value and the
// titles.
TEST(WrapLoadReport, ALandedLoadTellsEveryValueAndTheTitles) {
  WrapBundle b;
  b.recfx();
  ZUQ3AudioProcessor p;
  ASSERT_TRUE(p.ready());
  RecControl& rec = recorder();
  ASSERT_NE(rec.land, nullptr);
  ToldLog log;
  p.addListener(&log);
  struct Step {
    const char* what;
    int index;     // the engine value a load or move sets (-1: none)
    float value;
    bool landed;   // the engine reports a load that landed
    bool poll;     // else a display poll
    std::vector<std::pair<int, float>> told;
    int infoReports, programReports;
  };
  const Step steps[] = {
      {"a load that landed", 0, 0.4f, true, false, {{0, 0.4f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}}, 1, 1},
      {"a poll that finds nothing new", -1, 0.0f, false, true, {}, 0, 0},
      {"an engine move no load reported", 2, 0.3f, false, true, {{2, 0.3f}}, 1, 0},
      {"a load that moved nothing", -1, 0.0f, true, false, {{0, 0.4f}, {1, 0.0f}, {2, 0.3f}, {3, 0.0f}}, 1, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    log.clear();
    if (s.index >= 0) rec.land(rec.effect, s.index, s.value);
    p.showEngine(s.poll, s.landed);
    EXPECT_EQ(log.told(), s.told);
    EXPECT_EQ(log.infoReports, s.infoReports);
    EXPECT_EQ(log.programReports, s.programReports);
  }
  p.removeListener(&log);
}
