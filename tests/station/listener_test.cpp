// SPDX-License-Identifier: GPL-3.0-or-later
// The headless listener on a scripted card: stamped text out, the archive beside it, classic lines
// through the window's own analysis, stacking, spots to a collector, files closed at the end, and
// a card that fails.
#include "station/reception/listener.h"

#include <pty.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "core/state.h"
#include "tests/station/reception_test_support.h"
#include "tests/support/harness.h"
#include "tests/support/rigctld.h"
#include "tests/support/udp_collector.h"

namespace {

namespace fs = std::filesystem;

class ListenerTest : public ::testing::Test, public Harness {
 protected:
  ListenerTest() : Harness(Window::Later) { out = open_memstream(&text, &length); }
  ~ListenerTest() override {
    std::fclose(out);
    std::free(text);
  }

  ListenOptions Options() const {
    ListenOptions o;
    o.archiveFolder = Root().string();
    return o;
  }
  fs::path Root() const { return scratch.Path() / "archive"; }
  // A shell script of the test's, made executable.
  fs::path Script(const std::string& name, const std::string& body) const {
    const fs::path path = scratch.Path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }
  // The lines of a file, in order.
  static std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  Archive::Report Recorder() {
    return [this](const std::string& m) { messages.push_back(m); };
  }
  // Plays audio into the scripted card a block at a time, the listener polling after each.
  void Play(Listener& listener, const std::vector<int16_t>& audio) {
    for (size_t at = 0; at + kBlockLength <= audio.size(); at += kBlockLength) {
      clock.Advance(0.256);
      ASSERT_TRUE(input.DeliverBlock(&audio[at]));
      listener.Poll();
    }
  }
  std::string Output() {
    std::fflush(out);
    return std::string(text, length);
  }

  TestUtcClock clock;
  std::vector<std::string> messages;
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = nullptr;
};

TEST_F(ListenerTest, PrintsTheTextWithUtcStampsAndArchivesWhatItHeard) {
  Listener listener(Options(), clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  EXPECT_TRUE(input.IsStarted());
  EXPECT_EQ(input.Rate(), 8000u);
  // Noise after the message: the line is out once the air has been quiet a while, without
  // waiting for another transmission or the end.
  const std::vector<int16_t> audio = NoisyMessage("CQ Q1ABC", 10, 12, 150);
  Play(listener, audio);
  const std::string printed = Output();
  listener.Finish();
  EXPECT_EQ(Output(), printed);

  ASSERT_EQ(printed.size(), 20u + 2 + 8 + 1) << printed;
  EXPECT_EQ(printed.substr(20), "  CQ Q1ABC\n");
  EXPECT_NEAR(ParseStamp(printed.substr(0, 20)) - kMorning, 12.5, 2.0) << printed;
  EXPECT_EQ(input.CloseCalls(), 1);

  const fs::path day = Root() / "2026-12-17";
  // The latest images beside the days, at the end of what was heard.
  EXPECT_EQ(
      FilesUnder(Root()),
      (std::vector<std::string>{"2026-12-17/audio-061003Z.flac", "2026-12-17/classic-061003Z.png",
                                "2026-12-17/deep-061000Z.png", "2026-12-17/received.log",
                                "latest-classic.png", "latest-deep.png"}));
  EXPECT_EQ(ReadText(day / "received.log"), printed);
  EXPECT_TRUE(ReadSamples(day / "audio-061003Z.flac") == audio);
  EXPECT_FALSE(LoadPicture(day / "deep-061000Z.png").isNull());
  EXPECT_FALSE(LoadPicture(day / "classic-061003Z.png").isNull());
  EXPECT_TRUE(messages.empty());
  // The status line has the readouts of the signal just heard.
  EXPECT_NE(listener.StatusText().find("SNR "), std::string::npos) << listener.StatusText();
  EXPECT_EQ(listener.StatusText().find("SNR --"), std::string::npos) << listener.StatusText();
}

// On a terminal the status line and the text share a row: the line is wiped before the text and
// drawn again after it, so the text starts on a row of its own.
TEST_F(ListenerTest, TheStatusLineIsWipedBeforeEachLineOfText) {
  TerminalStatus status(out);  // the text and the status line on one stream, as on a terminal
  Listener listener(Options(), clock.Clock(), out, Recorder());
  listener.SetStatusLine(&status);
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  status.Show("level -20.0 dBFS  clock -2 ppm");
  Play(listener, NoisyMessage("CQ Q1ABC", 10, 12, 150));
  listener.Finish();
  status.Clear();
  const std::string printed = Output();
  const std::regex expected(R"re(\r\x1b\[Klevel -20\.0 dBFS  clock -2 ppm)re"
                            R"re(\r\x1b\[K2026-12-17T\d\d:\d\d:\d\dZ  CQ Q1ABC\n)re"
                            R"re(\r\x1b\[Klevel -20\.0 dBFS  clock -2 ppm\r\x1b\[K)re");
  EXPECT_TRUE(std::regex_match(printed, expected)) << printed;
  EXPECT_FALSE(status.Shown());
}

// Without a terminal nothing of the status line is written.
TEST(TerminalStatus, WritesNothingWithoutATerminal) {
  TerminalStatus status(nullptr);
  status.Show("level -20.0 dBFS");
  status.Clear();
  status.Redraw();
  EXPECT_FALSE(status.Shown());
}

// A status line longer than the terminal is cut to its width, less one column: a line that
// wrapped would leave its first rows behind when wiped. Styles switched on are switched off.
TEST(TerminalStatus, IsCutToTheTerminalsWidth) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 20;
  size.ws_row = 5;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0) << std::strerror(errno);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  {
    TerminalStatus status(terminal);
    status.Show("level -20.0 dBFS  SNR 3.0 dB  | CQ \033[2mQ1ABC\033[22m");
  }
  std::fclose(terminal);
  std::string shown(512, '\0');
  const ssize_t n = read(master, shown.data(), shown.size());
  close(master);
  ASSERT_GT(n, 0);
  shown.resize(static_cast<size_t>(n));
  EXPECT_EQ(shown, "\r\033[Klevel -20.0 dBFS  S\033[2m\033[22m");  // 19 columns
}

