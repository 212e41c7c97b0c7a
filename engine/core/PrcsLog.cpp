/*
 * Decides whether an instance keeps a log, sets that log up and lists the configuration in it at
 * start-up. lgbeg gives the logger its size limit, folder and name and then starts it; lgcfg
 * writes the listing through that logger, so it belongs after lgbeg. lgwarn reports a missing
 * configuration or data folder through logcons instead. Nothing is stored here between calls: the
 * functions work from the configuration and sizes passed in.
 */
#include "engine/core/PrcsLog.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/core/PrcsConfig.h"
#include "engine/core/PrcsSizes.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

using K = PrcsKeyId;

// The keys of the start-up log, in its fixed order, before the two DSPBUFFER
// lines, between them and the caller's rate, and after it.
constexpr K kFirst[] = {
    K::FASTBOOT, K::SCANBOOT, K::NODROP, K::AUTOTHREAD, K::MODE, K::LEGACYSTEREOCHANNEL, K::PROGRAMRATE,
    K::PROCESSRATE, K::MIXRATE, K::GUIRATE, K::GUIFEEDBACKRATE, K::GUIFEEDBACKQUANTIZEDRATE, K::EXPORTAUDIOQUALITY,
    K::LTIMED, K::LFREQD, K::FORCEOFFSET, K::RATECONVERSION, K::DATAPATH, K::PROGRAMSUBPATH, K::VECTORSUBPATH,
    K::SETUPSUBPATH, K::PROPERTYSUBPATH, K::KAVROSUBPATH, K::KAVROPLUGINSUBPATH, K::KAVROPLUGINPATH,
    K::PRESETSUBPATH, K::PRESETSUBPATHROOTNAME, K::DLPRESETSUBPATH, K::ENGINESUBPATH, K::ENGINEVERSION,
    K::SETUPROMNAME, K::DICTIONARYROMNAME, K::ROUTINGROMNAME, K::CACHESUBPATH, K::ROUTINGSUBPATH,
    K::DICTIONARYSUBPATH, K::MODULESUBPATH, K::WORKBUFFER};
constexpr K kSecond[] = {
    K::HOSTBUFFER, K::MAXBUFFER, K::MAXBUFFERHINT, K::BRENQUADFACTOR, K::METERTYPE, K::HDIM, K::HDIMMAX,
    K::BPMDEFAULT, K::FONTCOLOUR, K::LOADERPRIORITY, K::FORCOLUMN, K::PROTECTIONDB, K::IPPTHREADS, K::FROZENBOOT,
    K::LAZYLOADING, K::KNOBCONTROL, K::NOCATEGORYTRUNCATION, K::EXPANSIONS, K::EXPANDEDAUXS, K::EXPANDEDMIXES};
// A key in none of the three lists gets no line from them. DL4 and FORCELOG, for example, steer
// lgbeg but aren't listed, while MAGIC and THREADSMINDIM are written by lgcfg under conditions of
// their own.
constexpr K kThird[] = {
    K::FORCEINITRATE, K::FADEINBYPASS, K::FADEOUTBYPASS, K::SKIPDUPLICATES, K::NOBYPASS, K::LEDSPEED,
    K::DISABLELEDSPEED, K::DISABLESIDECHAIN, K::ROUNDSEQUENCE, K::GAINBYPASS, K::DISABLEFORCERATE, K::KEEPSEQUENCE,
    K::FORCEINTERNAL, K::FORCESPEAKERQUADRO, K::FORCEQUADRORUNNING, K::GHOST, K::TRUEDUMMY, K::SYNCOFFSET,
    K::INVISIBLETRIMOUT, K::OPTIMISTICLOADFEEDBACK, K::NOMEMORY, K::ZEROLATENCY, K::PRESERVEOFFSET,
    K::AUTOHOSTBUFFER, K::FREEZERESOURCES, K::GAINDRYTRIMOUTCOMPENSATION, K::GAINPADINTRIMSYNC, K::MIXRATECYCLES,
    K::ROUTINGCHANNELS, K::PROCESSCHANNELS, K::MIDICHANNEL, K::DISABLEPARALLELVARSBATCH, K::DYNAMICRATECONVERSION,
    K::MVCPARAMETERS, K::CACHE2NDLEVEL, K::CACHECSV, K::LAZYSCANMENU, K::LAZYOPTIMIZATION, K::BROWSER, K::SETTINGS,
    K::VENDOR, K::CACHE2NDLEVELCOMPACTIONTHRESHOLD, K::INPUTCHANNELS, K::MIX9, K::MIX10, K::FEEDBACKFORCEPINGPONG,
    K::CONDITIONALINPUTADJUST, K::EXTPRESETDISABLE, K::VORSEKCLIENT, K::VORSEKSERVER, K::DLTHRESHOLD, K::DLWINDOW,
    K::CHUNKTYPE, K::DISABLEEVF, K::FORCEDIRAC};

