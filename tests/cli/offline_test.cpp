// SPDX-License-Identifier: GPL-3.0-or-later
// The offline commands: encode is what Tx ON plays, decode what the receiver shows, errors end
// cleanly with status 1 or 2, and help, exit statuses and "-" are as documented.
#include "cli/offline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <samplerate.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/audio_file.h"
#include "cli/command_line.h"
#include "core/cwid.h"
#include "core/state.h"
#include "platform/dialogs.h"
#include "platform/serial.h"
#include "station/startup.h"
#include "tests/cli/program.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "tests/support/harness.h"
#include "tests/support/run_offline.h"
#include "tests/support/scratch_dir.h"
#include "ui/form1.h"

namespace fs = std::filesystem;

namespace {

class Offline : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = std::make_unique<ScratchDirectory>(); }
  void TearDown() override { scratch_.reset(); }

  static int Run(std::vector<std::string> args, std::string* err = nullptr) {
    const Result r = Quintor(std::move(args));
    if (err) *err = r.err;
    return r.status;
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
  Harness machine;
  ScriptedAudioOutput& output = machine.output;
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

// A finished line keeps its text in the picture: the band above the current line is the line as
// it moved up, not a blank strip.
TEST_F(Offline, DecodeKeepsFinishedLines) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "CQ CQ DE Q1ABC PSE K ";  // about 840 columns
  ASSERT_EQ(Run({"encode", "-o", "long.wav", text}), 0);
  std::string err;
  ASSERT_EQ(Run({"decode", "long.wav", "-o", "lines.png"}, &err), 0) << err;
  QImage lines("lines.png");
  ASSERT_EQ(lines.height(), 48);  // one finished line and the current one
  auto black = [](const std::vector<int>& levels) {
    return std::count_if(levels.begin(), levels.end(), [](int v) { return v > 200; });
  };
  const long finished = black(Levels(lines, 0));
  const long current = black(Levels(lines, 1));
  // 510 columns of text against the ~330 of the current line: more ink, never a blank strip.
  EXPECT_GT(current, 1000);
  EXPECT_GT(finished, current);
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

TEST_F(Offline, ErrorsExitWithTheirStatusAndWriteNothing) {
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
    int status;          // 2 for the command line, 1 for what the files say
    const char* output;  // must not appear
  } cases[] = {
      {{"--bogus"}, 2, nullptr},
      {{"decod", "ok.wav"}, 2, nullptr},
      {{"encode", "--bogus", "-o", "x.wav", "E"}, 2, "x.wav"},
      {{"encode", "-o", "x.wav"}, 2, "x.wav"},
      {{"encode", "-o", "x.wav", ""}, 2, "x.wav"},
      {{"encode", "-o"}, 2, nullptr},
      {{"encode", "E"}, 2, nullptr},
      {{"encode", "--cw-id", "-o", "x.wav", "E"}, 2, "x.wav"},
      {{"encode", "-o", "no/such/dir/x.wav", "E"}, 1, nullptr},
      {{"decode", "missing.wav", "-o", "x.png"}, 1, "x.png"},
      {{"decode", "text.wav", "-o", "x.png"}, 1, "x.png"},
      {{"decode", "empty.wav", "-o", "x.png"}, 1, "x.png"},
      {{"decode", "folder.wav", "-o", "x.png"}, 1, "x.png"},
      {{"decode", "ok.wav"}, 2, nullptr},
      {{"decode"}, 2, nullptr},
      {{"decode", "ok.wav", "other.wav", "-o", "x.png"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--bandwidth", "30"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--gain", "1001"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--gain", "-1"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--waterfall-sens", "0"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--waterfall-sens", "x"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--gain"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--bogus"}, 2, "x.png"},
      {{"decode", "ok.wav", "-o", "x.png", "--waterfall", "no/such/dir/wf.png"}, 1, "x.png"},
  };
  for (const Case& c : cases) {
    std::string err;
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(Run(c.args, &err), c.status) << shown << ": " << err;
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

// The command line as a user meets it, through the program itself: help for the program and
// each command, the version, and the exit status of each kind of mistake.
TEST_F(Offline, HelpVersionAndExitStatusTable) {
  ASSERT_EQ(Run({"encode", "-o", "in.wav", "E"}), 0);
  const std::string version = RunProgram({"--version"}).out;
  EXPECT_EQ(version.rfind("quintor2 ", 0), 0u) << version;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // in standard output
    const char* err;  // in standard error
  } cases[] = {
      {{"--help"}, 0, "usage: quintor2 [QT-OPTION...]", ""},
      {{"-h"}, 0, "quintor2 COMMAND --help", ""},
      {{"--version"}, 0, version.c_str(), ""},
      {{"-V"}, 0, version.c_str(), ""},
      {{"encode", "--help"}, 0, "usage: quintor2 encode", ""},
      {{"encode", "-h"},
       0,
       "-o OUT.wav     the file to write (required); - for standard output",
       ""},
      {{"decode", "--help"}, 0, "usage: quintor2 decode", ""},
      {{"decode", "in.wav", "-o", "x.png", "-h"}, 0, "or - for standard input", ""},
      {{"encode", "--bogus", "-o", "x.wav", "E"},
       2,
       "",
       "quintor2: unknown option --bogus (see quintor2 encode --help)\n"},
      {{"encode", "-o", "x.wav", ""}, 2, "", "encode needs some TEXT, not an empty one"},
      {{"encode", "-o"}, 2, "", "-o needs a value"},
      {{"decode", "in.wav", "-o", "x.png", "--gain"}, 2, "", "--gain needs a value"},
      {{"decode", "in.wav", "-o", "x.png", "--gain", "5000"},
       2,
       "",
       "--gain must be 0 to 1000, not 5000"},
      {{"decode", "in.wav"}, 2, "", "decode needs -o LINES.png"},
      {{"frobnicate"}, 2, "", "unknown command frobnicate (see quintor2 --help)"},
      {{"decode", "missing.wav", "-o", "x.png"},
       1,
       "",
       "cannot read missing.wav: No such file or directory"},
      {{"encode", "-o", "missing/x.wav", "E"},
       1,
       "",
       "cannot write missing/x.wav: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ProgramResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(fs::exists("x.png"));
    EXPECT_FALSE(fs::exists("x.wav"));
  }
  // Every help names the exit statuses and what "-" stands for.
  for (const char* command : {"--help", "encode", "decode"}) {
    std::vector<std::string> args{command};
    if (std::string(command) != "--help") args.push_back("--help");
    const std::string help = RunProgram(args).out;
    EXPECT_NE(help.find("Exit status"), std::string::npos) << command;
    EXPECT_NE(help.find("0 success"), std::string::npos) << command;
    EXPECT_NE(help.find("standard output"), std::string::npos) << command;
    EXPECT_NE(help.find("1 "), std::string::npos) << command;
    EXPECT_NE(help.find("2 "), std::string::npos) << command;
  }
}

// Only our commands and options are ours; anything else with a dash is left to the window's
// toolkit, so Qt's own options start the window.
TEST(OfflineCommandLine, WhichArgumentsAreOurs) {
  struct Case {
    std::vector<std::string> args;
    bool ours;
  } cases[] = {
      {{}, false},
      {{"-platform", "offscreen"}, false},
      {{"-style", "Fusion"}, false},
      {{"-reverse"}, false},
      {{"--bogus"}, false},
      {{"encode"}, true},
      {{"decode", "x.wav"}, true},
      {{"--help"}, true},
      {{"-h"}, true},
      {{"--version"}, true},
      {{"-V"}, true},
      {{"decod"}, true},  // a mistyped command is an error, not a window
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"quintor2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(IsOfflineCommand(static_cast<int>(args.size()), argv.data()), c.ours)
        << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// "-" as a file: standard output for what encode and decode write, standard input for decode's
// recording (WAV or FLAC through a pipe), with the same content as files.
TEST_F(Offline, StandardInputAndOutputTable) {
  ASSERT_EQ(Run({"encode", "-o", "cq.wav", "CQ", "DE", "Q1ABC"}), 0);
  ASSERT_EQ(Run({"decode", "cq.wav", "-o", "lines.png", "--waterfall", "wf.png"}), 0);
  {
    SF_INFO in{}, out{};
    SNDFILE* a = sf_open("cq.wav", SFM_READ, &in);
    std::vector<short> s(static_cast<size_t>(in.frames));
    sf_readf_short(a, s.data(), in.frames);
    sf_close(a);
    out.samplerate = 8000;
    out.channels = 1;
    out.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open("cq.flac", SFM_WRITE, &out);
    sf_writef_short(f, s.data(), in.frames);
    sf_close(f);
  }
  auto file = [](const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  auto picture = [](const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()));
  };
  const std::string summary = "32 blocks";
  std::string longText(40000, 'E');  // more than a plain WAV can hold
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string sameAs;  // the file standard output must equal, byte for byte or in pixels
    const char* err;
  } cases[] = {
      {{"encode", "-o", "-", "CQ", "DE", "Q1ABC"}, "", 0, "cq.wav", ""},
      {{"decode", "cq.wav", "-o", "-"}, "", 0, "lines.png", "completed lines"},
      {{"decode", "cq.wav", "-o", "l.png", "--waterfall", "-"}, "", 0, "wf.png", "completed lines"},
      {{"decode", "-", "-o", "-"}, file("cq.wav"), 0, "lines.png", "completed lines"},
      {{"decode", "-", "-o", "-"}, file("cq.flac"), 0, "lines.png", "completed lines"},
      {{"decode", "-", "-o", "-"}, "", 1, "", "cannot read standard input: "},
      {{"encode", "-o", "-", longText},
       "",
       2,
       "",
       "more than a WAV on standard output can hold (4 GiB): name a file, which becomes RF64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2] + " " + c.args[3].substr(0, 20) +
                 " " + std::to_string(c.input.size()));
    ProgramResult r = RunProgram(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.sameAs.empty()) {
      EXPECT_EQ(r.out, "");
    } else if (c.sameAs.ends_with(".wav")) {
      EXPECT_TRUE(r.out == file(c.sameAs.c_str()));
    } else {
      QImage got = picture(r.out), want(QString::fromStdString(c.sameAs));
      EXPECT_FALSE(got.isNull());
      EXPECT_TRUE(got == want);
    }
  }
  EXPECT_TRUE(QImage("l.png") == QImage("lines.png"));
}

// A picture taller than a viewer opens goes on in numbered files; the split is shown here with
// pictures of a few rows.
TEST_F(Offline, TallPicturesGoOnInNumberedFiles) {
  ASSERT_EQ(Run({"encode", "-o", "e.wav", "E"}), 0);  // 64 frames, one line of 24 rows
  ASSERT_EQ(Run({"decode", "e.wav", "-o", "lines.png", "--waterfall", "wf.png"}), 0);
  auto decode = [](std::vector<std::string> args, uint32_t rows, std::string* err = nullptr) {
    args.insert(args.begin(), {"quintor2", "decode"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int status = Decode(static_cast<int>(args.size()), argv.data(), DecodeLimits{rows});
    std::string e = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    if (err) *err = e;
    return status;
  };
  ASSERT_EQ(decode({"e.wav", "-o", "l.png", "--waterfall", "w.png"}, 10), 0);
  const QImage whole("wf.png"), lines("lines.png");
  std::vector<QImage> parts{QImage("w.png"),   QImage("w-2.png"), QImage("w-3.png"),
                            QImage("w-4.png"), QImage("w-5.png"), QImage("w-6.png"),
                            QImage("w-7.png")};
  EXPECT_FALSE(fs::exists("w-8.png"));
  int y = 0;
  for (const QImage& part : parts) {
    ASSERT_FALSE(part.isNull());
    EXPECT_EQ(part.height(), y < 60 ? 10 : 4);
    EXPECT_TRUE(part == whole.copy(0, y, whole.width(), part.height())) << y;
    y += part.height();
  }
  EXPECT_EQ(y, whole.height());
  EXPECT_TRUE(QImage("l.png").copy(0, 0, 512, 10) == lines.copy(0, 0, 512, 10));
  EXPECT_EQ(QImage("l-3.png").height(), 4);

  // Standard output takes one picture: refused before the work, and nothing written.
  std::string err;
  EXPECT_EQ(decode({"e.wav", "-o", "x.png", "--waterfall", "-"}, 10, &err), 1);
  EXPECT_NE(err.find("the waterfall needs 7 pictures of at most 10 rows; standard output takes "
                     "one: name a file"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists("x.png"));
  // Nor may a part be the input.
  fs::copy_file("e.wav", "in-2.png");
  EXPECT_EQ(decode({"in-2.png", "-o", "x.png", "--waterfall", "in.png"}, 10, &err), 1);
  EXPECT_NE(err.find("in-2.png is both the input and the waterfall (part 2)"), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists("x.png"));
  EXPECT_FALSE(fs::exists("in.png"));
}

// Past 4 GiB a WAV's sizes wrap: the file becomes RF64 there, and a stream, which cannot be RF64
// here, is refused before anything is written.
TEST(OfflineWav, Rf64PastFourGibibytes) {
  EXPECT_EQ(WavContainerFor(0), SF_FORMAT_WAV);
  EXPECT_EQ(WavContainerFor(kMaxWavFrames), SF_FORMAT_WAV);
  EXPECT_EQ(WavContainerFor(kMaxWavFrames + 1), SF_FORMAT_RF64);
  EXPECT_LE(44 + 2 * kMaxWavFrames, uint64_t{UINT32_MAX});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  WavWriter stream;
  std::string reason;
  EXPECT_FALSE(stream.Open(fds[1], true, kMaxWavFrames + 1, reason));
  EXPECT_EQ(reason, "more audio than a WAV file on standard output can hold (4 GiB)");
  close(fds[0]);
  close(fds[1]);
}

// The signal handlers a command installs are gone when it returns.
TEST_F(Offline, CommandsPutTheSignalHandlersBack) {
  struct sigaction before {
  }, after{};
  sigaction(SIGTERM, nullptr, &before);
  ASSERT_EQ(Run({"encode", "-o", "e.wav", "E"}), 0);
  ASSERT_EQ(Run({"decode", "e.wav", "-o", "x.png"}), 0);
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
