/*
 * Owns one C stream at a time, closing the current one on replacement, close or destruction.
 */
#include "engine/runtime/CoreFile.h"

CoreFile::~CoreFile() {
  if (fp) std::fclose(fp);
}

void CoreFile::close() {
  if (fp) {
    std::fclose(fp);
    fp = nullptr;
  }
  path = CoreStrg();
}

void CoreFile::setfp(FILE* stream, CoreStrg newPath) {
  if (fp) std::fclose(fp);
  fp = stream;
  if (newPath.tagged()) path = newPath;
}
