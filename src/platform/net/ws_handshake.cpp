/*
 * Turns a handshake key into the text a server has to answer with: webSocketAccept() appends the
 * GUID, sha1() digests the result and base64Encode() makes the raw digest fit for a header line.
 * The functions share no state, and bytes are passed as string views with their own length, so a
 * zero byte inside a digest does not cut it short.
 */
#include "platform/net/ws_handshake.h"

#include <array>

namespace rb::net {

std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes gives four characters, so the 20 bytes of a digest give (20
  // + 2) / 3 * 4 = 28.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts a char above 0x7f could be negative and smear ones over the neighbouring
    // bits.
    const std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                            std::uint8_t(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes may be left over, and '=' fills the group up to four characters. A 20-byte
  // digest stops the loop at i = 18 with two bytes left, so it ends in one '='.
  if (i + 1 == bytes.size()) {
    const std::uint32_t n = std::uint8_t(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string sha1(std::string_view bytes) {
  std::array<std::uint32_t, 5> h{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::string data(bytes);
  const std::uint64_t bitLength = std::uint64_t(bytes.size()) * 8;
  // The padding leaves exactly eight bytes for the bit length in the last 64-byte chunk. A 60-byte
  // input grows to 61 with the marker, is filled to 120 and ends at 128, so it takes two chunks.
  data += char(0x80);
  while (data.size() % 64 != 56) data += char(0);
  for (int shift = 56; shift >= 0; shift -= 8) data += char((bitLength >> shift) & 0xff);
  auto rotl = [](std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
  for (std::size_t chunk = 0; chunk < data.size(); chunk += 64) {
    std::array<std::uint32_t, 80> w{};
    for (int i = 0; i < 16; ++i) {
      const std::size_t at = chunk + std::size_t(i) * 4;
      w[i] = (std::uint32_t(std::uint8_t(data[at])) << 24) |
             (std::uint32_t(std::uint8_t(data[at + 1])) << 16) |
             (std::uint32_t(std::uint8_t(data[at + 2])) << 8) | std::uint8_t(data[at + 3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0, k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string out;
  for (std::uint32_t v : h)
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xff);
  return out;
}

std::string webSocketAccept(std::string_view key) {
  return base64Encode(sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

}  // namespace rb::net