struct LatencyRow {
  const char* name;
  double snrDb;
  uint64_t seed;
};

class ListenerLatency : public ListenerTest, public ::testing::WithParamInterface<LatencyRow> {};

TEST_P(ListenerLatency, TextShowsProvisionallySoonAndOnlyFinalLinesArePrinted) {
  const LatencyRow& row = GetParam();
  SCOPED_TRACE("seed " + std::to_string(row.seed));
  Listener listener(Options(), clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  const std::string message = "CQ Q1ABC";
  constexpr double kLead = 12;
  const std::vector<int16_t> audio = NoisyMessage(message, row.snrDb, kLead, 150, row.seed);
  const double end = kLead + EncodeText(message).size() / 8000.0;
  double provisionalAt = -1, decidedAt = -1;
  for (size_t at = 0; at + kBlockLength <= audio.size(); at += kBlockLength) {
    clock.Advance(0.256);
    ASSERT_TRUE(input.DeliverBlock(&audio[at]));
    listener.Poll();
    const double now = (at + kBlockLength) / 8000.0;
    const PendingText& p = listener.Pending();
    EXPECT_LE(p.decided, p.text.size());
    // The whole call shown, none of it final yet, and nothing printed.
    if (provisionalAt < 0 && p.decided == 0 && p.text == message) {
      provisionalAt = now;
      EXPECT_EQ(Output(), "");
      EXPECT_EQ(PendingOnTerminal(p, 40), "\033[2m" + message + "\033[22m");
    }
    // Then confirmed by the look-ahead, still waiting for the line to end.
    if (decidedAt < 0 && p.decided == message.size() && p.text == message) decidedAt = now;
  }
  EXPECT_GE(provisionalAt, 0) << "the call never showed provisionally";
  EXPECT_LE(provisionalAt - end, 30) << "shown " << provisionalAt - end << " s after its end";
  EXPECT_GT(decidedAt, provisionalAt);
  const std::string printed = Output();
  listener.Finish();
  ASSERT_EQ(printed.size(), 20u + 2 + 8 + 1) << printed;
  EXPECT_EQ(printed.substr(20), "  CQ Q1ABC\n");
  EXPECT_EQ(ReadText(Root() / "2026-12-17" / "received.log"), printed) << "only final lines";
  EXPECT_TRUE(listener.Pending().text.empty()) << "the printed line took the pending text";
  std::printf("%s: shown %.1f s after the call's end, final %.1f s after\n", row.name,
              provisionalAt - end, decidedAt - end);
}

INSTANTIATE_TEST_SUITE_P(Listener, ListenerLatency,
                         ::testing::Values(LatencyRow{"Strong", -10, 21},
                                           LatencyRow{"Weak", -20, 22}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PendingOnTerminal, ProvisionalCharactersAreFaintAndOnlyTheLastFitShow) {
  EXPECT_EQ(PendingOnTerminal({"CQ Q1ABC", 3, {}}, 40), "CQ \033[2mQ1ABC\033[22m");
  EXPECT_EQ(PendingOnTerminal({"CQ Q1ABC", 8, {}}, 40), "CQ Q1ABC");
  EXPECT_EQ(PendingOnTerminal({"CQ Q1ABC", 3, {}}, 4), "\033[2m1ABC\033[22m");
  EXPECT_EQ(PendingOnTerminal({"CQ Q1ABC", 6, {}}, 4), "1A\033[2mBC\033[22m");
  EXPECT_EQ(PendingOnTerminal({}, 40), "");
}

TEST_F(ListenerTest, CompletedClassicLinesReachTheArchiveThroughTheWindowsAnalysis) {
  ListenOptions o = Options();
  o.audio = false;
  Listener listener(o, clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  // A steady mark tone blackens every frame; a line is 510 columns of 12 frames, 2 a block.
  std::vector<int16_t> tone(3070 * kBlockLength);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000.0 * i / 8000.0)));
  Play(listener, tone);
  listener.Finish();

  const fs::path day = Root() / "2026-12-17";
  // (The steady tone is a signal to the deep receiver as well: it has pictures of its own.)
  std::vector<std::string> files = FilesUnder(Root());
  std::erase_if(files,
                [](const std::string& f) { return f.find("/classic-") == std::string::npos; });
  // The first line from the start, the second (10 blocks of it) from where the first ended.
  const std::string second =
      "classic-" + UtcHhmmss(UtcFromSeconds(kMorning) + std::chrono::milliseconds(3060 * 256)) +
      "Z.png";
  ASSERT_EQ(files,
            (std::vector<std::string>{"2026-12-17/classic-061003Z.png", "2026-12-17/" + second}));
  const QImage line = LoadPicture(day / "classic-061003Z.png");
  ASSERT_EQ(line.size(), QSize(ClassicRowWidth(2), ClassicRowHeight(2)));
  int dark = 0;
  for (int x = kRowLabelWidth + 4; x < line.width() - 4; ++x)
    dark += qGray(line.pixel(x, kScaleHeight + 24)) < 64;
  EXPECT_GE(dark, line.width() - kRowLabelWidth - 8 - 4);
}

