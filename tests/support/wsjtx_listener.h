// SPDX-License-Identifier: GPL-3.0-or-later
// A log program as the tests see one: it listens on 127.0.0.1 (a free port) and decodes what
// arrives as WSJT-X's UDP messages, strictly: every byte of a datagram accounted for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/udp_collector.h"

struct WsjtxMessage {
  uint32_t magic = 0, schema = 0, type = 0;
  std::string id;
  // Heartbeat (type 0).
  uint32_t maxSchema = 0;
  std::string version, revision;
  // Logged ADIF (type 12).
  std::string adif;
};

// None when the datagram is not one whole message of type 0 or 12.
inline std::optional<WsjtxMessage> DecodeWsjtx(const std::vector<uint8_t>& d) {
  size_t at = 0;
  bool ok = true;
  const auto u32 = [&]() -> uint32_t {
    if (at + 4 > d.size()) {
      ok = false;
      return 0;
    }
    const uint32_t v = (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) |
                       (uint32_t{d[at + 2]} << 8) | uint32_t{d[at + 3]};
    at += 4;
    return v;
  };
  const auto utf8 = [&]() -> std::string {
    const uint32_t n = u32();
    if (!ok || n == 0xFFFFFFFFu) return "";  // a null array
    if (at + n > d.size()) {
      ok = false;
      return "";
    }
    std::string s(d.begin() + static_cast<std::ptrdiff_t>(at),
                  d.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return s;
  };
  WsjtxMessage m;
  m.magic = u32();
  m.schema = u32();
  m.type = u32();
  m.id = utf8();
  if (m.type == 0) {
    m.maxSchema = u32();
    m.version = utf8();
    m.revision = utf8();
  } else if (m.type == 12) {
    m.adif = utf8();
  } else {
    return std::nullopt;
  }
  if (!ok || at != d.size()) return std::nullopt;
  return m;
}

class WsjtxListener {
 public:
  bool Ready() const { return collector_.Ready(); }
  std::string Address() const { return collector_.Address(); }
  // The next datagram decoded, waiting at most `seconds` (0: only one already there). A datagram
  // that does not decode comes back as a message of type 0xFFFFFFFF.
  std::optional<WsjtxMessage> Next(int seconds) {
    const std::vector<uint8_t> d = collector_.Receive(seconds);
    if (d.empty()) return std::nullopt;
    std::optional<WsjtxMessage> m = DecodeWsjtx(d);
    if (!m) {
      m = WsjtxMessage{};
      m->type = 0xFFFFFFFFu;
    }
    return m;
  }

 private:
  LoopbackCollector collector_;
};
