// Channels against a peer on this machine: the write buffer and its flushes
// (sends counted by the socket layer), the greeting, a peer that went away,
// the kind of an address, the hosts a channel may reach, and the pipe
// rendezvous with servers that behave and servers that do not.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "engine/platform/Settings.h"
#include "engine/remote/CoreSckt.h"
#include "engine/remote/RemotePeer.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

namespace {

const int32_t kStreamKinds[] = {kChanTcp, kChanPipe, kChanLocal};

// sockets: the names left in the socket folder.
int sockets(const SocketFolder& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) n += e.is_socket() ? 1 : 0;
  return n;
}

}  // namespace

TEST(RemoteChan, TheWriteBufferLeavesWholeAtItsFlush) {
  for (const int32_t kind : kStreamKinds) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Link link(kind);
    ASSERT_TRUE(link.ok);
    CoreSckt& chan = link.chan;
    const int32_t size = chan.size();
    EXPECT_EQ(size, kind == kChanPipe ? 8192 : 1024);

    uint64_t sends = plat::Socket::sendCalls();
    EXPECT_TRUE(chan.flush()) << "nothing pending";
    EXPECT_EQ(plat::Socket::sendCalls(), sends);

    const std::string full = pattern(static_cast<std::size_t>(size), 1);
    chan.write(full.data(), size);
    EXPECT_EQ(chan.pending(), size) << "a full buffer stays pending";
    EXPECT_EQ(plat::Socket::sendCalls(), sends);
    chan.write("+", 1);
    // A full pipe buffer is more than one frame's payload: two frames.
    EXPECT_EQ(plat::Socket::sendCalls(), sends + (kind == kChanPipe ? 2 : 1)) << "the next byte flushed it";
    EXPECT_EQ(chan.pending(), 1);
    EXPECT_EQ(link.peerTake(full.size()), full);
    EXPECT_TRUE(chan.flush());
    EXPECT_EQ(link.peerTake(1), "+");

    sends = plat::Socket::sendCalls();
    std::string request;
    for (int i = 0; i < 50; ++i) {
      const std::string part = pattern(10, i);
      chan.write(part.data(), 10);
      request += part;
    }
    EXPECT_TRUE(chan.flush());
    EXPECT_EQ(plat::Socket::sendCalls(), sends + 1) << "a request of many writes, one send";
    EXPECT_EQ(link.peerTake(request.size()), request);

    chan.write(request.data(), 100);
    sends = plat::Socket::sendCalls();
    chan.setbf(50);
    EXPECT_EQ(plat::Socket::sendCalls(), sends + 1) << "a size below pending flushes first";
    EXPECT_EQ(chan.pending(), 0);
    EXPECT_EQ(chan.size(), 50);
    EXPECT_EQ(chan.capacity(), size);
    EXPECT_EQ(link.peerTake(100), request.substr(0, 100));

    chan.write(request.data(), 10);
    chan.setbf(4 * size);
    EXPECT_EQ(chan.pending(), 0) << "a larger buffer is fresh: pending bytes went first";
    EXPECT_EQ(chan.capacity(), 4 * size);
    EXPECT_EQ(chan.size(), 4 * size);
    EXPECT_EQ(link.peerTake(10), request.substr(0, 10));

    ASSERT_TRUE(link.peerSend(std::string("L9Wvoshs", 9)));
    EXPECT_TRUE(chan.hello());
    ASSERT_TRUE(link.peerSend(std::string("L9Wvoshz", 9)));
    EXPECT_FALSE(chan.hello()) << "a wrong greeting";
  }
}

TEST(RemoteChan, APeerThatClosedFailsTheFlushWithoutASignal) {
  for (const int32_t kind : kStreamKinds) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Link link(kind);
    ASSERT_TRUE(link.ok);
    link.peer.close();
    // The first send may still be taken by the system; a later one fails.
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) {
      link.chan.write("abc", 3);
      failed = !link.chan.flush();
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(link.chan.ready()) << "a failed send closes the channel";
    char got;
    EXPECT_FALSE(link.chan.readn(&got, 1));
  }
}

TEST(RemoteChan, ChannelsNotReadyReadNothingAndUnknownKindsAreRefused) {
  for (int32_t kind = kChanTcp; kind <= kChanBroadcast; ++kind) {
    CoreSckt chan(kind);
    EXPECT_FALSE(chan.ready());
    EXPECT_FALSE(chan.hello()) << "kind " << kind;
  }
  EXPECT_THROW(CoreSckt(-1), CoreAnsx);
  EXPECT_THROW(CoreSckt(5), CoreAnsx);

  CoreSckt pipe(kChanPipe);
  EXPECT_TRUE(pipe.open(0)) << "a pipe makes nothing at open";
  EXPECT_FALSE(pipe.ready());
}

