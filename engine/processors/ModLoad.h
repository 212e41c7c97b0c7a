#pragma once
// ModLoad: the values of one program section that load a module instance:
// base folder, constants, parameter, output and mode sources, processor name,
// file names, constant texts, side-chain, EVF and output-type settings.
#include <array>
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct ModLoad {
  CoreStrg folder;                        // base folder of relative file names
  std::array<double, 48> consts{};        // CONST1..48
  std::array<CoreStrg, 32> psrc;          // INPUTSOURCE1..32
  std::array<CoreStrg, 4> osrc;           // OUTPUTSOURCE1..4
  CoreStrg fun;                           // processor name
  std::array<CoreStrg, 24> waves;         // wave file paths (empty: keep)
  std::array<CoreStrg, 10> docs;          // document paths (empty: keep)
  std::array<CoreStrg, 24> ctexts;        // CONSTSTRING1..24
  uint8_t sidechain = 0;
  std::array<int32_t, 4> evfa{};          // EVF first numbers (1-based)
  std::array<int32_t, 4> evfb{};          // EVF last numbers
  uint8_t evfrev = 0;                     // publish 1 - v to EVF modules
  int32_t type = 0;                       // output type
  CoreStrg mode = CoreStrg("NULL");       // PROCESSING source
  uint8_t scpass = 0;                     // side-chain pass-through
  uint8_t ghost = 0;

  ModLoad() {
    for (CoreStrg& s : psrc) s = CoreStrg("OFF");
    for (CoreStrg& s : osrc) s = CoreStrg("OFF");
  }
};