void line(const CoreStrg& text) { logmsg(text, 0, 3); }

// Writes one line per key in the order of `ids`: the name from the key table, a colon with no
// space, then the member's current text from fmtky. A member changed after the reading passes
// therefore shows its changed value.
void keys(PrcsConfig& cfg, const K* ids, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    line(CoreStrg(PrcsConfig::key(ids[i]).name) + CoreStrg(":") + cfg.fmtky(ids[i]));
  }
}

// A data path with this extension names a file, so it can serve neither as the log's folder nor as
// the subject of a folder check.
bool container(const PrcsConfig& cfg) { return fileext(cfg.DATAPATH) == CoreStrg(".T2S"); }

// limitSetting: the log's size bound from the settings file: a whole number
// of bytes, else the default. `problem` tells why the file was refused.
int64_t limitSetting(std::string& problem) {
  const std::string v = plat::readSetting(plat::kEngineKey, kLogLimitName, &problem);
  // strtoll sets errno on overflow but never clears it, so an error left by an earlier call would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  // Covers overflow, text with no digits (an empty one included), zero and negative numbers.
  if (errno != 0 || end == v.c_str() || n <= 0) return kLogLimitDefault;
  while (*end == ' ' || *end == '\t') ++end;
  // Only blanks may follow the digits: "5000000 " gives 5000000, while "5000000 KB" gives the
  // default.
  return *end == '\0' ? static_cast<int64_t>(n) : kLogLimitDefault;
}

}  // namespace

// FORCELOG overrides both other conditions: with DL4 at -1, or `elsewhere` not 0, the log is still
// set up. A false answer means the logger was left untouched.
bool lgbeg(const PrcsConfig& cfg, int32_t elsewhere) {
  if (!((elsewhere == 0 && cfg.DL4 >= 0) || cfg.FORCELOG)) return false;
  const bool cntr = container(cfg);
  // With a container the log goes to the configuration folder and takes its name from the
  // container.
  const CoreStrg folder = cntr ? cfg.folder : cfg.DATAPATH;
  std::string problem;
  loglimit(limitSetting(problem));
  logfold(folder);
  logname(cntr ? filename(cfg.DATAPATH, false) + CoreStrg(".LOG") : txtLogFileName);
  // Without a data path or an existing folder, -1 replaces DL4 whatever its value; the function
  // still answers true.
  loginit(cfg.noDataPath || !direxist(folder.text()) ? int16_t{-1} : cfg.DL4);
  // The settings are read before the log starts, so a refused file is reported only now.
  if (!problem.empty()) logerr(CoreStrg((problem + ": its values are not used, defaults are").c_str()), 1);
  return true;
}

// Answers true when a warning was written. At most one is: an unread configuration hides the check
// of the data folder.
bool lgwarn(const PrcsConfig& cfg) {
  if (!cfg.cfgRead) {
    logcons(CoreStrg("no master configuration could be read from ") + cfg.path +
            CoreStrg(": the engine runs without its program library and log, passing audio through"));
    return true;
  }
  // With no data path there is no folder to name, so that case gives no warning and answers false.
  if (!cfg.noDataPath && !container(cfg) && !direxist(cfg.DATAPATH.text())) {
    logcons(CoreStrg("the data folder ") + cfg.DATAPATH + CoreStrg(" named by ") + cfg.path +
            CoreStrg(" does not exist: the engine runs without its program library and log, passing audio"
                     " through (the folder is not created)"));
    return true;
  }
  return false;
}

void lgcfg(PrcsConfig& cfg, const PrcsSizes& sz, int32_t callerRate) {
  // Shows the arguments as the caller gave them, since a redirection may have replaced cfg.folder
  // and cfg.base.
  line(cfg.argFolder + CoreStrg(" - ") + cfg.argName);
  line(txtProductName + CoreStrg(" ") + txtEngineVersion);
  if (cfg.MAGIC != CoreStrg("0")) line(CoreStrg("MAGIC:") + cfg.MAGIC);
  keys(cfg, kFirst, std::size(kFirst));
  // DSPBUFFER is shown as the two sizes held in `sz`, not as the key's own value.
  line(CoreStrg("DSPBUFFER: delay ") + CoreStrg(static_cast<int>(sz.delay)));
  line(CoreStrg("DSPBUFFER: dspbf ") + CoreStrg(static_cast<int>(sz.dspbf)));
  keys(cfg, kSecond, std::size(kSecond));
  line(CoreStrg("*rate:") + CoreStrg(static_cast<int>(callerRate)));
  keys(cfg, kThird, std::size(kThird));
  // The threading threshold is listed only when the sizes call for a worker.
  if (sz.worker) {
    const K minDim[] = {K::THREADSMINDIM};
    keys(cfg, minDim, 1);
  }
}
