#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rb::net {

// The pieces of the opening handshake of a WebSocket: a random key for the request, and the
// accept value the server must answer it with (Base64 of the SHA-1 of the key and the fixed
// GUID), so a server that is not a WebSocket server is never taken for one.
std::string base64Encode(std::string_view bytes);
std::string sha1(std::string_view bytes);  // the 20 raw bytes of the digest
std::string webSocketAccept(std::string_view key);

}  // namespace rb::net
