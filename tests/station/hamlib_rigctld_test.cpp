// Keying through the real Hamlib: a rigctld with the dummy rig on a loopback port, the program set
// to Hamlib's network rig at that port, and rigctl reading back the PTT at Tx ON, at Tx OFF and
// after the window closes. Skipped where the Hamlib utilities are not installed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <sstream>
#include <thread>

#include "tests/support/devices_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// A loopback port nobody listens on right now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Waits for a child at most `limit`, then kills it; its exit status, or -1 if it had to be killed.
int Reap(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HamlibRigctldTest : public DevicesFixture {
 protected:
  void SetUp() override {
    DevicesFixture::SetUp();
    rigctld_ = FindProgram("rigctld");
    rigctl_ = FindProgram("rigctl");
    if (rigctld_.empty() || rigctl_.empty()) GTEST_SKIP() << "rigctld and rigctl not installed";
    UseRig(nullptr);  // the real Hamlib from here on
  }

  void TearDown() override {
    // The window's close runs first, while rigctld still answers.
    DevicesFixture::TearDown();
    StopRigctld();
  }

  void StartRigctld() {
    // A port can be taken between the look and the bind; a few tries settle it.
    for (int attempt = 0; attempt < 5 && daemon_ <= 0; ++attempt) {
      port_ = FreePort();
      ASSERT_GT(port_, 0);
      std::string p = std::to_string(port_);
      std::vector<std::string> args = {rigctld_, "-m",        "1",  "-P", "RIG",
                                       "-T",     "127.0.0.1", "-t", p};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // Forked rather than spawned, so that it can be told to end with us: a test that dies
      // half-way must not leave a rig daemon behind.
      const pid_t parent = getpid();
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        execv(rigctld_.c_str(), argv.data());
        _exit(127);
      }
      auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port_)) {
          daemon_ = pid;
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // gone: the port was taken
        std::this_thread::sleep_for(20ms);
      }
      if (daemon_ <= 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    ASSERT_GT(daemon_, 0) << "rigctld never listened";
  }

  void StopRigctld() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGTERM);
    Reap(daemon_, 5s);
    daemon_ = -1;
  }

  // What the rig says its PTT is, through a client of its own: "0" or "1".
  std::string ReadPtt() {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string where = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> args = {rigctl_, "-m", "2", "-r", where, "t"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, rigctl_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return "spawn failed";
    }
    std::string text;
    char buf[256];
    ssize_t n;
    // rigctl answers at once; Reap bounds a hung one, which closes the pipe.
    std::thread reaper([&] { Reap(pid, 10s); });
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    reaper.join();
    close(out[0]);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  void UseNetworkRig(int port) {
    MachineSettings m;
    m.ptt = PttMethod::Hamlib;
    m.rigModel = kNetRigctlModel;
    m.rigPort = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(SaveMachineSettings(m));
  }

  std::string rigctld_, rigctl_;
  pid_t daemon_ = -1;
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

}  // namespace
