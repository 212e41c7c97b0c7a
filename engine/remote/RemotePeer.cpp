/*
 * Decides whether a channel may go to a given host and port: the host must be a dotted IPv4
 * address that is loopback or listed in the settings.
 */
#include "engine/remote/RemotePeer.h"

#include <arpa/inet.h>

#include <string>

#include "engine/platform/Settings.h"
#include "engine/remote/RemoteLimits.h"
#include "engine/runtime/Logger.h"

namespace {

// listedHost: `addr` is one of the comma-separated addresses of RemoteHosts.
bool listedHost(uint32_t addr) {
  const std::string list = plat::readSetting(plat::kEngineKey, kSetHosts);
  std::size_t at = 0;
  // An empty list still gets one pass, with an empty item that matches nothing; after the last
  // item `at` is size + 1, which ends the loop.
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(at, comma - at);
    const std::size_t first = item.find_first_not_of(" \t");
    const std::size_t last = item.find_last_not_of(" \t");
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    in_addr a{};
    if (!item.empty() && ::inet_pton(AF_INET, item.c_str(), &a) == 1 && a.s_addr == addr) return true;
    at = comma + 1;
  }
  return false;
}

}  // namespace

bool remotePeer(const CoreStrg& host, int32_t port, uint32_t* addr) {
  in_addr a{};
  const char* text = host.text();
  if (port < 1 || port > 65535 || ::inet_pton(AF_INET, text, &a) != 1) {
    logerr(CoreStrg("Remote peer refused: not a dotted IPv4 address and port: ") + host + CoreStrg(":") +
               CoreStrg(static_cast<int>(port)),
           1);
    return false;
  }
  const bool loopback = (ntohl(a.s_addr) >> 24) == 127;
  if (!loopback && !listedHost(a.s_addr)) {
    logerr(CoreStrg("Remote peer refused: not loopback and not listed in RemoteHosts: ") + host, 1);
    return false;
  }
  *addr = a.s_addr;
  // `addr` is written in network byte order, and only on success.
  return true;
}