TEST_F(ListenerTest, StackingReadsTheRepeatedMessageAndLogsIt) {
  ListenOptions o = Options();
  o.audio = false;
  o.stack = true;
  Listener listener(o, clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  Play(listener, NoisyMessage("Q1ABC Q1ABC Q1ABC Q1ABC ", 6, 10, 10));
  listener.Finish();
  const std::string printed = Output();
  EXPECT_NE(printed.find("  [stack of "), std::string::npos) << printed;
  EXPECT_NE(printed.find("] Q1ABC\n"), std::string::npos) << printed;
  EXPECT_EQ(ReadText(Root() / "2026-12-17/received.log"), printed);
}

// Spots to a collector on the loopback: a call read in a confirming pattern is reported once,
// with the frequency heard (the dial plus the tones' centre) and the time its call began; a call
// read once without a pattern, and a message too weak to read surely, are not.
TEST_F(ListenerTest, SpotsOfConfirmedCallsReachALocalCollector) {
  LoopbackCollector collectorSocket;
  ASSERT_TRUE(collectorSocket.Ready());
  struct Case {
    const char* text;
    double snrDb;
    const char* spotted;  // "" for none
  } cases[] = {
      {"CQ DE Q9XYZ Q9XYZ K", 0, "Q9XYZ"},
      {"TNX Q9XYZ K", 0, ""},
      {"CQ DE Q9XYZ Q9XYZ K", -30, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + std::string(" at ") + std::to_string(c.snrDb) + " dB");
    ListenOptions o;
    o.spotsTo = collectorSocket.Address();
    o.spotsReceiver = {"Q1ABC", "JO22", "Quintor 2 test"};
    o.dial.manualHz = 10138000;
    Listener listener(o, clock.Clock(), out, Recorder());
    std::string error;
    ASSERT_TRUE(listener.Start(error)) << error;
    const UtcTime start = clock.now;
    Play(listener, NoisyMessage(c.text, c.snrDb, 10, 30));
    listener.Finish();
    // Sent by Finish, before it returned.
    const std::vector<uint8_t> got = collectorSocket.Receive(0);
    if (*c.spotted == '\0') {
      EXPECT_TRUE(got.empty()) << "a datagram was sent";
      EXPECT_EQ(listener.SpotsSent(), 0);
      continue;
    }
    ASSERT_FALSE(got.empty()) << "no datagram";
    SpotCollector collector;
    const DecodedSpots r = collector.Read(got);
    ASSERT_TRUE(r.valid) << r.error;
    EXPECT_EQ(r.receiver.call, "Q1ABC");
    EXPECT_EQ(r.receiver.locator, "JO22");
    ASSERT_EQ(r.senders.size(), 1u);
    EXPECT_EQ(r.senders[0].call, c.spotted);
    EXPECT_EQ(r.senders[0].mode, "HELL");
    EXPECT_NEAR(static_cast<double>(r.senders[0].frequency), 10138750.0, 3.0);
    // When the call that confirmed it began: the first reading ("CQ DE " is six characters of
    // some 7.7 s each, after the lead and the two silent blocks) or the second, six later.
    const double heard = r.senders[0].flowStart - UtcSeconds(start);
    EXPECT_GT(heard, 10 + 0.5 + 6 * 7.7 - 8);
    EXPECT_LT(heard, 10 + 0.5 + 12 * 7.7 + 8);
    EXPECT_EQ(listener.SpotsSent(), 1);
  }
}

// The dial read from rigctld's dummy rig through Hamlib: the line printed, received.log, the audio
// file and the spot carry the frequency heard (dial + tones' centre); a rig that goes away makes
// it "frequency unknown" on what follows, said once, and the listening goes on.
TEST_F(ListenerTest, TheDialFromARigIsOnEveryRecordUntilTheRigIsLost) {
  rigctld_support::Rigctld rig;
  if (!rig.Installed()) GTEST_SKIP() << "rigctld or rigctl missing";
  ASSERT_TRUE(rig.Start());
  rig.Rigctl({"F", "10138000"});
  LoopbackCollector collectorSocket;
  ASSERT_TRUE(collectorSocket.Ready());
  ListenOptions o = Options();
  o.dial.fromRig = true;
  o.dial.rigModel = 2;
  o.dial.rigPort = "127.0.0.1:" + std::to_string(rig.Port());
  o.spotsTo = collectorSocket.Address();
  o.spotsReceiver = {"Q1ABC", "JO22", "Quintor 2 test"};
  Listener listener(o, clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  auto waitFor = [&](bool known) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (listener.DialNow().hz.has_value() != known) {
      if (std::chrono::steady_clock::now() > limit) return false;
      listener.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  ASSERT_TRUE(waitFor(true)) << "the dial was never read";
  listener.Poll();  // the reading noted
  EXPECT_EQ(*listener.DialNow().hz, 10138000);
  EXPECT_NE(listener.StatusText().find("10.13"), std::string::npos) << listener.StatusText();
  Play(listener, NoisyMessage("CQ DE Q9XYZ Q9XYZ K", 0, 10, 30));
  rig.Stop();
  ASSERT_TRUE(waitFor(false)) << "the lost rig's dial was kept";
  Play(listener, NoisyMessage("TNX Q9XYZ K", 0, 10, 30));
  listener.Finish();

  const std::string printed = Output();
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(printed.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << printed;
  // "STAMP  10.138750 MHz  CQ DE ...": the tones' centre, 750 Hz, within a few hertz.
  ASSERT_GT(lines[0].size(), 40u);
  ASSERT_EQ(lines[0].substr(20, 4), "  10") << printed;
  EXPECT_NEAR(std::stod(lines[0].substr(22, 9)) * 1e6, 10138750.0, 3.0) << lines[0];
  EXPECT_EQ(lines[0].substr(31), " MHz  CQ DE Q9XYZ Q9XYZ K");
  EXPECT_EQ(lines[1].substr(20), "  frequency unknown  TNX Q9XYZ K");
  EXPECT_EQ(ReadText(Root() / "2026-12-17" / "received.log"), printed);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "dial: the rig does not answer; frequency unknown"),
            1)
      << ::testing::PrintToString(messages);

  // The audio says the dial it was received on.
  const std::vector<std::string> files = FilesUnder(Root());
  const auto flac = std::find_if(files.begin(), files.end(), [](const std::string& f) {
    return f.find("/audio-") != std::string::npos;
  });
  ASSERT_NE(flac, files.end()) << ::testing::PrintToString(files);
  SF_INFO info{};
  SNDFILE* f = sf_open((Root() / *flac).c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  const char* comment = sf_get_string(f, SF_STR_COMMENT);
  EXPECT_STREQ(comment ? comment : "", "dial 10.138000 MHz, upper sideband");
  sf_close(f);

  const DecodedSpots r = SpotCollector().Read(collectorSocket.Receive(0));
  ASSERT_TRUE(r.valid) << r.error;
  ASSERT_EQ(r.senders.size(), 1u);
  EXPECT_EQ(r.senders[0].call, "Q9XYZ");
  EXPECT_NEAR(static_cast<double>(r.senders[0].frequency), 10138750.0, 3.0);
}

TEST_F(ListenerTest, ACardThatCannotBeOpenedIsReportedAndNothingIsWritten) {
  input.SetOpenFails(true);
  Listener listener(Options(), clock.Clock(), out, Recorder());
  std::string error;
  EXPECT_FALSE(listener.Start(error));
  EXPECT_EQ(error, "cannot open the audio input");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot Open Audio Input Device");
  listener.Finish();
  EXPECT_FALSE(fs::exists(Root()));
  EXPECT_EQ(Output(), "");
}

// The latest images a grabber page polls, every minute here: a reader reading them all the while
// never finds one half written (libpng decodes every row of every copy it reads), and the
// on-image program runs once for each image written, on its path.
TEST_F(ListenerTest, LatestImagesAreAlwaysWholeAndTheProgramRunsOnEach) {
  const fs::path runs = scratch.Path() / "runs";
  ListenOptions o = Options();
  o.audio = false;
  o.imageMinutes = 1;
  o.spotsReceiver = {"Q1ABC", "JO22", ""};
  o.onImage = Script("upload", "printf '%s\\n' \"$1\" >>'" + runs.string() + "'\n").string();
  fs::create_directories(Root());

  std::atomic<bool> stop{false};
  std::atomic<int> whole{0};
  std::vector<std::string> broken;
  std::thread reader([&] {
    // Each copy read is decoded once, so the reads come often enough to meet the writes.
    std::string known[2];
    while (!stop) {
      for (int k = 0; k < 2; ++k) {
        const char* name = k == 0 ? "latest-deep.png" : "latest-classic.png";
        std::ifstream in(Root() / name, std::ios::binary);
        if (!in) continue;  // not there yet
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes == known[k]) continue;
        const PngPicture p = DecodePng(bytes);
        if (p.ok && p.height > 0 && p.texts.contains("Comment")) {
          ++whole;
          known[k] = bytes;
        } else {
          broken.push_back(std::string(name) + ", " + std::to_string(bytes.size()) + " bytes");
        }
      }
    }
  });
  Listener listener(o, clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  // From 06:10:03 to about 06:21:30: ten and more minutes, each image a minute.
  Play(listener, NoisyMessage("CQ Q1ABC", 10, 12, 620));
  listener.Finish();  // waits for the program's last runs
  stop = true;
  reader.join();

  EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
  EXPECT_GT(whole.load(), 0);
  const int written = listener.ArchiveInUse()->LatestWritten();
  EXPECT_GE(written, 2 * 8);
  // Once for each image, on its path (the two runs of a minute in either order).
  std::vector<std::string> ran = Lines(runs);
  std::sort(ran.begin(), ran.end());
  std::vector<std::string> expected(written / 2, (Root() / "latest-classic.png").string());
  expected.resize(written, (Root() / "latest-deep.png").string());
  EXPECT_EQ(ran, expected);
  // The classic image has the line being filled under its caption, with the minute it shows.
  const PngPicture classic = ReadPng(Root() / "latest-classic.png");
  ASSERT_TRUE(classic.ok);
  EXPECT_EQ(classic.width, static_cast<uint32_t>(ClassicRowWidth(2)));
  EXPECT_GT(classic.height, static_cast<uint32_t>(ClassicRowHeight(2)));
  EXPECT_TRUE(std::regex_match(classic.texts.at("Comment"),
                               std::regex(R"(2026-12-17T06:2\d:00Z to .*, classic display)")))
      << classic.texts.at("Comment");
  // Whole files only: no temporary left at the root.
  for (const std::string& f : FilesUnder(Root())) EXPECT_EQ(f.find(".part"), std::string::npos);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// A program that hangs is killed at its limit while reception goes on, and its failure is said
// once however often it fails; the end leaves none of its runs behind.
TEST_F(ListenerTest, AHangingProgramIsKilledAtItsLimitAndSaidOnce) {
  const fs::path started = scratch.Path() / "started";
  ListenOptions o = Options();
  o.audio = false;
  o.imageMinutes = 1;
  o.onImage =
      Script("upload", "printf '%s\\n' \"$1\" >>'" + started.string() + "'\nsleep 1000\n").string();
  o.onImageLimit = std::chrono::milliseconds(300);
  Listener listener(o, clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  const auto before = std::chrono::steady_clock::now();
  Play(listener, NoisyMessage("Q1ABC", 10, 12, 240));
  // Reception never waited for the programs.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  const int written = listener.ArchiveInUse()->LatestWritten();
  ASSERT_GE(written, 4);
  // The loop goes on without audio: the runs are ended at their limit all the same.
  for (int i = 0; i < 500 && messages.empty(); ++i) {
    listener.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(messages.size(), 1u);
  // Of either image, whichever run was reaped first.
  auto said = [&](const char* image) {
    return "Archive: the program run on each latest image failed: " + o.onImage + " " +
           (Root() / image).string() +
           " ran longer than its limit of 0.3 s and was killed. The images are still written; "
           "this is said once.";
  };
  EXPECT_TRUE(messages[0] == said("latest-deep.png") || messages[0] == said("latest-classic.png"))
      << messages[0];
  listener.Finish();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(Lines(started).size(), static_cast<size_t>(listener.ArchiveInUse()->LatestWritten()));
  // Every run reaped.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// An expected message at the edge of reading (-25 dB) is confirmed once, with the UTC time it
// began, as a line of its own marked [expect] in the output and received.log, apart from what was
// read; another expected text that shares a call with it is never confirmed.
TEST_F(ListenerTest, AnExpectedMessageIsConfirmedOnceAndLoggedApartFromTheText) {
  ListenOptions o = Options();
  o.audio = false;
  o.expect = {"Q1ABC DE Q9XYZ", "Q7KLM DE Q1ABC"};
  Listener listener(o, clock.Clock(), out, Recorder());
  std::string error;
  ASSERT_TRUE(listener.Start(error)) << error;
  Play(listener, NoisyMessage("Q1ABC DE Q9XYZ", -25, 30, 150));
  listener.Finish();
  const std::string printed = Output();
  const std::regex line(
      "2026-12-17T06:10:3[34]Z  \\[expect\\] expected 'Q1ABC DE Q9XYZ': confirmed at "
      "06:10:3[34] UTC, [-+][0-9.]+ Hz, SNR -2[0-9.]+ dB; noise alone [a-z0-9 ]+\n");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(printed, m, line)) << printed;
  EXPECT_EQ(printed.find("'Q7KLM DE Q1ABC': confirmed"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("confirmed at"), printed.rfind("confirmed at")) << "once: " << printed;
  EXPECT_EQ(ReadText(Root() / "2026-12-17/received.log"), printed);
}

}  // namespace
