// SPDX-License-Identifier: GPL-3.0-or-later
// Keying through the real Hamlib: a rigctld with the dummy rig on a loopback port, the program set
// to Hamlib's network rig at that port, and rigctl reading back the PTT at Tx ON, at Tx OFF and
// after the window closes. Skipped where the Hamlib utilities are not installed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <functional>
#include <thread>

#include "station/rig_keying.h"
#include "tests/support/devices_fixture.h"
#include "tests/support/rigctld.h"

namespace {

using namespace std::chrono_literals;
using rigctld_support::FreePort;

class HamlibRigctldTest : public DevicesFixture {
 protected:
  void SetUp() override {
    DevicesFixture::SetUp();
    if (!daemon_.Installed()) GTEST_SKIP() << "rigctld and rigctl not installed";
    UseRig(nullptr);  // the real Hamlib from here on
  }

  void TearDown() override {
    // The window's close runs first, while rigctld still answers.
    DevicesFixture::TearDown();
    daemon_.Stop();
  }

  void StartRigctld(bool samePort = false) {
    ASSERT_TRUE(daemon_.Start(samePort)) << "rigctld never listened";
    port_ = daemon_.Port();
  }
  void StopRigctld() { daemon_.Stop(); }
  std::string ReadPtt() { return daemon_.ReadPtt(); }

  void UseNetworkRig(int port) {
    MachineSettings m;
    m.ptt = PttMethod::Hamlib;
    m.rigModel = kNetRigctlModel;
    m.rigPort = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(SaveMachineSettings(m));
  }

  rigctld_support::Rigctld daemon_;
  int port_ = -1;
};

TEST_F(HamlibRigctldTest, KeysAtTxOnAndReleasesAtTxOffAndAtQuit) {
  StartRigctld();
  UseNetworkRig(port_);
  WriteStationFile("Q1ABC COM1");  // a COM port named, but the rig keys
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  RunStartup();
  // Hamlib's own switch of the number format is undone, whatever the toolkit had set.
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), numeric);
  ASSERT_TRUE(boxes.empty()) << boxes[0].text;
  ASSERT_TRUE(RigOpen());
  EXPECT_EQ(ReadPtt(), "0");

  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_EQ(ReadPtt(), "1");
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(ReadPtt(), "0");

  Form1->Button1->Click();
  EXPECT_EQ(ReadPtt(), "1");
  // Closing the window, the path of Exit (the harness says yes to its question) and of SIGINT,
  // SIGTERM and SIGHUP.
  Form1->Close();
  EXPECT_FALSE(RigOpen());
  EXPECT_EQ(ReadPtt(), "0");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(lines.openedPaths.empty());
}

TEST_F(HamlibRigctldTest, TheTimeOutReleasesTheRig) {
  StartRigctld();
  UseNetworkRig(port_);
  WriteStationFile("Q1ABC NONE");
  RunStartup();
  ASSERT_TRUE(boxes.empty());
  auto now = std::chrono::steady_clock::now();
  UseTransmitClock([&] { return now; });
  SetTransmitTimeout(1);
  Form1->Button1->Click();
  EXPECT_EQ(ReadPtt(), "1");
  now += 1min;
  output.CompleteNext();  // the sound card still playing
  Form1->Timer2Timer();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(ReadPtt(), "0");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, TransmitTimeoutText(1));
}

TEST_F(HamlibRigctldTest, ARigNobodyAnswersForIsReportedWithHamlibsReason) {
  const int port = FreePort();  // nothing listens there
  UseNetworkRig(port);
  WriteStationFile("Q1ABC NONE");
  auto started = std::chrono::steady_clock::now();
  RunStartup();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string prefix = "Cannot open rig Hamlib NET rigctl: ";
  EXPECT_EQ(boxes[0].text.rfind(prefix, 0), 0u) << boxes[0].text;
  const std::string reason = boxes[0].text.substr(prefix.size());
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(RigOpen());
  // Unkeyed, and silent from here on.
  Form1->Button1->Click();
  Form1->Button1->Click();
  EXPECT_EQ(boxes.size(), 1u);
}

// rigctld ended and started again under the running program: the program notices, reopens the
// link by itself and keys the new daemon as the window says.
TEST_F(HamlibRigctldTest, ARestartedRigctldIsReconnectedAndKeyedAsBefore) {
  StartRigctld();
  UseNetworkRig(port_);
  WriteStationFile("Q1ABC NONE");
  RunStartup();
  ASSERT_TRUE(boxes.empty()) << boxes[0].text;
  const AsyncRig::Timing saved = RigLink().GetTiming();
  AsyncRig::Timing t = saved;
  t.check = 100ms;
  t.firstRetry = 100ms;
  t.longestRetry = 500ms;
  RigLink().SetTiming(t);
  Form1->Button1->Click();
  ASSERT_EQ(ReadPtt(), "1");

  StopRigctld();
  StartRigctld(true);
  ASSERT_EQ(ReadPtt(), "0");  // a new dummy rig, unkeyed
  // The window's status timer drives the check and the reopening.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ReadPtt() != "1" && std::chrono::steady_clock::now() < deadline) {
    Form1->Timer4Timer();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(ReadPtt(), "1");
  EXPECT_TRUE(RigOpen());
  Form1->Button1->Click();
  EXPECT_EQ(ReadPtt(), "0");
  RigLink().SetTiming(saved);
}

// A peer that takes the connection and never says a word (a hung rigctld, a wrong port): every
// call of the window on the rig comes back within the wait, and the end of the program within
// its second.
TEST_F(HamlibRigctldTest, ASilentPeerNeverHoldsTheWindow) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Never accepted: the kernel completes the connection, and nobody ever answers on it.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  UseNetworkRig(ntohs(a.sin_port));
  WriteStationFile("Q1ABC NONE");
  SetRigWait(kRigWait);

  // The bound is 80 ms; the margin is for a loaded machine. Before, these took 10 to 20 s.
  constexpr auto kMargin = 400ms;
  std::vector<std::pair<std::string, std::chrono::steady_clock::duration>> calls;
  auto timed = [&](const std::string& what, const std::function<void()>& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    calls.emplace_back(what, std::chrono::steady_clock::now() - start);
  };
  timed("startup", [&] { RunStartup(); });
  EXPECT_TRUE(RigOpen());  // still opening
  timed("Tx ON", [&] { Form1->Button1->Click(); });
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  for (int i = 0; i < 5; ++i) timed("status", [&] { Form1->Timer4Timer(); });
  timed("Tx OFF", [&] { Form1->Button1->Click(); });
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  timed("Devices OK", [&] { ApplyDeviceSettings(CurrentDeviceSettings()); });
  for (const auto& [what, took] : calls) {
    EXPECT_LT(took, kRigWait + kMargin)
        << what << " took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms";
  }
  auto start = std::chrono::steady_clock::now();
  Form1->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kRigExitWait + kMargin);
  close(listener);
}

}  // namespace