TEST(RemoteChan, TheKindOfAnAddress) {
  struct Case {
    const char* address;
    int32_t kind;
  };
  for (const Case& c : {Case{".", 2}, Case{" . ", 2}, Case{"\t.\n", 2}, Case{"", 0}, Case{"127.0.0.1", 0},
                        Case{"..", 0}}) {
    EXPECT_EQ(chnkind(CoreStrg(c.address)), c.kind) << "'" << c.address << "'";
  }
}

TEST(RemoteChan, OnlyLoopbackOrListedHostsAreReached) {
  struct Case {
    const char* host;
    int32_t port;
    bool ok;
  };
  const Case cases[] = {
      {"127.0.0.1", 4000, true},   {"127.3.4.5", 1, true},      {"127.0.0.1", 65535, true},
      {"10.0.0.1", 4000, false},   {"255.255.255.255", 4000, false},
      {"127.0.0.1", 0, false},     {"127.0.0.1", 65536, false}, {"127.0.0.1", -1, false},
      {"1.2.3", 4000, false},      {"host.example", 4000, false}, {"", 4000, false},
  };
  for (const Case& c : cases) {
    uint32_t addr = 0;
    EXPECT_EQ(remotePeer(CoreStrg(c.host), c.port, &addr), c.ok) << c.host << ":" << c.port;
  }
  // A refused peer gets nothing: no connect, no datagram.
  for (const int32_t kind : {kChanTcp, kChanDatagram, kChanBroadcast}) {
    for (const char* host : {"10.0.0.1", "255.255.255.255", "host.example"}) {
      CoreSckt chan(kind);
      ASSERT_TRUE(chan.open(0));
      const uint64_t sends = plat::Socket::sendCalls();
      const uint64_t start = plat::monoMs();
      EXPECT_FALSE(chan.cnnct(4000, CoreStrg(host))) << kind << " " << host;
      EXPECT_EQ(plat::Socket::sendCalls(), sends);
      EXPECT_LT(msSince(start), 5000u);
    }
  }

  TempDir dir;
  plat::setSettingsFile(dir.put("settings.ini", "[Software\\Talvon\\Engine]\nRemoteHosts=10.0.0.2, 10.0.0.1\n"));
  uint32_t addr = 0;
  EXPECT_TRUE(remotePeer(CoreStrg("10.0.0.1"), 4000, &addr)) << "listed";
  EXPECT_EQ(addr, htonl(0x0a000001u));
  EXPECT_FALSE(remotePeer(CoreStrg("10.0.0.3"), 4000, &addr)) << "not listed";
  plat::setSettingsFile("");
}

TEST(RemoteChan, ASecondRendezvousOnAConnectedPipeFailsAtOnce) {
  Link link(kChanPipe);
  ASSERT_TRUE(link.ok);
  const uint64_t start = plat::monoMs();
  EXPECT_FALSE(link.chan.cnnct(5, CoreStrg()));
  EXPECT_LT(msSince(start), 5000u);
  EXPECT_FALSE(link.chan.ready());
}

TEST(RemoteChan, TheRendezvousTakesTheNextFreeNameInAPrivateFolder) {
  SocketFolder folder;
  plat::Socket taken = listenAt(folder / "ZARURAROVIDE_0");
  PipeServer server(folder, 5);
  CoreSckt chan(kChanPipe);
  ASSERT_TRUE(chan.cnnct(5, CoreStrg()));
  server.join();
  EXPECT_EQ(server.frame.substr(12).c_str(), std::string("ZARURAROVIDE_1"));
  EXPECT_EQ(server.socketMode, 0600u);
  EXPECT_EQ(server.folderMode, 0700u);
  EXPECT_FALSE(TempDir::exists(folder / "ZARURAROVIDE_1")) << "the private name goes once accepted";

  // The connection carries the channel both ways.
  chan.write("ping", 4);
  ASSERT_TRUE(chan.flush());
  EXPECT_EQ(takePipeFrame(server.peer), pipeFrame(12, "ping"));
  put(server.peer, pipeFrame(12, "po") + pipeFrame(12, "ng"));
  char got[4];
  ASSERT_TRUE(chan.readn(got, 4));
  EXPECT_EQ(std::string(got, 4), "pong");
}

