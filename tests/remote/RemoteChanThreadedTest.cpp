// Channels against a peer thread on this machine: three channels driven from
// three threads at once (requests and replies go through whole, with nothing
// shared between the channels but the pool of their messages), the write
// buffer and its flushes (sends counted by the socket layer), the greeting,
// a peer that went away, and the pipe rendezvous with servers that behave
// and servers that do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/CoreRmsg.h"
#include "engine/remote/CoreSckt.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

namespace {

// The kinds a Link can set up, each carrying its bytes as one ordered stream. The same test body
// runs over all three because peerTake and peerSend add or strip the pipe frames.
const int32_t kStreamKinds[] = {kChanTcp, kChanPipe, kChanLocal};

// sockets: the names left in the socket folder.
int sockets(const SocketFolder& folder) {
  // Counts socket files alone, so a plain file or a folder in there adds nothing.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) n += e.is_socket() ? 1 : 0;
  return n;
}

}  // namespace

TEST(RemoteChanThreaded, ThreeChannelsCarryCallsAtOnce) {
  constexpr int kCalls = 40;
  CoreHndl<CorePool> pool(new CorePool);
  std::vector<std::unique_ptr<Link>> links;
  for (const int32_t kind : {kChanTcp, kChanPipe, kChanLocal}) {
    // Each Link sits behind a pointer, so the references the threads keep stay good. All links are
    // checked before the first thread starts: an ASSERT that returned with a running thread would
    // end the process in the std::thread destructor.
    links.push_back(std::make_unique<Link>(kind));
    ASSERT_TRUE(links.back()->ok) << "kind " << kind;
  }
  std::vector<std::thread> threads;
  // One slot per channel: a caller thread writes its own slot only, and the slots are read after
  // the joins, so no lock is needed.
  std::vector<int> answered(links.size(), 0);
  for (std::size_t t = 0; t < links.size(); ++t) {
    Link& link = *links[t];
    threads.emplace_back([&link] {  // the peer: answers each request with its number
      for (int i = 0; i < kCalls; ++i) {
        // A request is 29 bytes: size 4 and the int, then size 17 and the text. "call number 1000"
        // has 16 characters plus its zero, and 1000 + i stays at four digits up to 1039, so the
        // length is the same for each call.
        const std::string request = link.peerTake(4 + 4 + 4 + 17);
        if (request.empty()) return;
        // Two int fields, each behind its size: the status 1313, which lets call() return without
        // throwing, then bytes 4 to 7 of the request, which are the caller's i.
        link.peerSend(le32(4) + le32(1313) + le32(4) + request.substr(4, 4));
      }
    });
    threads.emplace_back([&link, &pool, &answered, t] {  // the caller
      CoreRmsg request(pool), reply(pool);
      request.addfd(CoreRfld::kInt);
      request.addfd(CoreRfld::kText);
      reply.addfd(CoreRfld::kInt);
      reply.addfd(CoreRfld::kInt);
      for (int i = 0; i < kCalls; ++i) {
        std::memcpy(request.field(0).data(), &i, 4);
        request.settx(1, CoreStrg(("call number " + std::to_string(1000 + i)).c_str()));
        // The request is only handed to the channel here; the call below sends what is pending
        // before it reads the reply.
        request.write(link.chan);
        try {
          reply.call(link.chan, CoreStrg("echo"));
        } catch (const CoreAnsx&) {
          // An exception leaving a thread would end the process. Returning leaves answered[t]
          // short of kCalls, which the check after the joins reports, and the peer thread ends
          // once its own take times out.
          return;
        }
        int32_t back = -1;
        std::memcpy(&back, reply.field(1).data(), 4);
        if (back == i) ++answered[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (std::size_t t = 0; t < links.size(); ++t) EXPECT_EQ(answered[t], kCalls) << "channel " << t;
  while (!links.empty()) links.pop_back();  // the socket folders go last first
}

TEST(RemoteChan, TheWriteBufferLeavesWholeAtItsFlush) {
  for (const int32_t kind : kStreamKinds) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Link link(kind);
    ASSERT_TRUE(link.ok);
    CoreSckt& chan = link.chan;
    const int32_t size = chan.size();
    EXPECT_EQ(size, kind == kChanPipe ? 8192 : 1024);

    // The counter is static and not tied to this channel, so each check compares with a fresh
    // reading, and the peer sends nothing between a reading and its checks.
    uint64_t sends = plat::Socket::sendCalls();
    EXPECT_TRUE(chan.flush()) << "nothing pending";
    EXPECT_EQ(plat::Socket::sendCalls(), sends);

    const std::string full = pattern(static_cast<std::size_t>(size), 1);
    // Filling the buffer does not flush it, the next byte does: with 1024 bytes pending nothing is
    // sent, then "+" pushes those out and is left alone as the one pending byte.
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
    // 50 writes of 10 bytes make 500, below the smallest buffer of 1024, so no write forces a
    // flush and the single send comes from flush() itself.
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
    // 100 bytes are pending and would not fit in 50. Shrinking changes size() but keeps the
    // storage, so capacity() still gives the first size.
    chan.setbf(50);
    EXPECT_EQ(plat::Socket::sendCalls(), sends + 1) << "a size below pending flushes first";
    EXPECT_EQ(chan.pending(), 0);
    EXPECT_EQ(chan.size(), 50);
    EXPECT_EQ(chan.capacity(), size);
    EXPECT_EQ(link.peerTake(100), request.substr(0, 100));

    chan.write(request.data(), 10);
    // Four times the first size is beyond the capacity, so the storage is replaced, and the 10
    // pending bytes must reach the peer before that.
    chan.setbf(4 * size);
    EXPECT_EQ(chan.pending(), 0) << "a larger buffer is fresh: pending bytes went first";
    EXPECT_EQ(chan.capacity(), 4 * size);
    EXPECT_EQ(chan.size(), 4 * size);
    EXPECT_EQ(link.peerTake(10), request.substr(0, 10));

    // The length 9 takes in the literal's closing zero after its 8 characters; the greeting is
    // sent with it.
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
    // Writing to a closed stream raises SIGPIPE by default, which would kill the test process, so
    // getting past this loop is part of the check. The bound of 20 ends the loop if no flush ever
    // fails.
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

TEST(RemoteChan, ASecondRendezvousOnAConnectedPipeFailsAtOnce) {
  Link link(kChanPipe);
  ASSERT_TRUE(link.ok);
  const uint64_t start = plat::monoMs();
  // Link's constructor has already made the rendezvous. The refused second one also costs the
  // channel its first connection, as ready() shows below.
  EXPECT_FALSE(link.chan.cnnct(5, CoreStrg()));
  EXPECT_LT(msSince(start), 5000u);
  EXPECT_FALSE(link.chan.ready());
}

TEST(RemoteChan, TheRendezvousTakesTheNextFreeNameInAPrivateFolder) {
  SocketFolder folder;
  // Holds the first private name for the whole test, so the channel has to move on from 0 to 1.
  plat::Socket taken = listenAt(folder / "ZARURAROVIDE_0");
  PipeServer server(folder, 5);
  CoreSckt chan(kChanPipe);
  ASSERT_TRUE(chan.cnnct(5, CoreStrg()));
  server.join();
  // The name starts after the 12-byte frame head, and c_str() ends it at its zero. The server's
  // fields may be read because join() came first.
  EXPECT_EQ(server.frame.substr(12).c_str(), std::string("ZARURAROVIDE_1"));
  EXPECT_EQ(server.socketMode, 0600u);
  EXPECT_EQ(server.folderMode, 0700u);
  EXPECT_FALSE(TempDir::exists(folder / "ZARURAROVIDE_1")) << "the private name goes once accepted";

  // The connection carries the channel both ways.
  chan.write("ping", 4);
  ASSERT_TRUE(chan.flush());
  EXPECT_EQ(takePipeFrame(server.peer), pipeFrame(12, "ping"));
  // Two frames of two bytes each: the read of 4 has to carry on from the first frame into the
  // second.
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
    // The last argument keeps the server from connecting back: it takes the announcement and then
    // does nothing.
    if (c.server) server = std::make_unique<PipeServer>(folder, 5, false);
    CoreSckt chan(kChanPipe);
    chan.limits().connectMs = 300;
    const uint64_t start = plat::monoMs();
    EXPECT_FALSE(chan.cnnct(5, CoreStrg()));
    const uint64_t took = msSince(start);
    // Both cases wait out the 300 ms, even with no server to reach. The lower bound leaves 50 ms
    // of slack for timing, the upper one allows for a loaded machine.
    EXPECT_GE(took, 250u);
    EXPECT_LT(took, 3000u);
    EXPECT_FALSE(chan.ready());
    if (server) {
      server->join();
      EXPECT_EQ(server->frame.substr(12).c_str(), std::string("ZARURAROVIDE_0"));
    }
    // The private name is gone after a failure too. What remains is the server's listening socket,
    // numbered 5, or nothing when no server ran.
    EXPECT_EQ(sockets(folder), c.server ? 1 : 0) << "only the server's own socket is left";
  }
}
