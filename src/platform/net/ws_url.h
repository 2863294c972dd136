#pragma once

#include <string>
#include <string_view>

namespace rb::net {

// A WebSocket address taken apart. The desktop client speaks plain ws:// only, which is enough
// for a relay on this machine or the local network; the browser's WebSocket also takes wss://.
struct WsUrl {
  bool secure = false;  // wss://
  std::string host;     // a name or an address (IPv6 without its brackets)
  int port = 80;
  std::string path = "/";  // with the query, as the request line carries it
};

// False with the reason in `problem` for anything that is not ws[s]://HOST[:PORT][/PATH].
bool parseWsUrl(std::string_view text, WsUrl& out, std::string& problem);

}  // namespace rb::net