TEST(RemoteChan, ARendezvousWithoutAnAnswerEndsWithinTheLimit) {
  struct Case {
    const char* label;
    bool server;
  };
  for (const Case& c : {Case{"no server", false}, Case{"a server that never connects back", true}}) {
    SCOPED_TRACE(c.label);
    SocketFolder folder;
    std::unique_ptr<PipeServer> server;
    if (c.server) server = std::make_unique<PipeServer>(folder, 5, false);
    CoreSckt chan(kChanPipe);
    chan.limits().connectMs = 300;
    const uint64_t start = plat::monoMs();
    EXPECT_FALSE(chan.cnnct(5, CoreStrg()));
    const uint64_t took = msSince(start);
    EXPECT_GE(took, 250u);
    EXPECT_LT(took, 3000u);
    EXPECT_FALSE(chan.ready());
    if (server) {
      server->join();
      EXPECT_EQ(server->frame.substr(12).c_str(), std::string("ZARURAROVIDE_0"));
    }
    EXPECT_EQ(sockets(folder), c.server ? 1 : 0) << "only the server's own socket is left";
  }
}

TEST(RemoteChan, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* label;
    bool asServer;  // the other user listens at the public socket; else it connects back
  };
  for (const Case& c : {Case{"as the server", true}, Case{"as the peer that connects back", false}}) {
    SCOPED_TRACE(c.label);
    SocketFolder folder;
    const std::string pub = folder / "ZARURAROVIDE_5";
    plat::Socket listener(plat::Socket::Kind::local);
    ASSERT_TRUE(listener.bindLocal(pub));
    if (!c.asServer) {
      ASSERT_TRUE(listener.listen(4));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Another effective user (which SO_PEERCRED reports) that may still
      // reach the root-owned folder through its file-system uid.
      if (::setresuid(0, kOther, 0) != 0) ::_exit(2);
      ::setfsuid(0);
      if (c.asServer && !listener.listen(4)) ::_exit(3);
      plat::Socket in = listener.accept(5000);
      const std::string frame = takePipeFrame(in, 2000);
      // Refused as the server: the engine announces nothing.
      if (c.asServer) ::_exit(frame.empty() ? 0 : 4);
      if (frame.size() < 13) ::_exit(5);
      plat::Socket back(plat::Socket::Kind::local);
      ::_exit(back.connectLocal(folder / frame.substr(12).c_str(), 5000) == 0 ? 0 : 6);
    }
    listener.close();
    CoreSckt chan(kChanPipe);
    chan.limits().connectMs = 1000;
    EXPECT_FALSE(chan.cnnct(5, CoreStrg()));
    EXPECT_FALSE(chan.ready());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's peer ran: " << status;
  }
}

// A TCP server on loopback serves only when its socket is this user's: the
// owner of the connection's far end is looked up, and a listener that
// another user made (here by a file-system uid of that user while it was
// made, which is what the kernel records as its owner) is refused. Neither
// listener ever accepts: the connection waits in its queue, as a server's
// does before it takes it.
TEST(RemoteChan, ATcpServerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a socket of another user";
  struct Case {
    const char* label;
    uid_t owner;
    bool served;
  };
  const Case cases[] = {{"this user's server", ::geteuid(), true}, {"another user's server", 65534, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = ::setfsuid(c.owner);
    plat::Socket listener(plat::Socket::Kind::tcp);
    ::setfsuid(static_cast<uid_t>(before));
    ASSERT_TRUE(listener.bindInet(0) && listener.listen(4));
    CoreSckt chan(kChanTcp);
    ASSERT_TRUE(chan.open(0));
    EXPECT_EQ(chan.cnnct(listener.localPort(), CoreStrg("127.0.0.1")), c.served);
    EXPECT_EQ(chan.ready(), c.served);
  }
}

TEST(RemoteChan, ALocalSocketPathThatDoesNotFitIsRefused) {
  SocketFolder folder;
  const std::string deep = folder.path() + "/" + std::string(100, 'd');
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  CoreSckt local(kChanLocal);
  EXPECT_FALSE(local.open(0));
  EXPECT_FALSE(local.ready());
  CoreSckt pipe(kChanPipe);
  pipe.limits().connectMs = 100;
  EXPECT_FALSE(pipe.cnnct(5, CoreStrg()));
  ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}
