// The offline commands: encode matches what Tx ON plays, decode shows what the receiver would,
// resampled input decodes like its original, and every error ends cleanly with status 2.
#include "cli/offline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "station/startup.h"
#include "core/state.h"
#include "platform/dialogs.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "platform/serial.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stand_ins.h"
#include "core/cwid.h"
#include "ui/form1.h"

namespace fs = std::filesystem;

namespace {

class Offline : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = std::make_unique<ScratchDirectory>(); }
  void TearDown() override { scratch_.reset(); }

  static int Run(std::vector<std::string> args, std::string* err = nullptr) {
    args.insert(args.begin(), "quintor2");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int status = RunOfflineCommand(static_cast<int>(args.size()), argv.data());
    std::string e = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    if (err) *err = e;
    return status;
  }

  static std::vector<int16_t> ReadWav(const std::string& path, int* rate = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    std::vector<int16_t> s(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    if (rate) *rate = info.samplerate;
    EXPECT_EQ(info.channels, 1);
    return s;
  }

  std::unique_ptr<ScratchDirectory> scratch_;
};

// What the real transmit path queues after Tx ON with `text` in the transmit buffer.
std::vector<int16_t> PlayedByTransmitter(const std::string& text, size_t samples) {
  StandIns machine;
  ScriptedAudioOutput& output = machine.output;
  Form1 = new TForm1();
  Form1->FormActivate();
  Form1->Memo4->SetText(text);
  Form1->Button1->Click();  // Tx ON
  std::vector<int16_t> played;
  while (played.size() < samples) {
    if (!output.CompleteNext()) break;
    Form1->Timer2Timer();
    const auto& b = output.written[played.size() / kBlockLength];
    played.insert(played.end(), b.samples.begin(), b.samples.end());
  }
  Form1->Button1->Click();  // Tx OFF
  ShutdownEngine();
  delete Form1;
  Form1 = nullptr;
  played.resize(std::min(played.size(), samples));
  return played;
}

TEST_F(Offline, EncodeIsWhatTxOnPlays) {
  ASSERT_EQ(Run({"encode", "-o", "cq.wav", "cq", "de", "q1abc?"}), 0);
  int rate = 0;
  std::vector<int16_t> encoded = ReadWav("cq.wav", &rate);
  EXPECT_EQ(rate, 8000);
  // Two silent blocks, then C Q space D E space Q 1 A B C ?: 30+36+6+30+30+6+36+18+36+36+30+36.
  const size_t blocks = 2 + 30 + 36 + 6 + 30 + 30 + 6 + 36 + 18 + 36 + 36 + 30 + 36;
  ASSERT_EQ(encoded.size(), blocks * kBlockLength);
  for (size_t i = 0; i < 2 * kBlockLength; ++i) ASSERT_EQ(encoded[i], 0) << i;
  std::vector<int16_t> played = PlayedByTransmitter("CQ DE Q1ABC?", encoded.size());
  ASSERT_EQ(played.size(), encoded.size());
  EXPECT_TRUE(played == encoded);
}

TEST_F(Offline, EncodeWithIdentificationAppendsItsBlocks) {
  ASSERT_EQ(Run({"encode", "--call", "Q1ABC", "--cw-id", "-o", "id.wav", "E"}), 0);
  std::vector<int16_t> encoded = ReadWav("id.wav");
  // E is 30 blocks; the identification of Q1ABC is played as 27 blocks.
  ASSERT_EQ(encoded.size(), (2 + 30 + 27) * kBlockLength);
  BuildEdgeRamp();
  BuildCwId(1000.0f, "Q1ABC");
  EXPECT_EQ(std::memcmp(&encoded[32 * kBlockLength], CwIdSamples, 27 * kBlockLength * 2), 0);
  // Characters without a glyph send nothing; lower case is taken as capitals first.
  ASSERT_EQ(Run({"encode", "-o", "e.wav", "e[\x7f"}), 0);
  EXPECT_EQ(ReadWav("e.wav").size(), (2 + 30) * kBlockLength);
}

// The current line's band of a decoded LINES.png as grey levels (0 white .. 255 black).
std::vector<int> Levels(const QImage& image, int band) {
  std::vector<int> out;
  for (int y = band * 24; y < band * 24 + 24; ++y) {
    for (int x = 0; x < image.width(); ++x) out.push_back(255 - qRed(image.pixel(x, y)));
  }
  return out;
}

TEST_F(Offline, DecodeShowsTheGlyphColumns) {
  ASSERT_EQ(Run({"encode", "-o", "e.wav", "E"}), 0);
  std::string err;
  ASSERT_EQ(Run({"decode", "e.wav", "-o", "lines.png", "--waterfall", "wf.png"}, &err), 0) << err;
  QImage lines("lines.png");
  ASSERT_EQ(lines.width(), 512);
  ASSERT_EQ(lines.height(), 24);  // no completed line yet
  std::vector<int> levels = Levels(lines, 0);
  // E has 14 mark pixels, two frames each, printed twice: about 56 black pixels.
  int black = 0;
  for (int v : levels) black += v > 200;
  EXPECT_GE(black, 44);
  EXPECT_LE(black, 72);
  // Its first stroke (all five rows) stands as a run of ten or more black frames: read from the
  // bottom up, one image column holds 24 consecutive frames thanks to the double printing.
  int longestRun = 0;
  for (int x = 0; x < 512; ++x) {
    int run = 0;
    for (int y = 23; y >= 0; --y) {
      run = levels[y * 512 + x] > 200 ? run + 1 : 0;
      longestRun = std::max(longestRun, run);
    }
  }
  EXPECT_GE(longestRun, 9);
  // The waterfall: one row per frame, 2 frames a block, 32 blocks.
  QImage wf("wf.png");
  EXPECT_EQ(wf.width(), 512);
  EXPECT_EQ(wf.height(), 64);
  EXPECT_EQ(wf.pixel(102, 0), qRgb(255, 0, 0));   // the 500 Hz marker
  EXPECT_EQ(wf.pixel(86, 0), qRgb(0, 255, 255));  // a band edge
}

