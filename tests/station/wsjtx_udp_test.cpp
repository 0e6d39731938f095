// SPDX-License-Identifier: GPL-3.0-or-later
// Logged contacts to a log program listening on 127.0.0.1 the way it listens to WSJT-X: a
// heartbeat at the start and every 15 s, a Logged ADIF message a strict ADIF reader takes, and a
// failure said once.
#include "station/wsjtx_udp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/adif_reader.h"
#include "tests/support/wsjtx_listener.h"

namespace {
using namespace std::chrono_literals;
using SteadyTime = WsjtxLogSender::SteadyTime;

// The sample contact runs over midnight: 23:59:30 on 17 December plus 10 minutes ends at 00:09:30
// on the 18th, so start and end must carry different dates.
QsoRecord Contact() {
  QsoRecord q;
  q.call = "Q1ABC";
  q.start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + 23h + 59min + 30s;
  q.end = q.start + 10min;
  q.frequencyHz = 7'077'500.0;
  q.rstSent = "599";
  q.rstRcvd = "449";
  // The é is the two bytes C3 A9, which the strict reader refuses, and "<73>" looks like a tag but
  // is legal inside counted data. A "cafe <73>" read back covers both.
  q.comment = "caf\xC3\xA9 <73>";
  q.ownCall = "Q9XYZ";
  return q;
}

void ExpectHeader(const WsjtxMessage& m, uint32_t type) {
  EXPECT_EQ(m.magic, 0xADBCCBDAu);
  EXPECT_EQ(m.schema, 2u);
  EXPECT_EQ(m.type, type);
  EXPECT_EQ(m.id, "Quintor2");
}

TEST(WsjtxUdp, HeartbeatsAtTheStartAndEveryFifteenSeconds) {
  WsjtxListener listener;
  ASSERT_TRUE(listener.Ready());
  std::vector<std::string> reports;
  // The callback holds a reference to reports, so reports is declared first and outlives the
  // sender.
  WsjtxLogSender sender([&](const std::string& r) { reports.push_back(r); });
  const SteadyTime start{10h};
  ASSERT_TRUE(sender.Open(listener.Address(), start));
  const auto beat = listener.Next(2);
  ASSERT_TRUE(beat);
  ExpectHeader(*beat, 0);
  EXPECT_EQ(beat->maxSchema, 3u);
  EXPECT_EQ(beat->version, AdifProgramVersion());

  struct Tick {
    std::chrono::milliseconds at;
    bool beats;
  };
  // Times count from the one given to Open, so nothing waits in real time. 14.999 s is just too
  // early, and 29.9 s is only 14.9 s after the second beat. The 60 s gap before 90 s is owed one
  // beat, not four: one left over would turn up at 91 s.
  const std::vector<Tick> ticks = {{500ms, false},    {14'999ms, false}, {15s, true}, {16s, false},
                                   {29'900ms, false}, {30s, true},       {90s, true}, {91s, false}};
  for (const Tick& t : ticks) {
    sender.Tick(start + t.at);
    const auto got = listener.Next(t.beats ? 2 : 0);
    EXPECT_EQ(got.has_value(), t.beats) << t.at.count() << " ms";
    if (got) ExpectHeader(*got, 0);
  }
  EXPECT_TRUE(reports.empty());
}

TEST(WsjtxUdp, ALoggedContactIsAdifAStrictReaderTakes) {
  WsjtxListener listener;
  ASSERT_TRUE(listener.Ready());
  WsjtxLogSender sender(nullptr);
  ASSERT_TRUE(sender.Open(listener.Address(), SteadyTime{}));
  // Taken off first, or the next read would return it in place of the contact.
  ASSERT_TRUE(listener.Next(2));  // the heartbeat
  ASSERT_TRUE(sender.Logged(Contact()));
  const auto logged = listener.Next(2);
  ASSERT_TRUE(logged);
  ExpectHeader(*logged, 12);
  const AdifText read = ReadAdifStrictly(logged->adif);
  ASSERT_TRUE(read.ok) << read.error << "\n" << logged->adif;
  EXPECT_EQ(read.header, (AdifFields{{"ADIF_VER", "3.1.0"}, {"PROGRAMID", "Quintor2"}}));
  ASSERT_EQ(read.records.size(), 1u);
  // Whole maps are compared, so a missing or extra field fails too, while the order of fields does
  // not matter. 7077500 Hz becomes 7.077500 MHz.
  EXPECT_EQ(read.records[0], (AdifFields{{"CALL", "Q1ABC"},
                                         {"QSO_DATE", "20261217"},
                                         {"TIME_ON", "235930"},
                                         {"QSO_DATE_OFF", "20261218"},
                                         {"TIME_OFF", "000930"},
                                         {"FREQ", "7.077500"},
                                         {"BAND", "40m"},
                                         {"MODE", "HELL"},
                                         {"RST_SENT", "599"},
                                         {"RST_RCVD", "449"},
                                         {"STATION_CALLSIGN", "Q9XYZ"},
                                         {"COMMENT", "cafe <73>"}}));
}

// A port on 127.0.0.1 nobody listens on: bound, then let go.
std::string DeadAddress() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays zero, so bind lets the system pick a free one; getsockname must read it back
  // before the close.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

TEST(WsjtxUdp, AFailureIsSaidOnceHoweverOftenItRecurs) {
  struct Case {
    const char* what;
    std::string address;
    std::string said;  // the start of the one report
  };
  // Taken once, so the address opened and the report expected name the same port.
  const std::string dead = DeadAddress();
  const std::vector<Case> cases = {
      {"nobody listening", dead, "cannot send logged contacts to " + dead + ": Connection refused"},
      {"no such port", "127.0.0.1:99999",
       "cannot send logged contacts to 127.0.0.1:99999: not a port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> reports;
    WsjtxLogSender sender([&](const std::string& r) { reports.push_back(r); });
    // The result is not checked: Open succeeds on a dead port, as the last test asserts, and the
    // refusal shows only after a datagram has gone out.
    sender.Open(c.address, SteadyTime{});
    for (int i = 1; i <= 6; ++i) {
      // Steps of 15 s make a heartbeat due on every round, so each round gives two chances to
      // fail, by heartbeat and by contact.
      sender.Tick(SteadyTime{} + i * 15s);
      sender.Logged(Contact());
    }
    ASSERT_EQ(reports.size(), 1u);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(reports[0].rfind(c.said, 0), 0u) << reports[0];
  }
}

TEST(WsjtxUdp, AListenerStartedLateStillGetsTheContact) {
  // The heartbeat went to nobody; the refusal that comes back must not cost the contact.
  const std::string address = DeadAddress();
  WsjtxLogSender sender(nullptr);
  ASSERT_TRUE(sender.Open(address, SteadyTime{}));
  // Without the pause, Logged could run before the refusal is pending on the socket, and the case
  // would go untested.
  usleep(50'000);  // the refusal arrives
  // The same port, now with a listener on it.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
  // Bound before Logged, so the datagram queues here until recv.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_TRUE(sender.Logged(Contact()));
  // Larger than any UDP payload, so nothing is cut off.
  std::vector<uint8_t> got(65536);
  timeval timeout{2, 0};
  // If nothing comes, recv gives up after 2 s with -1 and the test fails instead of hanging.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const ssize_t n = recv(fd, got.data(), got.size(), 0);
  // Closed before the assertion, which leaves the function when it fails.
  close(fd);
  ASSERT_GT(n, 0);
  got.resize(static_cast<size_t>(n));
  const auto m = DecodeWsjtx(got);
  ASSERT_TRUE(m);
  // The heartbeat went out before this socket existed and Tick is never called, so the first
  // datagram has to be the contact.
  EXPECT_EQ(m->type, 12u);
}

}  // namespace
