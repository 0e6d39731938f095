// SPDX-License-Identifier: GPL-3.0-or-later
// QDataStream's encoding by hand: integers big-endian, a QByteArray as its length (quint32, all
// ones for a null array) and its bytes. No Qt below the window.
#include "station/wsjtx_udp.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutUtf8(std::vector<uint8_t>& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> Message(uint32_t type, const std::string& id) {
  std::vector<uint8_t> out;
  PutU32(out, kWsjtxMagic);
  PutU32(out, kWsjtxSchema);
  PutU32(out, type);
  PutUtf8(out, id);
  return out;
}

}  // namespace

std::vector<uint8_t> WsjtxHeartbeat(const std::string& id, const std::string& version,
                                    const std::string& revision) {
  std::vector<uint8_t> out = Message(kWsjtxHeartbeat, id);
  PutU32(out, 3);
  PutUtf8(out, version);
  PutUtf8(out, revision);
  return out;
}

std::vector<uint8_t> WsjtxLoggedAdif(const std::string& id, const std::string& adif) {
  std::vector<uint8_t> out = Message(kWsjtxLoggedAdif, id);
  PutUtf8(out, adif);
  return out;
}

std::string WsjtxAdifText(const QsoRecord& qso) {
  const std::string program = kAdifProgramId;
  return "\n<adif_ver:5>3.1.0\n<programid:" + std::to_string(program.size()) + ">" + program +
         "\n<EOH>\n" + AdifRecord(qso);
}

WsjtxLogSender::WsjtxLogSender(std::function<void(const std::string&)> report)
    : report_(std::move(report)) {}

bool WsjtxLogSender::Open(const std::string& hostPort, SteadyTime now) {
  address_ = hostPort;
  const std::string why = udp_.Open(hostPort);
  if (!why.empty()) {
    Report("cannot send logged contacts to " + hostPort + ": " + why);
    return false;
  }
  lastBeat_ = now;
  Send(WsjtxHeartbeat(kWsjtxId, AdifProgramVersion(), ""));
  return true;
}

void WsjtxLogSender::Tick(SteadyTime now) {
  if (!udp_.IsOpen() || now - lastBeat_ < kHeartbeatPeriod) return;
  lastBeat_ = now;
  Send(WsjtxHeartbeat(kWsjtxId, AdifProgramVersion(), ""));
}

bool WsjtxLogSender::Logged(const QsoRecord& qso) {
  if (!udp_.IsOpen()) return false;
  return Send(WsjtxLoggedAdif(kWsjtxId, WsjtxAdifText(qso)));
}

bool WsjtxLogSender::Send(const std::vector<uint8_t>& datagram) {
  const std::string why = udp_.Send(datagram);
  if (why.empty()) return true;
  Report("cannot send logged contacts to " + address_ + ": " + why);
  // A connected socket says "refused" once for an earlier datagram nobody took, and drops the one
  // in hand: a listener started since then still gets it.
  return udp_.Send(datagram).empty();
}

void WsjtxLogSender::Report(const std::string& message) {
  if (reported_) return;
  reported_ = true;
  if (report_) report_(message);
}
