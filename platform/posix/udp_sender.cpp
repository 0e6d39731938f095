// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/udp_sender.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Splits a host and port string, resolves it and keeps one connected UDP socket, which Send writes
// to and the destructor closes; failures come back as text, success as an empty string.
UdpSender::~UdpSender() {
  if (fd_ >= 0) close(fd_);
}

std::string UdpSender::Open(const std::string& hostPort) {
  std::string host, port;
  if (!hostPort.empty() && hostPort[0] == '[') {
    // "[::1]:7000" has "]:" at 4, giving host "::1" and port "7000".
    const size_t end = hostPort.find("]:");
    if (end == std::string::npos) return "not host:port: " + hostPort;
    host = hostPort.substr(1, end - 1);
    port = hostPort.substr(end + 2);
  } else {
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0) return "not host:port: " + hostPort;
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  // Digits and length are checked first, so stoi cannot throw: it sees at most 99999.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
      port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
    return "not a port: " + port;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (error != 0) return "cannot find " + host + ": " + gai_strerror(error);
  std::string why = "cannot reach " + hostPort;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    // Connected: send() needs no address, and the collector's refusals come back as errors.
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      // The old socket goes only once a new one is connected, so a failed Open leaves the earlier
      // destination in use.
      if (fd_ >= 0) close(fd_);
      fd_ = fd;
      host_ = hostPort;
      why.clear();
      break;
    }
    // Read errno before close, which may change it.
    why = "cannot reach " + hostPort + ": " + std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  return why;
}

std::string UdpSender::Send(const std::vector<uint8_t>& datagram) {
  if (fd_ < 0) return "not open";
  // A full socket buffer returns an error here instead of waiting, and a refusal of an earlier
  // datagram can surface on this one.
  if (send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0) return std::strerror(errno);
  return "";
}
