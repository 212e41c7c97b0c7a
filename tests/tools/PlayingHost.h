#pragma once
// PlayingHost: an effect library in the VST 2.4 test host, loaded, opened
// and resumed at 48 kHz in blocks of 256 frames, ready for audio and its
// editor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/vsthost/VstHost.h"

// playingHost: null (with a failure) when the library does not load.
inline std::unique_ptr<vsthost::VstHost> playingHost(const std::string& path) {
  std::string error;
  auto host = vsthost::VstHost::load(path, error);
  EXPECT_NE(host, nullptr) << error;
  if (host == nullptr) return host;
  host->open();
  host->setRate(48000.0);
  host->setBlock(256);
  host->resume();
  return host;
}
