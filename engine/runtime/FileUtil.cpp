/*
 * Wraps the platform layer's file, clock and settings calls in the engine's text, array and stream
 * types, with failures mostly showing in the result, such as "0", false, 0.0 or null. Apart from
 * the installed bitmap decoder, an atomic pointer, nothing is kept here between calls. Larger jobs
 * build on smaller ones: deleting files starts from the folder listing, and decoding a bitmap
 * starts from the item's bytes, which are registered, loaded and then fetched from memory, in that
 * order.
 */
#include "engine/runtime/FileUtil.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/Clock.h"
#include "engine/platform/Files.h"
#include "engine/platform/ModulePath.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/CoreFile.h"
#include "engine/runtime/LogHook.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/RuntimeTexts.h"

namespace {

// Days between the day-number base (30 December 1899) and 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMsPerDay = 86400000.0;

// Longest value text that the registry buffer of 260 bytes could return.
constexpr std::size_t kMaxValueChars = 259;

std::atomic<BmpDecodeFn> bmpDecoder{nullptr};

CoreStrg strg(const std::string& s) { return CoreStrg(s.c_str()); }

}  // namespace

CoreStrg readtxt(CoreStrg path) {
  std::string bytes;
  if (!plat::readFile(path.text(), bytes)) return CoreStrg("0");
  std::string kept;
  kept.reserve(bytes.size());
  // The result is built from a C string, which ends at the first zero byte; dropping the zeros
  // keeps what follows them, so the bytes 41 00 42 00 read as "AB".
  for (char c : bytes) {
    if (c != '\0') kept += c;
  }
  return strg(kept);
}

bool writetxt(const char* path, const char* text) {
  if (!path) return false;
  const char* t = text ? text : "";
  return plat::writeFile(path, t, std::strlen(t));
}

CoreHndl<CoreBstr> bstropen(CoreStrg path, int32_t& size) {
  CoreHndl<CoreBstr> stream(new CoreBstr);
  CoreHndl<CoreFile> holder(new CoreFile);
  stream->close();
  stream->file = holder;
  stream->mode = CoreBstr::kFile;
  size = 0;
  // This mode needs an existing file, so a missing one is not created; the second attempt serves
  // files that refuse writing.
  FILE* fp = fopenp(path, "r+b");
  const RuntimeTexts* texts = rttexts();
  if (!fp && texts != nullptr) fp = fopenp(path, texts->readBinaryMode->text());
  if (!fp) return stream;
  off_t end = -1;
  if (fseeko(fp, 0, SEEK_END) == 0) end = ftello(fp);
  // The seek back to 0 undoes the one used for measuring. Until setfp below takes the handle,
  // closing it is this function's job.
  if (end < 0 || end > INT32_MAX || fseeko(fp, 0, SEEK_SET) != 0) {
    std::fclose(fp);  // a size the stream cannot address is no usable file
    return stream;
  }
  holder->setfp(fp, path);
  size = static_cast<int32_t>(end);
  return stream;
}

void dirlist(CoreStrg folder, CoreStrg filepat, CoreVect<CoreStrg>& names, int32_t& count, CoreStrg folderpat) {
  std::vector<std::string> found;
  // When the file listing fails, the folder pass is skipped too.
  if (plat::listDir(folder.text(), filepat.text(), plat::ListKind::kFiles, found) && folderpat != CoreStrg("0")) {
    std::vector<std::string> folders;
    if (plat::listDir(folder.text(), folderpat.text(), plat::ListKind::kFolders, folders)) {
      found.insert(found.end(), folders.begin(), folders.end());
    }
  }
  names.resize(static_cast<uint32_t>(found.size()));
  for (std::size_t i = 0; i < found.size(); ++i) *names.at(static_cast<uint32_t>(i)) = strg(found[i]);
  count = static_cast<int32_t>(found.size());
}

bool direxist(const char* path) { return plat::isDir(path); }

void mkdirs(CoreStrg path) {
  CoreStrg drive, folder, name, ext;
  pathsplit(slashes(path), drive, folder, name, ext);
  const std::string f = folder.text();
  std::string acc = drive.text();
  std::size_t start = 0;
  std::size_t end;
  // The folder part "a/b/" makes "a/" and then "a/b/", since a parent must exist before its child.
  while ((end = f.find('/', start)) != std::string::npos) {
    acc += f.substr(start, end + 1 - start);
    if (end > 0) plat::makeDir(acc.c_str());  // a leading "/" alone is the root
    start = end + 1;
  }
}

void delfiles(CoreStrg folder) {
  CoreVect<CoreStrg> names;
  int32_t count = 0;
  // All names are gathered before the first removal, so deleting cannot disturb the listing.
  dirlist(folder, CoreStrg("*"), names, count, CoreStrg("0"));
  for (int32_t i = 0; i < count; ++i) {
    const CoreStrg& name = *names.at(static_cast<uint32_t>(i));
    if (name == CoreStrg("0")) continue;
    plat::removeFile((folder + name).text());
  }
}

bool rmtree(const char* folder) { return folder && plat::removeTree(folder); }

double filedays(CoreStrg path) {
  int64_t ms = 0;
  if (!plat::fileLocalMs(path.text(), ms)) return 0.0;
  // Noon on 1 January 2000 is 946728000000 ms, or 10957.5 days; adding 25569 gives 36526.5.
  return static_cast<double>(ms) / kMsPerDay + kUnixEpochDays;
}

double dayutc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return std::floor(static_cast<double>(ms) / kMsPerDay) + kUnixEpochDays;
}

double nowdays() { return plat::tickMs() * 0.001 * (1.0 / 86400.0); }

CoreStrg modpath(const void* module, CoreStrg& folder) {
  const CoreStrg path = strg(plat::modulePath(module));
  folder = pathdir(path);
  return filename(path, true);
}

CoreStrg regread(CoreStrg key, CoreStrg value) {
  std::string problem;
  const std::string v = plat::readSetting(key.text(), value.text(), &problem);
  if (!problem.empty()) logHook(problem.c_str());
  // A value that is too long is dropped whole, not cut.
  if (v.size() > kMaxValueChars) return CoreStrg("0");
  return strg(v);
}

bool itembytes(FsysItems& fsys, CoreStrg name, CoreVect<uint8_t>& bytes) {
  uint8_t existed = 0;
  const CoreStrg none("0");
  const int32_t id = fsys.regit(name, existed, 0, 0, 0, 0, none, none, none);
  if (id < 0) return false;
  fsys.loadi(id, 1, none);
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (!fsys.memitem(id, data, size) || !data || size <= 0) return false;
  // Resized only after every check has passed, so a failure leaves the caller's array alone. The
  // bytes are copied because the manager's own last only until it next changes the item.
  bytes.resize(static_cast<uint32_t>(size));
  std::memcpy(bytes.at(0), data, static_cast<std::size_t>(size));
  return true;
}

BmpDecodeFn setbmpdecoder(BmpDecodeFn fn) noexcept { return bmpDecoder.exchange(fn); }

void* bmpitem(FsysItems& fsys, CoreStrg name) {
  // Read once, so a decoder removed meanwhile cannot turn the pointer null between test and call.
  // Testing it first means that without a decoder the item is neither registered nor loaded.
  const BmpDecodeFn decode = bmpDecoder.load();
  if (!decode) return nullptr;
  CoreVect<uint8_t> bytes;
  if (!itembytes(fsys, name, bytes)) return nullptr;
  return decode(bytes.at(0), static_cast<int32_t>(bytes.count()));
}
