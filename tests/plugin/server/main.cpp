// The test engine server program: builds a real engine object from a
// configuration folder and serves it until it is ended by its pid.
//
//   remote_server DIR NAME RATE SCRIPT RECORD PIPE
//
// SCRIPT is a script file ("-" for none), RECORD the file the commands are
// recorded in ("-" for none), PIPE the pipe server number (below 0: none).
// It prints "port N" once it listens.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <execinfo.h>
#include <unistd.h>

#include "engine/plugin/PctxMake.h"
#include "tests/plugin/server/EngineServer.h"

namespace {

// crashed: the stack of a fault to standard error, for the test's log.
void crashed(int sig) {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, 2);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGSEGV, crashed);
  if (argc != 7) {
    std::fprintf(stderr, "usage: remote_server DIR NAME RATE SCRIPT RECORD PIPE\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  PctxEngine args;
  args.pool = CoreHndl<CorePool>(new CorePool);
  args.folder = CoreStrg(argv[1]);
  args.name = CoreStrg(argv[2]);
  args.rate = std::atoi(argv[3]);
  args.stamp = CoreHndl<CoreTstp>(new CoreTstp);
  CoreHndl<CoreEngn> eng = pctxeng(args);
  std::string script;
  if (std::string(argv[4]) != "-") {
    std::ifstream in(argv[4]);
    std::stringstream s;
    s << in.rdbuf();
    script = s.str();
  }
  EngineServer server(*eng, ServerScript::parse(script), std::string(argv[5]) == "-" ? "" : argv[5]);
  const int32_t port = server.listenTcp();
  const int32_t pipe = std::atoi(argv[6]);
  if (port == 0 || (pipe >= 0 && !server.listenPipe(pipe))) {
    std::fprintf(stderr, "remote_server: cannot listen\n");
    return 1;
  }
  server.start();
  std::printf("port %d\n", port);
  std::fflush(stdout);
  for (;;) ::pause();
}
