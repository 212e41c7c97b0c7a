#pragma once
// ChunkRig: a host chunk holder over an engine of scripted instances whose
// first instance answers `chunk` to every state request.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/plugin/CoreChnk.h"
#include "tests/plugin/EngFixture.h"

struct ChunkRig {
  std::vector<std::shared_ptr<InstanceFake>> fakes;
  CoreHndl<CoreEngn> eng;
  CoreHndl<CoreChnk> chnk;

  ChunkRig(int32_t mode, const std::string& chunk, const std::string& base = "",
           std::shared_ptr<InstanceFake> first = std::make_shared<InstanceFake>())
      : fakes{std::move(first)} {
    nullSlots(*fakes[0]);
    fakes[0]->chunk = chunk;
    fakes[0]->chunkanswer = static_cast<int32_t>(chunk.size());
    if (!base.empty()) fakes[0]->txt[497] = base;
    EngInit init;
    init.make = [this](int32_t n) { return std::shared_ptr<InstanceApi>(fakes[static_cast<std::size_t>(n - 1)]); };
    eng = CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
    chnk = CoreHndl<CoreChnk>(new CoreChnk(eng, mode));
  }

  // bytes: the chunk handed to the host, as one byte string.
  std::string bytes() {
    void* p = nullptr;
    const int32_t n = chnk->getck(&p);
    return n > 0 ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }
  // applied: the texts the first instance received through setck.
  std::vector<std::string> applied() const {
    std::vector<std::string> v;
    for (const auto& c : fakes[0]->calls())
      if (c.sw == "setck") v.push_back(c.text);
    return v;
  }
};
