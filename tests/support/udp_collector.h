// SPDX-License-Identifier: GPL-3.0-or-later
// A UDP collector on 127.0.0.1 for the tests that send datagrams (spots, log messages): it binds
// a free port and hands back what arrives. Tests never send anywhere else.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

class LoopbackCollector {
 public:
  LoopbackCollector() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~LoopbackCollector() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackCollector(const LoopbackCollector&) = delete;
  LoopbackCollector& operator=(const LoopbackCollector&) = delete;

  bool Ready() const { return port_ > 0; }
  // "127.0.0.1:port", as the senders take it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The next datagram, waiting at most `seconds` (0: only one already there); empty if none came.
  std::vector<uint8_t> Receive(int seconds) {
    timeval timeout{seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::vector<uint8_t> got(65536);
    const ssize_t n = recv(fd_, got.data(), got.size(), seconds > 0 ? 0 : MSG_DONTWAIT);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};
