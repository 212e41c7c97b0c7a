// The controller block written by one thread while another reads it through
// the editor's locked path: every read sees one whole write.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/plugin/VstRig.h"

namespace {

TEST(CoreTvlgEditorThreaded, ControllerBlockIsNeverTorn) {
  MiniHost host;
  FxRig rig;
  CoreTvlg* p = rig.effect();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<uint8_t> block(2640);
    uint8_t v = 0;
    while (!stop.load()) {
      std::fill(block.begin(), block.end(), ++v);
      p->setmv(100102, 0, 0, block.data(), 2640);
    }
  });
  std::vector<uint8_t> back(2640);
  for (int i = 0; i < 500; ++i) {
    int32_t size = 2640;
    ASSERT_EQ(p->getms(100102, 0, 0, back.data(), &size), 0);
    for (uint8_t b : back) ASSERT_EQ(b, back[0]);
  }
  stop.store(true);
  writer.join();
  dispatch(p->getAeffect(), vst::effClose);
}

}  // namespace
