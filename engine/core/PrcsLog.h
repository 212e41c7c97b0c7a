#pragma once
// PrcsLog: the start-up log of an engine instance: starting the log for the
// instance and writing the configuration as read, in the fixed order of the
// key list (see PrcsLog.cpp), through the engine's logger.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class PrcsConfig;
struct PrcsSizes;

// kLogLimitName: the value of the settings file (under the engine's key) that
// sets the log's size bound in bytes.
inline constexpr const char* kLogLimitName = "LogLimit";

// lgbeg: starts the log when `elsewhere` is 0 and DL4 >= 0, or when FORCELOG
// is on: the log folder is the configuration folder for a container data
// path (the log then named after the container + ".LOG"), else the data
// path; the level is -1 when no data path was configured or the folder does
// not exist (no folder is ever made for the log), else DL4. The log's size
// bound comes from the settings file (kLogLimitName), else 1 MiB; a settings
// file refused (a link, writable by others) gives an error line. Gives true
// when this instance started the log.
bool lgbeg(const PrcsConfig& cfg, int32_t elsewhere);
// lgwarn: says on the standard error stream, where a host keeps it, what
// leaves the instance without its program library and its log, which cannot
// say it: no master configuration read, or a data folder that does not exist.
// Gives true when it said something.
bool lgwarn(const PrcsConfig& cfg);
// lgcfg: writes the start-up lines at level 3: the arguments, the product
// and version, MAGIC, then one line per key in the fixed order, with the
// DSPBUFFER lines of the sizes and the caller's rate.
void lgcfg(PrcsConfig& cfg, const PrcsSizes& sz, int32_t callerRate);
