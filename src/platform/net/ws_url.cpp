/*
 * Takes a WebSocket address apart from left to right, narrowing string views until host, port and
 * path are separate. The checks on length and characters come first, so the later steps see
 * printable ASCII without spaces. The parts gather in a local WsUrl that is copied to `out` at the
 * very end, so a refused address leaves the caller's value as it was.
 */
#include "platform/net/ws_url.h"

#include <cctype>

namespace rb::net {

bool parseWsUrl(std::string_view text, WsUrl& out, std::string& problem) {
  constexpr std::string_view scheme = "ws://";
  if (text.size() > 2048) {
    problem = "the address is longer than 2048 characters";
    return false;
  }
  for (char ch : text) {
    // The casts matter where char is signed: a byte above 0x7f would be negative there. Line
    // breaks are refused here too, which keeps them out of the request line.
    if (static_cast<unsigned char>(ch) <= 0x20 || static_cast<unsigned char>(ch) >= 0x7f) {
      problem = "the address holds a space or a character outside plain ASCII";
      return false;
    }
  }
  WsUrl url;
  std::string_view rest;
  if (text.substr(0, 6) == "wss://") {
    url.secure = true;
    url.port = 443;
    rest = text.substr(6);
  } else if (text.substr(0, scheme.size()) == scheme) {
    rest = text.substr(scheme.size());
  } else {
    problem = "'" + std::string(text) + "' is not a ws://HOST:PORT address";
    return false;
  }
  // A fragment names a place in a page; a WebSocket address cannot have one (a browser refuses
  // it outright, and a request line would carry it to the server).
  if (rest.find('#') != std::string_view::npos) {
    problem = "a WebSocket address cannot end in a '#' part";
    return false;
  }
  const std::size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (!url.path.empty() && url.path[0] == '?') url.path.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) {
    problem = "the address may not carry a user name or password";
    return false;
  }
  std::string_view portText;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      problem = "the IPv6 address has no closing ']'";
      return false;
    }
    // For [::1]:8080 the bracket closes at index 4, so the host is ::1 and :8080 is left for the
    // port.
    url.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        problem = "unexpected text after the IPv6 address";
        return false;
      }
      portText = after.substr(1);
      if (portText.empty()) {
        problem = "the port after ':' is missing";
        return false;
      }
    }
  } else {
    // An IPv6 address without brackets is split at its last colon, and the colons left in the host
    // then fail the character check below.
    const std::size_t colon = authority.rfind(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) {
        problem = "the port after ':' is missing";
        return false;
      }
    }
    for (char ch : url.host) {
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' && ch != '_') {
        problem = "the host name '" + url.host + "' holds a character a host name cannot";
        return false;
      }
    }
  }
  if (url.host.empty()) {
    problem = "the address names no host";
    return false;
  }
  if (!portText.empty()) {
    int port = 0;
    for (char ch : portText) {
      // Testing the running value before the next digit is added keeps a long run of digits from
      // overflowing the int: 99999999 is refused at its sixth digit. A five-digit value such as
      // 70000 leaves the loop and is caught by the range check after it.
      if (!std::isdigit(static_cast<unsigned char>(ch)) || port > 65535) {
        problem = "the port '" + std::string(portText) + "' is not a number from 1 to 65535";
        return false;
      }
      port = port * 10 + (ch - '0');
    }
    if (port < 1 || port > 65535) {
      problem = "the port '" + std::string(portText) + "' is not a number from 1 to 65535";
      return false;
    }
    url.port = port;
  }
  out = url;
  return true;
}

}  // namespace rb::net
