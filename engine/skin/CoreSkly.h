#pragma once
// CoreSkly: the skin's layout: meters, add-on routing, the two fixed button
// rows, screws, set-up items, sliders, font elements and bitmap indicators.
// Written only while the skin model reads its document; afterwards read
// only, held const by the model, the editor and the controller, and shared
// by every model of the process that read the same document with the same
// ALT flag (CoreSklc). What an instance writes after the read, its bitmap
// registry, is its own (CoreSkrg).
#include <cstdint>

#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreVect.h"
#include "engine/skin/CoreSkbi.h"
#include "engine/skin/CoreSkbt.h"
#include "engine/skin/CoreSkft.h"
#include "engine/skin/CoreSkmt.h"
#include "engine/skin/CoreSksl.h"
#include "engine/skin/CoreSksw.h"

class CoreSkly {
 public:
  static constexpr int32_t kMeters = 40;
  static constexpr int32_t kAddons = 10;
  static constexpr int32_t kTalvon4 = 2;
  static constexpr int32_t kVorsek4 = 11;
  static constexpr int32_t kScrews = 4;
  static constexpr int32_t kItems = 320;
  static constexpr int32_t kSliders = 128;
  static constexpr int32_t kBitmaps = 32;

  // One add-on's routing as the layout keeps it.
  struct Addon {
    uint8_t mixon = 0;
    int32_t mix = -1;
    int32_t routing = -1;
  };

  CoreSkly();
  CoreSkly(const CoreSkly&) = delete;
  CoreSkly& operator=(const CoreSkly&) = delete;

  uint8_t meterson = 0;
  uint8_t groupmode = 0;
  CoreDvec<CoreSkmt> meters;
  uint8_t addonon = 0;             // any add-on has a mix
  Addon addons[kAddons];
  uint8_t talvon4 = 0;
  CoreDvec<CoreSkbt> t4buttons;
  uint8_t vorsek4 = 0;
  CoreDvec<CoreSkbt> v4buttons;
  uint8_t screwson = 0;
  CoreDvec<CoreSksw> screws;
  uint8_t setupon = 0;
  int32_t lastitem = 0;            // number of the last set-up item found
  CoreDvec<CoreSkbt> items;
  uint8_t slideron = 0;
  uint8_t slidermemory = 0;
  uint8_t gainmemoff = 0;          // DISABLEGAINMEMORY
  CoreDvec<CoreSksl> sliders;
  CoreVect<CoreSkft> fonts;
  uint8_t bitmapson = 0;
  CoreDvec<CoreSkbi> bitmaps;

  // rsfnt: replaces the font elements by n fresh ones (none for n <= 0).
  void rsfnt(int32_t n);
};
