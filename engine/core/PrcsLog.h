#pragma once
// PrcsLog: the start-up log of an engine instance: starting the log for the
// instance and writing the configuration as read, in the fixed order of the
// key list (see PrcsLog.cpp), through the engine's logger.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class PrcsConfig;
struct PrcsSizes;

// lgbeg: starts the log when `elsewhere` is 0 and DL4 >= 0, or when FORCELOG
// is on: the log folder is the configuration folder for a container data
// path (the log then named after the container + ".LOG"), else the data
// path; the level is -1 when no data path was configured or the folder does
// not exist, else DL4. Gives true when this instance started the log.
bool lgbeg(const PrcsConfig& cfg, int32_t elsewhere);
// lgcfg: writes the start-up lines at level 3: the arguments, the product
// and version, MAGIC, then one line per key in the fixed order, with the
// DSPBUFFER lines of the sizes and the caller's rate.
void lgcfg(PrcsConfig& cfg, const PrcsSizes& sz, int32_t callerRate);
