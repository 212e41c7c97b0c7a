// The engine object's remote link under concurrent use, against the test
// engine server: typed calls from three threads on channels 0 and 2, audio
// blocks on channel 1, and the link connected and disconnected again and
// again while they run. No call may deadlock or break an exchange: the
// server reads every connection's requests in order up to its close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/CoreAnsx.h"
#include "tests/plugin/EngFixture.h"
#include "tests/plugin/ServerRig.h"
#include "tests/support/Until.h"

namespace {

constexpr int16_t kRaceAll = -1;
constexpr int kRaceCycles = 4;
constexpr int kRaceCallers = 4;

// RaceWatch: ends the run with a message when the test has not finished
// within its limit (a deadlock would otherwise hang CI).
class RaceWatch {
 public:
  explicit RaceWatch(int seconds) : t_([this, seconds] {
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_for(g, std::chrono::seconds(seconds), [this] { return done_; })) {
      std::fprintf(stderr, "remote link race: no end after %d s (deadlock)\n", seconds);
      std::abort();
    }
  }) {}
  ~RaceWatch() {
    {
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
    }
    cv_.notify_all();
    t_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread t_;
};

}  // namespace

TEST(RemoteLinkThreaded, CallsAudioConnectAndDisconnectRace) {
  // The server's engine has no configuration: it answers as an engine
  // without one, which is all the race needs.
  TempDir lib;
  ServerRig server(lib.path(), "", -1);
  ASSERT_GT(server.port(), 0);
  EngRig rig(makeFakes(2));
  CoreEngn& e = *rig.eng;
  RaceWatch watch(120);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> calls[kRaceCallers] = {};
  std::atomic<int64_t> raised{0};
  std::vector<std::thread> callers;
  for (int k = 0; k < kRaceCallers; ++k) {
    callers.emplace_back([&, k] {
      float l[64] = {}, r[64] = {};
      void* io[4] = {l, r, l, r};
      CoreCidx ix{0, -1};
      while (!stop.load()) {
        try {
          switch (k) {
            case 0: e.getbi(44, &ix, kRaceAll); break;           // channel 0
            case 1: e.setbd(0, 0.5, nullptr, kRaceAll); break;   // channel 0
            case 2: e.getbs(226, nullptr, kRaceAll); break;      // channel 2
            default:
              e.prcss(BlockCtx{.in = io, .out = io, .frames = 64, .hostChannels = 2});
              break;  // channel 1
          }
        } catch (const CoreAnsx&) {
          // A call that found the link up and its channel closed by the
          // disconnect before it could send: refused, never run locally.
          raised.fetch_add(1);
        }
        calls[k].fetch_add(1);
      }
    });
  }
  // progress: waits until every caller has made `n` more calls.
  const auto progress = [&](int64_t n) {
    int64_t from[kRaceCallers];
    for (int k = 0; k < kRaceCallers; ++k) from[k] = calls[k].load();
    for (int k = 0; k < kRaceCallers; ++k)
      ASSERT_TRUE(spinUntil([&] { return calls[k].load() >= from[k] + n; }));
  };
  int connected = 0;
  for (int cycle = 0; cycle < kRaceCycles; ++cycle) {
    if (e.conct(CoreStrg("127.0.0.1"), server.port())) ++connected;
    progress(3);
    e.dscnt();
    EXPECT_FALSE(e.remote());
    progress(3);
  }
  stop = true;
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(connected, kRaceCycles);

  // Every connection was read request by request up to the close its
  // disconnect sent: no exchange was cut or interleaved with another.
  std::vector<std::string> rec;
  for (int i = 0; i < 500; ++i) {
    rec = server.record();
    if (std::count_if(rec.begin(), rec.end(), [](const std::string& l) { return l.find(" cmd=3") != std::string::npos; }) >=
        3 * connected)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::map<std::string, std::vector<std::string>> byConn;
  for (const std::string& l : rec) byConn[l.substr(0, l.find(' '))].push_back(l);
  EXPECT_EQ(static_cast<int>(byConn.size()), 3 * connected);
  int typed = 0;
  for (const auto& [conn, lines] : byConn) {
    SCOPED_TRACE(conn);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" cmd=3"), std::string::npos) << lines.back();
    for (const std::string& l : lines) {
      EXPECT_EQ(l.find("unreadable"), std::string::npos) << l;
      EXPECT_EQ(l.find("unknown"), std::string::npos) << l;
      EXPECT_EQ(l.find("failed"), std::string::npos) << l;
      typed += l.find("type=") != std::string::npos ? 1 : 0;
    }
  }
  EXPECT_GT(typed, 0);
}

