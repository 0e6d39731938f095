// SPDX-License-Identifier: GPL-3.0-or-later
// Datagrams to one host and port (spots to a collector, messages to a log program): the address
// looked up once when opened; a send never blocks, and a lost datagram is only a lost report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class UdpSender {
 public:
  UdpSender() = default;
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // "host:port", "[v6 address]:port"; "" when open, or why not ("cannot find host x").
  std::string Open(const std::string& hostPort);
  // "" when sent, or the system's reason.
  std::string Send(const std::vector<uint8_t>& datagram);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Host() const { return host_; }

 private:
  int fd_ = -1;
  std::string host_;
};
