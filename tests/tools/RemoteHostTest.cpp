// The engine's effect library (talvoncore) in the VST 2.4 test host with a
// configuration that names the test engine server, over TCP loopback and
// over the pipe substitute: the effect connects through its own plug-in
// context, plays a selected program and round-trips its state through the
// server, sample for sample as the same library opened without a server,
// and closing it sends the close command on all three connections.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/ServerRig.h"
#include "tests/support/EngineDir.h"
#include "tests/support/SocketFolder.h"
#include "tests/support/TreePath.h"
#include "tests/tools/HostRun.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/vsthost/VstHost.h"

namespace {

// nameServer: the demo library's master configuration, naming the server at
// `address`:`port` (address "." is the pipe substitute, port its number).
std::string nameServer(const std::string& address, int32_t port) {
  std::string cfg = DemoLibrary::masterConfig();
  const std::string link = "<L9WVOSHSADDRESS>" + address + "</L9WVOSHSADDRESS><L9WVOSHSPORT>" +
                           std::to_string(port) + "</L9WVOSHSPORT>";
  cfg.insert(cfg.find("</MASTER>"), link);
  return cfg;
}

// RemotePlay: what one effect gave: its output and its state before and
// after the state was given back to it.
struct RemotePlay {
  hostrun::Chans out;
  std::vector<uint8_t> state, restored;
};

// remotePlay: the effect at `library` opened, "Dynamics" selected, played,
// its state taken, given back and taken again, then closed.
RemotePlay remotePlay(const std::string& library, const hostrun::Chans& in) {
  RemotePlay p;
  vsthost::HostScript s;
  s.block = 256;
  std::string error;
  auto h = vsthost::VstHost::load(library, error, s);
  EXPECT_NE(h, nullptr) << error;
  if (!h) return p;
  h->open();
  h->setRate(s.rate);
  h->setBlock(s.block);
  h->resume();
  const int32_t program = h->findProgram("Dynamics");
  EXPECT_GT(program, 0);
  h->setProgram(program);
  hostrun::settle(*h);
  EXPECT_EQ(h->programName(), "Dynamics");
  p.out = hostrun::run(*h, hostrun::Entry::Float, in, {256});
  p.state = h->chunk();
  EXPECT_TRUE(h->setChunk(p.state));
  p.restored = h->chunk();
  h->suspend();
  h->close();
  return p;
}

class RemoteHost : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(RemoteHost, PlaysAndKeepsItsStateThroughTheServerAsWithout) {
  const bool pipe = GetParam();
  SocketFolder sockets;  // the server, a child, inherits it
  EngineDir d(TV_TALVONCORE);
  const hostrun::Chans in = hostrun::noise(12000, 4242, 0.5);
  const RemotePlay local = remotePlay(d.library, in);
  ASSERT_FALSE(local.state.empty());

  const int32_t number = pipe ? 81 : -1;
  ServerRig server(d.dir.path(), "", number);
  ASSERT_GT(server.port(), 0);
  d.dir.put("talvoncore.xml", nameServer(pipe ? "." : "127.0.0.1", pipe ? number : server.port()));
  const RemotePlay remote = remotePlay(d.library, in);

  // The effect connected with the handshake and its calls reached the server.
  std::vector<std::string> rec = server.record();
  const auto lines = [&rec](const std::string& part) {
    int n = 0;
    for (const std::string& l : rec) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_EQ(lines(" cmd=1 folder="), 1);
  EXPECT_GT(lines("type=prcss"), 0);
  EXPECT_GT(lines("type=getck"), 0);
  EXPECT_GT(lines("type=setck"), 0);

  ASSERT_EQ(remote.out.size(), local.out.size());
  double energy = 0.0;
  for (size_t c = 0; c < local.out.size(); ++c)
    for (size_t i = 0; i < local.out[c].size(); ++i) {
      ASSERT_EQ(remote.out[c][i], local.out[c][i]) << "channel " << c << " frame " << i;
      energy += local.out[c][i] * local.out[c][i];
    }
  EXPECT_GT(energy, 0.0);
  EXPECT_EQ(remote.state, local.state);
  EXPECT_EQ(remote.restored, local.restored);

  // The close reaches all three connections (the server reads it a moment
  // after the effect has gone).
  for (int i = 0; i < 300 && lines("cmd=3") < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rec = server.record();
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(lines("conn=" + std::to_string(c) + " cmd=3"), 1) << c;
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteHost, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? std::string("Pipe") : std::string("Tcp"); });