namespace {

// HostilePeer: a TCP server on loopback, on a thread of its own, that takes
// the link's three connections and then misbehaves as `act` says with the
// first of them. It ends when the link lets its connections go (a send then
// fails) or when its own limit runs out.
class HostilePeer {
 public:
  using Act = std::function<void(plat::Socket& first, std::atomic<int64_t>& sent)>;
  explicit HostilePeer(bool greets, Act act) : listener_(plat::Socket::Kind::tcp) {
    listener_.bindInet(0);
    listener_.listen(4);
    thread_ = std::thread([this, greets, act] {
      plat::Socket conns[3];
      for (plat::Socket& c : conns) {
        c = listener_.accept(kPeerLimitMs);
        if (!c.valid()) break;
        if (greets && !c.sendAll(kGreeting, sizeof kGreeting, kPeerLimitMs)) return;
        if (!greets) break;  // the first connection is all it serves
      }
      if (conns[0].valid()) act(conns[0], sent);
    });
  }
  ~HostilePeer() { finish(); }
  int32_t port() const { return listener_.localPort(); }
  // finish: waits for the peer's end (its own limit bounds it); the bytes
  // it got out after its greetings.
  int64_t finish() {
    if (thread_.joinable()) thread_.join();
    return sent.load();
  }

  static constexpr int32_t kPeerLimitMs = 15000;
  static constexpr char kGreeting[9] = {'L', '9', 'W', 'v', 'o', 's', 'h', 's', '\0'};
  std::atomic<int64_t> sent{0};

 private:
  plat::Socket listener_;
  std::thread thread_;
};

}  // namespace

// A server that sends its greeting one byte a second, or floods the
// handshake's reply with a field of 48 MiB: the open gives up within the
// set-up time and the engine stays local; of the flood the link takes no
// more than the socket buffers hold before it lets go.
TEST(RemoteLinkThreaded, ASlowOrFloodingServerLeavesTheEngineLocal) {
  constexpr int64_t kFlood = int64_t{48} << 20;
  struct Case {
    const char* label;
    bool greets;
    HostilePeer::Act act;
  };
  const Case cases[] = {
      {"one byte a second", false,
       [](plat::Socket& s, std::atomic<int64_t>& sent) {
         for (const char b : HostilePeer::kGreeting) {
           if (!s.sendAll(&b, 1, HostilePeer::kPeerLimitMs)) return;
           sent.fetch_add(1);
           std::this_thread::sleep_for(std::chrono::seconds(1));
         }
       }},
      {"a flooding handshake reply", true,
       [](plat::Socket& s, std::atomic<int64_t>& sent) {
         const unsigned char size[4] = {0, 0, 0, 3};  // 48 MiB, little-endian
         if (!s.sendAll(size, sizeof size, HostilePeer::kPeerLimitMs)) return;
         const std::vector<char> chunk(int64_t{1} << 16, 'x');
         while (sent.load() < kFlood && s.sendAll(chunk.data(), chunk.size(), 5000)) sent.fetch_add(chunk.size());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngRig rig(makeFakes(1));
    CoreEngn& e = *rig.eng;
    HostilePeer peer(c.greets, c.act);
    const uint64_t start = plat::monoMs();
    EXPECT_FALSE(e.cnhsk(CoreStrg("127.0.0.1"), peer.port(), CoreStrg("cfg/"), CoreStrg("talvoncore.xml"), false));
    EXPECT_LT(plat::monoMs() - start, 20000u);
    EXPECT_FALSE(e.remote());
    for (int ch = 0; ch < 3; ++ch) EXPECT_FALSE(e.link()[ch].chan.valid()) << ch;
    EXPECT_NO_THROW(e.getbi(44, nullptr, kRaceAll));  // answered here
    const int64_t sent = peer.finish();
    if (c.greets) {
      EXPECT_LT(sent, int64_t{16} << 20);
    }
  }
}
