#pragma once
// CoreLtds: one generation of the bypass delay lines (stereo pair, mono
// line, per-channel lines), all of one length, and the hand-over between the
// thread that rebuilds them and the audio thread that steps them.
//
// A rebuild makes a new generation aside and publishes it; the audio thread
// takes the newest published generation at a block start and marks it in
// use; generations neither newest nor in use are freed by the rebuilding
// thread. Marking follows the hazard-pointer pattern (mark, then confirm it
// is still the newest), so a generation is never freed under a block.
#include <atomic>
#include <memory>
#include <vector>

#include "wrapper/CoreLtda.h"
#include "wrapper/CoreLtdl.h"
#include "wrapper/CoreLtdp.h"

struct CoreLtds {
  CoreLtdp pair;
  CoreLtdl mono;
  CoreLtda multi;

  CoreLtds(int32_t length, int channels) : pair(length), mono(length), multi(channels, length) {}

  // Hand-over of the generations of one processor.
  class Store {
   public:
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // publish (rebuilding thread): a new generation becomes the newest;
    // generations no longer reachable are freed.
    void publish(std::unique_ptr<CoreLtds> lines) {
      newest_.store(lines.get());
      owned_.push_back(std::move(lines));
      reclaim();
    }
    // reclaim (rebuilding thread): frees every generation neither newest
    // nor in use.
    void reclaim() {
      CoreLtds* keepA = newest_.load();
      CoreLtds* keepB = inUse_.load();
      std::erase_if(owned_, [&](const std::unique_ptr<CoreLtds>& g) { return g.get() != keepA && g.get() != keepB; });
    }
    // take (audio thread, at a block start): the newest generation, marked
    // in use until the next take.
    CoreLtds* take() {
      CoreLtds* p = newest_.load();
      for (;;) {
        inUse_.store(p);
        CoreLtds* again = newest_.load();
        if (again == p) return p;
        p = again;
      }
    }
    // clear (no audio running): frees everything.
    void clear() {
      newest_.store(nullptr);
      inUse_.store(nullptr);
      owned_.clear();
    }

   private:
    std::atomic<CoreLtds*> newest_{nullptr};
    std::atomic<CoreLtds*> inUse_{nullptr};
    std::vector<std::unique_ptr<CoreLtds>> owned_;
  };
};