// A 44.1 kHz stereo copy made from the 8000 Hz original.
void WriteStereo44k(const std::vector<int16_t>& mono8k, const std::string& path) {
  std::vector<float> in(mono8k.size()), out(mono8k.size() * 6 + 1024);
  for (size_t i = 0; i < in.size(); ++i) in[i] = mono8k[i] / 32768.0f;
  SRC_DATA d{};
  d.data_in = in.data();
  d.input_frames = static_cast<long>(in.size());
  d.data_out = out.data();
  d.output_frames = static_cast<long>(out.size());
  d.src_ratio = 44100.0 / 8000.0;
  d.end_of_input = 1;
  ASSERT_EQ(src_simple(&d, SRC_SINC_BEST_QUALITY, 1), 0);
  std::vector<float> stereo;
  for (long i = 0; i < d.output_frames_gen; ++i) {
    stereo.push_back(out[i]);
    stereo.push_back(out[i]);
  }
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, stereo.data(), d.output_frames_gen);
  sf_close(f);
}

TEST_F(Offline, StereoAt44kDecodesLikeTheOriginal) {
  ASSERT_EQ(Run({"encode", "-o", "orig.wav", "HELLO"}), 0);
  WriteStereo44k(ReadWav("orig.wav"), "stereo.wav");
  ASSERT_EQ(Run({"decode", "orig.wav", "-o", "a.png"}), 0);
  ASSERT_EQ(Run({"decode", "stereo.wav", "-o", "b.png"}), 0);
  QImage a("a.png"), b("b.png");
  ASSERT_EQ(a.size(), b.size());
  std::vector<int> la = Levels(a, 0), lb = Levels(b, 0);
  int close = 0, worst = 0;
  for (size_t i = 0; i < la.size(); ++i) {
    int diff = std::abs(la[i] - lb[i]);
    close += diff <= 2;
    worst = std::max(worst, diff);
  }
  EXPECT_GE(close, static_cast<int>(la.size() * 99 / 100)) << "worst " << worst;
}

TEST_F(Offline, ErrorsExitWithStatusTwoAndWriteNothing) {
  ASSERT_EQ(Run({"encode", "-o", "ok.wav", "E"}), 0);
  std::ofstream("text.wav") << "this is not audio";
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sf_close(sf_open("empty.wav", SFM_WRITE, &info));
  }
  fs::create_directory("folder.wav");
  struct Case {
    std::vector<std::string> args;
    const char* output;  // must not appear
  } cases[] = {
      {{"--bogus"}, nullptr},
      {{"encode", "--bogus", "-o", "x.wav", "E"}, "x.wav"},
      {{"encode", "-o", "x.wav"}, "x.wav"},
      {{"encode", "E"}, nullptr},
      {{"encode", "--cw-id", "-o", "x.wav", "E"}, "x.wav"},
      {{"encode", "-o", "no/such/dir/x.wav", "E"}, nullptr},
      {{"decode", "missing.wav", "-o", "x.png"}, "x.png"},
      {{"decode", "text.wav", "-o", "x.png"}, "x.png"},
      {{"decode", "empty.wav", "-o", "x.png"}, "x.png"},
      {{"decode", "folder.wav", "-o", "x.png"}, "x.png"},
      {{"decode", "ok.wav"}, nullptr},
      {{"decode", "ok.wav", "-o", "x.png", "--bandwidth", "30"}, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--gain", "1001"}, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--gain", "-1"}, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--waterfall-sens", "0"}, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--waterfall-sens", "x"}, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--gain"}, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--waterfall", "no/such/dir/wf.png"}, "x.png"},
  };
  for (const Case& c : cases) {
    std::string err;
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(Run(c.args, &err), 2) << shown;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << shown << ": " << err;
    EXPECT_EQ(err.rfind("quintor2: ", 0), 0u) << err;
    if (c.output) {
      EXPECT_FALSE(fs::exists(c.output)) << shown;
    }
  }
  // No temporary file is left behind either.
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
  }
}

// Runs a decode with stderr on a pseudo-terminal (or not) and returns what reached it.
std::string DecodeStderr(bool terminal) {
  int master = -1, slave = -1;
  if (terminal) {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  } else {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    master = fds[0];
    slave = fds[1];
  }
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(slave, STDERR_FILENO);
  std::string a0 = "quintor2", a1 = "decode", a2 = "long.wav", a3 = "-o", a4 = "x.png";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  testing::internal::CaptureStdout();
  int status = RunOfflineCommand(5, argv);
  testing::internal::GetCapturedStdout();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(slave);
  EXPECT_EQ(status, 0);
  std::string out;
  char buf[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(master);
  return out;
}

TEST_F(Offline, ProgressBarOnlyOnATerminal) {
  ASSERT_EQ(Run({"encode", "-o", "long.wav", "CQ CQ CQ DE Q1ABC"}), 0);
  std::string shown = DecodeStderr(true);
  EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
  EXPECT_EQ(DecodeStderr(false), "");
}

TEST_F(Offline, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(Run({"--version"}), 0);
}

}  // namespace
