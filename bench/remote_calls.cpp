// Costs of a remote call through the test engine server, by wall clock:
// a `getbi` and a 256-frame stereo float audio call (the server's engine is
// not booted, so its audio passes through), over TCP loopback and over the
// pipe substitute, each side by side with a bare socket ping-pong of the
// same request and reply sizes on the same kind of socket. Reports each
// one's time per call in microseconds and ratio = remote call / ping-pong.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Socket.h"
#include "engine/plugin/PctxMake.h"
#include "tests/plugin/server/EngineServer.h"
#include "tools/demo/DemoLibrary.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kPipeNumber = 97;
// Bytes on the wire of each call: header and request, reply (and status).
constexpr std::size_t kGetbiAsk = 6 + 43, kGetbiAnswer = 43 + 8;
constexpr std::size_t kAudioAsk = 6 + 2120, kAudioAnswer = 2120;

// World: the demo library in a folder of its own, its engine served, and
// two connected clients; at exit the clients disconnect and the folder is
// removed.
struct World {
  std::string dir;
  CoreHndl<CoreEngn> served, tcp, pipe;
  std::unique_ptr<EngineServer> server;

  World() {
    char templ[] = "/tmp/tvbench.XXXXXX";
    if (::mkdtemp(templ) == nullptr) throw std::runtime_error("no folder for the demo library");
    dir = templ;
    std::string error;
    DemoLibrary::write(dir, "talvoncore", error);
    served = engine();
    server = std::make_unique<EngineServer>(*served, ServerScript(), std::string());
    const int32_t port = server->listenTcp();
    server->listenPipe(kPipeNumber);
    server->start();
    tcp = engine();
    tcp->conct(CoreStrg("127.0.0.1"), port);
    pipe = engine();
    pipe->conct(CoreStrg("."), kPipeNumber);
  }
  // leave: the clients disconnect and the folder goes; the server and its
  // engine stay until the process ends (their connection threads may still
  // be reading the clients' close).
  void leave() {
    tcp.reset();
    pipe.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  CoreHndl<CoreEngn> engine() const {
    PctxEngine a;
    a.pool = CoreHndl<CorePool>(new CorePool);
    a.folder = CoreStrg((dir + "/").c_str());
    a.name = CoreStrg("talvoncore");
    a.rate = DemoLibrary::kRate;
    a.stamp = CoreHndl<CoreTstp>(new CoreTstp);
    return pctxeng(a);
  }
  static World& get() {
    static World* w = [] {
      auto* made = new World;
      std::atexit([] { get().leave(); });
      return made;
    }();
    return *w;
  }
};

// PingPong: a peer on another thread that answers every `ask` bytes with
// `answer` bytes, over a TCP loopback pair or a local stream socket pair.
class PingPong {
 public:
  PingPong(bool tcp, std::size_t ask, std::size_t answer) : ask_(ask), answer_(answer) {
    if (tcp) {
      plat::Socket listener(plat::Socket::Kind::tcp);
      listener.bindInet(0);
      listener.listen(1);
      mine_ = plat::Socket(plat::Socket::Kind::tcp);
      std::thread t([&] { peer_ = listener.accept(5000); });
      mine_.connectInet(htonl(INADDR_LOOPBACK), static_cast<uint16_t>(listener.localPort()), 5000);
      t.join();
      const int one = 1;
      ::setsockopt(mine_.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(peer_.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    } else {
      int fds[2];
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
      mine_ = plat::Socket(fds[0]);
      peer_ = plat::Socket(fds[1]);
    }
    thread_ = std::thread([this] {
      std::vector<char> in(ask_), out(answer_);
      while (exact(peer_, in.data(), ask_) && peer_.sendAll(out.data(), answer_, 5000)) {
      }
    });
  }
  ~PingPong() {
    mine_.close();
    thread_.join();
  }
  void once() {
    std::vector<char>& b = buf_;
    b.resize(std::max(ask_, answer_));
    mine_.sendAll(b.data(), ask_, 5000);
    exact(mine_, b.data(), answer_);
  }

 private:
  static bool exact(plat::Socket& s, char* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const long r = s.recvSome(p + got, n - got, 5000);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  std::size_t ask_, answer_;
  plat::Socket mine_, peer_;
  std::thread thread_;
  std::vector<char> buf_;
};

// sideBySide: the remote call and the ping-pong on alternate runs.
template <class Ours>
void sideBySide(benchmark::State& state, Ours&& ours, PingPong& ping) {
  using Clock = std::chrono::steady_clock;
  std::chrono::nanoseconds ta{0}, tb{0};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    ping.once();
    const auto t2 = Clock::now();
    ta += t1 - t0;
    tb += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["remote_us"] = static_cast<double>(ta.count()) / 1000.0 / n;
  state.counters["pingpong_us"] = static_cast<double>(tb.count()) / 1000.0 / n;
  state.counters["ratio"] = static_cast<double>(ta.count()) / static_cast<double>(tb.count());
}

void BM_RemoteGetbi(benchmark::State& state) {
  const bool tcp = state.range(0) == 0;
  CoreEngn& e = tcp ? *World::get().tcp : *World::get().pipe;
  PingPong ping(tcp, kGetbiAsk, kGetbiAnswer);
  sideBySide(state, [&] { benchmark::DoNotOptimize(e.getbi(44, nullptr, -1)); }, ping);
  state.SetLabel(tcp ? "tcp" : "pipe");
}
BENCHMARK(BM_RemoteGetbi)->Arg(0)->Arg(1)->UseRealTime();

void BM_RemoteAudio(benchmark::State& state) {
  const bool tcp = state.range(0) == 0;
  CoreEngn& e = tcp ? *World::get().tcp : *World::get().pipe;
  std::vector<float> in[2], out[2];
  void* ip[2];
  void* op[2];
  for (int c = 0; c < 2; ++c) {
    in[c].assign(kFrames, 0.25f);
    out[c].assign(kFrames, 0.0f);
    ip[c] = in[c].data();
    op[c] = out[c].data();
  }
  PingPong ping(tcp, kAudioAsk, kAudioAnswer);
  sideBySide(
      state, [&] { e.prcss(BlockCtx{.in = ip, .out = op, .frames = kFrames, .hostChannels = 2}); }, ping);
  state.SetLabel(tcp ? "tcp" : "pipe");
}
BENCHMARK(BM_RemoteAudio)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
