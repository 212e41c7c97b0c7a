#pragma once
// RateTaken: the rate-conversion request raised and taken the way a host's
// requester meets it, for tests of what follows a taken request.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"

// Dynamic rate conversion with a request type that a requester takes.
inline const std::string kTakenRateRequests =
    "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>3</DYNAMICRATECONVERSIONTYPE>";

// ratetaken: the engine reports 96000, a rate the plan table is given to
// list, while a program other than 0 is selected at another rate: the
// rate-conversion request is raised, and bool get 337 takes it, as the
// host's requester does (DYNAMICRATECONVERSION on, a type of 2 to 4).
inline void ratetaken(CorePrcs& p) {
  ASSERT_TRUE(p.rateplantable().valid());
  *p.rateplantable()->rates().addnw() = CoreStrg("96000");
  p.setbi(prcscode::int_::kEngineRate, 96000, nullptr);
  ASSERT_TRUE(p.getbb(prcscode::bln::kRateRequest, nullptr));
  ASSERT_EQ(p.ratelisttaken(), 1);
}
