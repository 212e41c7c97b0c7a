#pragma once
// EngineServer: the test engine server: serves a real engine object to
// remote links over TCP on 127.0.0.1 and over the pipe substitute's public
// socket. Each connection gets the greeting and then its requests are read,
// mapped back through the shared command table and run on the engine; the
// commands served are recorded per connection. A script sets the answers of
// codes only a server knows and can make the server refuse a command, stall
// on it, close the connection at it or answer it with oversized fields.
// Test infrastructure, not a product.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Socket.h"
#include "engine/plugin/CoreEngn.h"

// ServerScript: what the test asks of the server.
struct ServerScript {
  std::map<int32_t, std::string> texts;  // getbs answers by setting code
  std::map<int32_t, int32_t> ints;       // getbi answers by setting code
  int32_t hello = 1;                     // the handshake's reply value
  std::set<int32_t> refuse, stall, close, oversize;  // commands so treated

  // parse: lines "text CODE VALUE", "int CODE VALUE", "hello V",
  // "refuse|stall|close|oversize CMD"; others are ignored.
  static ServerScript parse(const std::string& text);
};

class EngineServer {
 public:
  // EngineServer: serves `eng` (not owned) by `script`, appending one line
  // per command to the file `record` (none when empty).
  EngineServer(CoreEngn& eng, ServerScript script, std::string record);
  ~EngineServer();
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // listenTcp: listens on 127.0.0.1 at a free port; the port, 0 on failure.
  int32_t listenTcp();
  // listenPipe: listens at the public socket of pipe server `number`.
  bool listenPipe(int32_t number);
  // start: accepts on every listener, each connection on its own thread.
  void start();

  // serve: one connection's requests until it closes (also the fuzz
  // target's entry, on a channel fed with a peer's bytes).
  void serve(CoreSckt& ch, int32_t id);

 private:
  void note(const std::string& line);
  void acceptTcp();
  void acceptPipe();

  CoreEngn& eng_;
  ServerScript script_;
  std::string record_;
  std::mutex noteLock_;
  plat::Socket tcp_, pipe_;
  std::string pipeFolder_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> next_{0};
  std::vector<std::thread> threads_;
  std::mutex threadLock_;
};
