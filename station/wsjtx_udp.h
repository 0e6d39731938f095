// SPDX-License-Identifier: GPL-3.0-or-later
// Logged contacts for the log programs that listen to WSJT-X (GridTracker, JTAlert, Log4OM...):
// its UDP messages in Qt's QDataStream form, big-endian, schema 2.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/udp_sender.h"
#include "station/qso_log.h"

inline constexpr uint32_t kWsjtxMagic = 0xADBCCBDA;
inline constexpr uint32_t kWsjtxSchema = 2;
inline constexpr uint32_t kWsjtxHeartbeat = 0;
inline constexpr uint32_t kWsjtxLoggedAdif = 12;
inline constexpr const char* kWsjtxId = "Quintor2";  // the instance the listeners show
inline constexpr const char* kWsjtxDefaultAddress = "127.0.0.1:2237";  // WSJT-X's own default

// Heartbeat: id, the highest schema we speak (3, as WSJT-X says), version and revision.
std::vector<uint8_t> WsjtxHeartbeat(const std::string& id, const std::string& version,
                                    const std::string& revision);
// Logged ADIF: id, then the ADIF text (WsjtxAdifText).
std::vector<uint8_t> WsjtxLoggedAdif(const std::string& id, const std::string& adif);
// One contact as WSJT-X hands it over: a short header (adif_ver, programid, <EOH>) and the record.
std::string WsjtxAdifText(const QsoRecord& qso);

// Sends to one listener: a heartbeat when opened and every 15 s after while ticked, and a Logged
// ADIF message for each contact logged. The first failure, to open or to send, goes to report;
// later ones are not repeated (a listener that is not running would say so every 15 s).
class WsjtxLogSender {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  static constexpr auto kHeartbeatPeriod = std::chrono::seconds(15);

  explicit WsjtxLogSender(std::function<void(const std::string& message)> report);

  // "host:port"; false when it cannot be used (reported).
  bool Open(const std::string& hostPort, SteadyTime now);
  void Tick(SteadyTime now);
  // False when the message could not be sent (reported the first time).
  bool Logged(const QsoRecord& qso);
  bool IsOpen() const { return udp_.IsOpen(); }
  const std::string& Address() const { return address_; }

 private:
  bool Send(const std::vector<uint8_t>& datagram);
  void Report(const std::string& message);

  UdpSender udp_;
  std::function<void(const std::string&)> report_;
  std::string address_;
  SteadyTime lastBeat_{};
  bool reported_ = false;
};
