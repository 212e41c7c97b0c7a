#pragma once
// Kernel-set builders: make selector trees from key/value entries of a
// processor's document. An entry named by the key lists member names (an
// inner node); otherwise the key's file entry lists WAV files (a leaf).
// Every selector made is added to the holder, which owns it; a node that
// cannot be built safely gives none (null):
//   - a missing key, breakpoint or file entry;
//   - breakpoints that are not finite and strictly ascending, or none;
//   - an empty member or file name, fewer members or files than breakpoints;
//   - a member that is none (the whole node is refused, so a tree that
//     builds can be processed at any control value);
//   - a kernel length below 1, or a tree deeper than kMaxDepth levels (a
//     member list that names its own ancestors ends there);
//   - a set that would make more selectors, or more bytes of kernels and
//     outputs, than the limits of the settings (see ksetlimits): member
//     lists that repeat names grow a tree exponentially. Such a set is
//     logged as an error.
// A set that is refused, or whose build throws, leaves none of its
// selectors in the holder.
// A WAV file that does not load leaves its kernel empty; it blends as
// silence.
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXset.h"
#include "engine/dsp/CoreSvca.h"
#include "engine/dsp/CoreSvcs.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

// Deepest level a kernel-set tree may have (levels 0 .. kMaxDepth).
inline constexpr int32_t kKsetMaxDepth = 16;

// Limits of one kernel set, from the settings file: the values named
// kKsetMaxSelectorsName and kKsetMaxBytesName under kKsetLimitSection; a
// missing or non-positive value gives the default.
inline constexpr const char* kKsetLimitSection = "Software\\Talvon\\Engine";
inline constexpr const char* kKsetMaxSelectorsName = "KernelSetMaxSelectors";
inline constexpr const char* kKsetMaxBytesName = "KernelSetMaxBytes";
inline constexpr int64_t kKsetMaxSelectors = 4096;
inline constexpr int64_t kKsetMaxBytes = int64_t{1} << 30;

// KsetLimits: selectors, and bytes of leaf kernels and selector outputs
// (two channels of the kernel length each), that one set may make.
struct KsetLimits {
  int64_t selectors = kKsetMaxSelectors;
  int64_t bytes = kKsetMaxBytes;
};

// ksetlimits: the limits as the settings give them now.
KsetLimits ksetlimits();

// The holder of a tree's selectors.
using CoreSvhl = CoreList<CoreHndl<CoreSvca>>;

// ksetbld1: builds a CoreSvca tree: an inner node's breakpoints come from
// key + bpsuf, its members from key = prefix + member name; a leaf loads the
// files of key + fsuf (path prefix + file name, '\' turned into '/') at
// `rate` and `klen` samples, one per breakpoint of key + bpsuf, under `lock`
// when one is given.
CoreSvca* ksetbld1(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys, int32_t rate, int32_t klen, CoreSvhl& holder,
                   CoreList<nmtext>& list, CoreStrg key, CoreStrg prefix, CoreStrg bpsuf, CoreStrg fsuf,
                   CoreStrg pathpfx, int32_t depth, CoreSema* lock);

// ksetbld2: builds a CoreSvcs tree: members or files spaced evenly; each
// leaf kernel is faded in over its first `fadein` samples and out over its
// last `fadeout` samples (linear; at most the kernel's length).
CoreSvcs* ksetbld2(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys, int32_t rate, int32_t klen, CoreSvhl& holder,
                   CoreList<nmtext>& list, CoreStrg key, CoreStrg prefix, CoreStrg fsuf, CoreStrg pathpfx,
                   int32_t depth, int32_t fadein, int32_t fadeout);
