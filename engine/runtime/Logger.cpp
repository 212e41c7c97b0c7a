#include "engine/runtime/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/platform/Thread.h"
#include "engine/runtime/LogHook.h"
#include "engine/runtime/LogQueue.h"

namespace {

std::atomic<int16_t> level{-1};
std::atomic<int64_t> limit{kLogLimitDefault};

// The bound texts and the lock that guards them. Both are constant-initialised
// and trivially destructible, so they are usable while the library's constants
// are built and released, before and after every other global object.
const LogTexts* bound = nullptr;
std::atomic_flag busy = ATOMIC_FLAG_INIT;

// SettingsLock: holds the settings lock for a scope. It is held only while
// texts are copied, never across file access.
class SettingsLock {
 public:
  SettingsLock() noexcept {
    while (busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~SettingsLock() { busy.clear(std::memory_order_release); }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
};

// Kinds of line, each with its own opening.
enum class Form { plain, error, tag, file };

// unset: a folder or name setting that stops all writing.
bool unset(const CoreStrg& s) noexcept {
  const char* t = s.text();
  return t[0] == '\0' || std::strcmp(t, "0") == 0;
}

void writeAll(int fd, const char* p, std::size_t n) noexcept {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// appendEscaped: appends `text` with its control characters escaped, so that
// one message is one line: a line feed as a backslash and 'n', every other
// byte below 0x20 and 0x7F as a backslash, 'x' and two hex digits.
void appendEscaped(std::string& line, const char* text) {
  static const char hex[] = "0123456789ABCDEF";
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      line.append("\\n");
    } else if (c < 0x20 || c == 0x7F) {
      const char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
      line.append(esc, 4);
    } else {
      line.push_back(*p);
    }
  }
}

// openFolder: the folder of the log file at `path`, opened as a folder that
// is not a symbolic link (its trailing separators dropped, so that the link
// test applies to the folder itself); -1 when it is missing, a link or no
// folder.
int openFolder(const std::string& path) noexcept {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ::open(".", flags);
  std::size_t end = cut;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return ::open("/", flags);
  try {
    return ::open(std::string(path, 0, end).c_str(), flags);
  } catch (...) {
    return -1;
  }
}

// openIn: opens `name` in the folder for appending, creating it owner-only.
// Only a regular file with one name is used: never a link, a FIFO (opened
// without blocking, so a FIFO with no reader cannot stall the caller), a
// device, or a file with further hard links through which the log would
// reach elsewhere. An existing file readable or writable by others is made
// owner-only first; when that fails it is refused.
int openIn(int dir, const char* name, struct stat& st) noexcept {
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Held while a line is written: the size check, the renaming of a full file
// and the append are one step for the threads of this process, so the file
// never passes its bound.
std::mutex writing;

// rotate: renames the full file `name` (the one `seen` describes) to
// `name` + ".1". A file at `name` that is not `seen` any more was renamed by
// another process's writer already. False when the rename fails.
bool rotate(int dir, const std::string& name, const struct stat& seen) {
  struct stat now;
  if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (now.st_ino != seen.st_ino || now.st_dev != seen.st_dev) return true;
  return ::renameat(dir, name.c_str(), dir, (name + ".1").c_str()) == 0;
}

// openLog: opens the log file at `path` for appending a line of `need`
// bytes, first starting a new file when the line would take the current one
// past the size bound. -1 when the file cannot or must not be written.
int openLog(const std::string& path, std::size_t need) noexcept {
  try {
    const std::size_t cut = path.rfind('/');
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty()) return -1;
    const int dir = openFolder(path);
    if (dir < 0) return -1;
    struct stat st;
    int fd = openIn(dir, name.c_str(), st);
    const int64_t most = limit.load(std::memory_order_relaxed);
    if (fd >= 0 && st.st_size > 0 && st.st_size + static_cast<int64_t>(need) > most) {
      ::close(fd);
      fd = rotate(dir, name, st) ? openIn(dir, name.c_str(), st) : -1;
      // Another process's writer may have filled the new file meanwhile:
      // the bound holds, the line is dropped.
      if (fd >= 0 && st.st_size > 0 && st.st_size + static_cast<int64_t>(need) > most) {
        ::close(fd);
        fd = -1;
      }
    }
    ::close(dir);
    return fd;
  } catch (...) {
    return -1;
  }
}

// Lines of the audio path: queued here, written by the logger's own thread.
// Set for the calling thread by logrt; the thread's id is read once, at its
// first queued line. Both placed at load time (initial-exec), so that an
// audio thread's first call allocates nothing.
thread_local bool audioThread [[gnu::tls_model("initial-exec")]] = false;
thread_local uint32_t audioTid [[gnu::tls_model("initial-exec")]] = 0;

// queue: the line queue, made on first use (logbind makes it before any audio
// thread can log).
LogQueue& queue() noexcept {
  static LogQueue q;
  return q;
}

// write: writes `head` + `body` + `tail` as one line of thread `tid`, the
// head of an error form taken from the bound texts.
void write(Form form, unsigned long tid, const char* head, const char* body, const char* tail) {
  const int pid = static_cast<int>(plat::processId());
  std::string path;
  std::string open;
  {
    SettingsLock guard;
    if (bound == nullptr || unset(*bound->folder) || unset(*bound->name)) return;
    path.assign(bound->folder->text()).append(bound->name->text());
    switch (form) {
      case Form::plain: break;
      case Form::error: open.assign(bound->errorMark->text()).append(" "); break;
      case Form::tag: open.assign(bound->errorMark->text()).append(bound->errorInTag->text()).append(" "); break;
      case Form::file: open.assign(bound->errorMark->text()).append(bound->errorInFile->text()).append(" "); break;
    }
  }
  char ids[40];
  std::snprintf(ids, sizeof ids, "%i-%lu ", pid, tid);
  std::string line;
  line.reserve(std::strlen(ids) + open.size() + std::strlen(head) + std::strlen(body) + std::strlen(tail) + 1);
  line.append(ids);
  appendEscaped(line, open.c_str());
  appendEscaped(line, head);
  appendEscaped(line, body);
  appendEscaped(line, tail);
  const auto most = static_cast<std::size_t>(limit.load(std::memory_order_relaxed));
  if (line.size() >= most) line.resize(most - 1);
  line.append("\n");

  std::lock_guard<std::mutex> guard(writing);
  const int fd = openLog(path, line.size());
  if (fd < 0) return;  // an unwritable or refused place drops the line without notice
  writeAll(fd, line.data(), line.size());
  ::close(fd);
}

// Held while queued lines are taken out and written, and while a line of a
// thread that writes its own follows them: the lines reach the file in the
// order in which they were logged.
std::mutex draining;

// drainLocked: writes every queued line; the number taken out. The caller
// holds `draining`.
int drainLocked() {
  int taken = 0;
  LogQueue::Line l;
  while (queue().pop(l)) {
    ++taken;
    try {
      write(static_cast<Form>(l.form), l.thread, "", l.text, "");
    } catch (...) {
      // a line that cannot be written is dropped
    }
  }
  return taken;
}

// drain: writes every queued line (the logger thread, a flush, the
// unbinding); the number taken out.
int drain() {
  std::lock_guard<std::mutex> guard(draining);
  return drainLocked();
}

// emit: one line of the calling thread: queued on an audio thread (a full
// queue drops it and counts), else written at once, after the lines the
// audio threads queued before it, so that a thread that may write brings
// them out without waiting for the logger's thread.
void emit(Form form, const char* head, const char* body, const char* tail) {
  if (audioThread) {
    // The thread's id is read at its first queued line.
    if (audioTid == 0) audioTid = plat::threadId();
    const char* parts[3] = {head, body, tail};
    queue().push(static_cast<uint8_t>(form), audioTid, parts, 3);
    return;
  }
  std::lock_guard<std::mutex> guard(draining);
  (void)drainLocked();
  write(form, plat::threadId(), head, body, tail);
}

// The logger's own thread: drains the queue while a vocabulary is bound.
// Audio threads cannot wake it (they make no system call), so it looks at
// the queue by itself: every kBusyWait while lines keep coming, every
// kIdleWait once a look found none, so that a process whose audio threads
// log nothing is not woken every few milliseconds for nothing. A line of
// any other thread writes the queued lines first (emit), and logflush and
// the unbinding write them all. Started by logbind, stopped (after a last
// drain) when it unbinds. A thread still running when the library is
// unloaded or the process exits is stopped and joined by the writer's
// destructor, before the code and the state it runs on go away.
constexpr std::chrono::milliseconds kBusyWait{5};
constexpr std::chrono::milliseconds kIdleWait{100};

struct Writer {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread* thread = nullptr;
  ~Writer();
};

Writer& writer() {
  // The queue is made first, so it is destroyed after the writer whose
  // thread drains it.
  queue();
  static Writer w;
  return w;
}

void startWriter() {
  Writer& w = writer();
  std::lock_guard<std::mutex> g(w.lock);
  if (w.thread != nullptr) return;
  w.stop = false;
  try {
    w.thread = new std::thread([&w] {
      std::unique_lock<std::mutex> g(w.lock);
      bool busy = false;
      while (!w.stop) {
        w.wake.wait_for(g, busy ? kBusyWait : kIdleWait);
        g.unlock();
        busy = drain() > 0;
        g.lock();
      }
    });
  } catch (...) {
    w.thread = nullptr;  // no thread: queued lines wait for logflush
  }
}

void stopWriter(Writer& w) {
  std::thread* t = nullptr;
  {
    std::lock_guard<std::mutex> g(w.lock);
    t = w.thread;
    w.thread = nullptr;
    w.stop = true;
  }
  w.wake.notify_all();
  if (t != nullptr) {
    if (t->joinable()) t->join();
    delete t;
  }
}

Writer::~Writer() {
  try {
    stopWriter(*this);
  } catch (...) {
    // a thread that cannot be joined is left to the process's end
  }
}

void hookToLog(const char* text) noexcept {
  try {
    if (1 <= level.load(std::memory_order_relaxed)) emit(Form::error, "", text, "");
  } catch (...) {
    // a report that cannot be written is dropped
  }
}

// setting: copies `value` into a bound setting when it is a constructed string.
void setting(CoreStrg* LogTexts::*which, const CoreStrg& value) {
  if (!value.tagged()) return;
  SettingsLock guard;
  if (bound != nullptr) *(bound->*which) = value;
}

}  // namespace

const LogTexts* logbind(const LogTexts* texts) noexcept {
  // Lines queued so far are written to the place bound now, before it goes.
  try {
    if (texts == nullptr) stopWriter(writer());
    drain();
  } catch (...) {
  }
  const LogTexts* previous;
  {
    SettingsLock guard;
    previous = bound;
    bound = texts;
  }
  if (texts != nullptr) {
    try {
      startWriter();
    } catch (...) {
    }
    setLogHook(&hookToLog);
  } else if (LogHookFn hook = setLogHook(nullptr); hook != &hookToLog) {
    setLogHook(hook);  // somebody else's hook stays connected
  }
  return previous;
}

void loginit(int16_t lvl) noexcept { level.store(lvl, std::memory_order_relaxed); }

int16_t loglevel() noexcept { return level.load(std::memory_order_relaxed); }

void loglimit(int64_t bytes) noexcept {
  limit.store(bytes < kLogLimitMin ? kLogLimitMin : bytes, std::memory_order_relaxed);
}

int64_t loglimitnow() noexcept { return limit.load(std::memory_order_relaxed); }

void logfold(CoreStrg folder) { setting(&LogTexts::folder, folder); }

void logname(CoreStrg name) { setting(&LogTexts::name, name); }

namespace {

// message: an ordinary line: ">" and one "-" per depth level (at most 64),
// built without allocating, then the text and "<".
void message(const char* text, int32_t depth) {
  char head[66] = ">";
  const int32_t d = depth < 0 ? 0 : (depth > 64 ? 64 : depth);
  for (int32_t i = 0; i < d; ++i) head[1 + i] = '-';
  head[1 + d] = '\0';
  emit(Form::plain, head, text, "<");
}

}  // namespace

void logmsg(CoreStrg text, int32_t depth, int16_t lvl) {
  if (lvl > level.load(std::memory_order_relaxed)) return;
  message(text.text(), depth);
}

void logerr(CoreStrg text, int16_t lvl) {
  if (lvl > level.load(std::memory_order_relaxed)) return;
  emit(Form::error, "", text.text(), "");
}

void logmsg(const LogLine& text, int32_t depth, int16_t lvl) noexcept {
  if (lvl > level.load(std::memory_order_relaxed)) return;
  try {
    message(text.text(), depth);
  } catch (...) {
    // off the audio path a line that cannot be written is dropped
  }
}

void logerr(const LogLine& text, int16_t lvl) noexcept {
  if (lvl > level.load(std::memory_order_relaxed)) return;
  try {
    emit(Form::error, "", text.text(), "");
  } catch (...) {
  }
}

void logetag(CoreStrg text) {
  if (1 > level.load(std::memory_order_relaxed)) return;
  emit(Form::tag, "", text.text(), "");
}

void logefile(CoreStrg text, int16_t lvl) {
  if (lvl > level.load(std::memory_order_relaxed)) return;
  emit(Form::file, "", text.text(), "");
}

void logapnd(CoreStrg text) { emit(Form::plain, "", text.text(), ""); }

bool logrt(bool on) noexcept {
  const bool was = audioThread;
  audioThread = on;
  return was;
}

void logflush() noexcept {
  try {
    drain();
  } catch (...) {
  }
}

int64_t logdrops() noexcept { return queue().dropped(); }

void logcons(CoreStrg text) {
  std::string line("talvon: ");
  appendEscaped(line, text.text());
  line.append("\n");
  writeAll(STDERR_FILENO, line.data(), line.size());
}
