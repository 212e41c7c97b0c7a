/*
 * Gives the fixed record tables their full size at construction; the font list stays empty until
 * rsfnt.
 */
#include "engine/skin/CoreSkly.h"

CoreSkly::CoreSkly() {
  meters.resize(kMeters);
  t4buttons.resize(kTalvon4);
  v4buttons.resize(kVorsek4);
  screws.resize(kScrews);
  items.resize(kItems);
  sliders.resize(kSliders);
  bitmaps.resize(kBitmaps);
}

void CoreSkly::rsfnt(int32_t n) { fonts.resize(n > 0 ? static_cast<uint32_t>(n) : 0u); }
