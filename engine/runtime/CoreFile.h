#pragma once
// CoreFile: holder of one open C stream and the path it was opened with. Every
// writer of text and container files keeps its open file in one, usually
// shared through a CoreHndl<CoreFile>; the last holder's release closes the
// stream.
//
// No internal locking: one thread at a time, under the owner's lock where the
// owner is shared.
#include <cstdio>

#include "engine/runtime/CoreStrg.h"

class CoreFile {
 public:
  CoreFile() = default;
  CoreFile(const CoreFile&) = delete;
  CoreFile& operator=(const CoreFile&) = delete;
  // Closes the stream when one is still open.
  ~CoreFile();

  // close: closes the stream when one is open (fp becomes null) and frees the
  // path text.
  void close();
  // setfp: set file pointer: closes the current stream when one is open, then
  // takes `stream` (which may be null) and copies `newPath` into path when it
  // is a constructed string.
  void setfp(FILE* stream, CoreStrg newPath);

  // The open stream, or null when closed.
  FILE* fp = nullptr;
  // The path the stream was opened with.
  CoreStrg path;
};
