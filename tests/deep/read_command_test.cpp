// SPDX-License-Identifier: GPL-3.0-or-later
// The read command: its error table (one line on stderr, status 2 for usage and 1 for failures,
// no file left behind), a round trip from `encode` through the test channel to the text read,
// from any rate and channel count and from standard input, the picture, the JSON and the stack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/offline.h"
#include "cli/read.h"
#include "tests/support/channel.h"
#include "tests/support/run_offline.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<int16_t> ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr);
  std::vector<int16_t> s(static_cast<size_t>(info.frames));
  sf_readf_short(f, s.data(), info.frames);
  sf_close(f);
  return s;
}

// Audio written at `rate` with `channels` identical channels, converted from 8000 Hz.
void WriteAudio(const std::string& path, const std::vector<int16_t>& at8k, int rate, int channels,
                int format) {
  std::vector<float> in(at8k.size()), out(at8k.size() * rate / 8000 + 4096);
  for (size_t i = 0; i < in.size(); ++i) in[i] = at8k[i] / 32768.0f;
  long frames = static_cast<long>(in.size());
  if (rate != 8000) {
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = rate / 8000.0;
    d.end_of_input = 1;
    ASSERT_EQ(src_simple(&d, SRC_SINC_FASTEST, 1), 0);
    frames = d.output_frames_gen;
  } else {
    out = in;
  }
  std::vector<float> interleaved;
  for (long i = 0; i < frames; ++i) interleaved.insert(interleaved.end(), channels, out[i]);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_writef_float(f, interleaved.data(), frames);
  sf_close(f);
}

class ReadCommand : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = std::make_unique<ScratchDirectory>(); }
  void TearDown() override { scratch_.reset(); }
  // `text` encoded by the program, through the channel, back into an 8000 Hz WAV.
  std::vector<int16_t> Received(const std::string& text, const ChannelConfig& c) {
    EXPECT_EQ(Quintor({"encode", "-o", "sent.wav", text}).status, 0);
    ChannelConfig withLead = c;
    withLead.leadSeconds = 20;
    withLead.tailSeconds = 20;
    return ToPcm16(Channel(withLead).Apply(ReadWav("sent.wav")));
  }
  std::unique_ptr<ScratchDirectory> scratch_;
};

struct ErrorRow {
  std::vector<std::string> args;
  int status;
  const char* says;
};

TEST_F(ReadCommand, Errors) {
  WriteAudio("ok.wav", EncodeText("E"), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::ofstream("text.txt") << "not audio\n";
  const ErrorRow rows[] = {
      {{"read"}, 2, "needs an input"},
      {{"read", "ok.wav", "ok.wav"}, 2, "one input"},
      {{"read", "ok.wav", "--fast"}, 2, "unknown option --fast"},
      {{"read", "ok.wav", "-o"}, 2, "-o needs a value"},
      {{"read", "ok.wav", "--json"}, 2, "--json needs a value"},
      {{"read", "ok.wav", "--stack", "1"}, 2, "--stack must be auto or a number"},
      {{"read", "ok.wav", "--stack", "many"}, 2, "--stack must be auto or a number"},
      {{"read", "ok.wav", "-o", "x", "--json", "x"}, 2, "x is both the raster and the summary"},
      {{"read", "missing.wav"}, 1, "cannot read missing.wav: No such file or directory"},
      {{"read", "text.txt"}, 1, "cannot read text.txt"},
      {{"read", "ok.wav", "-o", "no/dir/r.png"}, 1, "cannot write no/dir/r.png"},
      {{"read", "ok.wav", "--json", "no/dir/s.json"}, 1, "cannot write no/dir/s.json"},
      // The recording is never written over, nor a device replaced.
      {{"read", "ok.wav", "-o", "ok.wav"}, 2, "ok.wav is both the input and the raster"},
      {{"read", "ok.wav", "--json", "./ok.wav"}, 2, "both the input and the summary"},
      {{"read", "ok.wav", "-o", "-", "--json", "-"}, 2, "standard output cannot take both"},
      {{"read", "ok.wav", "-o", "/dev/null"}, 1, "cannot write /dev/null: is a character device"},
  };
  for (const ErrorRow& row : rows) {
    std::string line;
    for (const auto& a : row.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = Quintor(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
  }
  EXPECT_EQ(Quintor({"read", "ok.wav"}).out, "E\n") << "the input is as it was";
  // A JSON that cannot be written takes the picture with it: nothing partial stays.
  const Result r = Quintor({"read", "ok.wav", "-o", "r.png", "--json", "no/dir/s.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists("r.png"));
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

TEST_F(ReadCommand, HelpAndStandardOutput) {
  const Result help = Quintor({"read", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: quintor2 read IN", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);

  // A picture on standard output, for a pipe; the text then goes beside it on stderr.
  WriteAudio("ok.wav", EncodeText("TEST"), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Result r = Quintor({"read", "ok.wav", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(r.err, "TEST\n");
  const Result json = Quintor({"read", "ok.wav", "--json", "-"});
  EXPECT_EQ(json.out.rfind("{\n  \"input\": \"ok.wav\"", 0), 0u) << json.out;
  EXPECT_EQ(json.err, "TEST\n");
}

TEST_F(ReadCommand, ARecordingThatStopsAtTheLastColumnReadsItsLastCharacter) {
  // As encode writes it: nothing after the last character, whose right-hand columns (C against
  // "(", K against "1'") are all that tells it apart.
  for (const std::string text : {"ABC", "TEST C", "CQ DE Q1ABC K"}) {
    SCOPED_TRACE(text);
    WriteAudio("clean.wav", EncodeText(text), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Result r = Quintor({"read", "clean.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text + "\n");
  }
}

TEST_F(ReadCommand, RoundTripFromEncode) {
  // encode -> the channel's general path (resampling for the clock, analytic-signal shift) ->
  // 16-bit WAV -> read. -18 dB is 8 dB above where half is read: the whole message.
  const std::string text = "CQ CQ DE Q1ABC Q1ABC PSE K";
  ChannelConfig c;
  c.snrDb = -18;
  c.offsetHz = 12;
  c.clockPpm = 80;
  c.seed = 81;
  SCOPED_TRACE(Channel(c).Describe());
  WriteAudio("rx.wav", Received(text, c), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Result r = Quintor({"read", "rx.wav", "-o", "raster.png", "--json", "summary.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text + "\n");

  // The picture: bands of 160 columns at 4 screen pixels, with black pixels in it.
  FILE* f = std::fopen("raster.png", "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  EXPECT_EQ(png_get_image_width(png, info), 640u);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
  png_bytepp rows = png_get_rows(png, info);
  int black = 0;
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
    for (png_uint_32 x = 0; x < 640; ++x) black += rows[y][3 * x] < 40 && rows[y][3 * x + 2] < 40;
  }
  EXPECT_GT(black, 2000) << "marks show black";
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);

  std::stringstream json;
  json << std::ifstream("summary.json").rdbuf();
  const std::string s = json.str();
  EXPECT_NE(s.find("\"text\": \"" + text + "\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"snr_db\": -1"), std::string::npos) << s;  // -18 +- 1
  EXPECT_NE(s.find("\"mark_offset_hz\": 12."), std::string::npos) << s;
  // A confidence for each of the line's characters, all of them sure at this SNR.
  const size_t at = s.find("\"confidence\": [");
  ASSERT_NE(at, std::string::npos) << s;
  std::stringstream list(s.substr(at + 15, s.find(']', at) - at - 15));
  std::vector<double> confidence;
  for (std::string item; std::getline(list, item, ',');) confidence.push_back(std::stod(item));
  ASSERT_EQ(confidence.size(), text.size());
  for (double v : confidence) EXPECT_GT(v, 0.9);

  // Given the dial, the line's frequency heard: the tones' centre (750 Hz, 12 Hz off) above the
  // dial on the upper sideband, below it on the lower.
  const struct {
    std::vector<std::string> extra;
    const char* dial;
    double heard;
  } dials[] = {
      {{"--dial", "10138000"}, "\"dial_hz\": 10138000, \"sideband\": \"usb\"", 10138762},
      {{"--dial=10138000", "--lsb"}, "\"dial_hz\": 10138000, \"sideband\": \"lsb\"", 10137238}};
  for (const auto& d : dials) {
    std::vector<std::string> args = {"read", "rx.wav", "--json", "dial.json"};
    args.insert(args.end(), d.extra.begin(), d.extra.end());
    ASSERT_EQ(Quintor(args).status, 0);
    std::stringstream summary;
    summary << std::ifstream("dial.json").rdbuf();
    const std::string t = summary.str();
    EXPECT_NE(t.find(d.dial), std::string::npos) << t;
    const size_t f = t.find("\"frequency_hz\": ");
    ASSERT_NE(f, std::string::npos) << t;
    EXPECT_NEAR(std::stod(t.substr(f + 16)), d.heard, 1.5) << t;
  }
  EXPECT_EQ(Quintor({"read", "rx.wav", "--dial", "ten"}).status, 2);
}

TEST_F(ReadCommand, AnyRateAnyChannelsAnyFormat) {
  const std::string text = "TEST DE Q1ABC";
  ChannelConfig c;
  c.snrDb = -12;
  c.seed = 82;
  const std::vector<int16_t> rx = Received(text, c);
  WriteAudio("rx.flac", rx, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const Result r = Quintor({"read", "rx.flac"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text + "\n");
}

TEST_F(ReadCommand, StandardInput) {
  const std::string text = "TEST DE Q1ABC";
  ChannelConfig c;
  c.snrDb = -12;
  c.seed = 83;
  WriteAudio("rx.wav", Received(text, c), 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const int saved = dup(STDIN_FILENO);
  // Redirected from a file.
  const int file = open("rx.wav", O_RDONLY);
  dup2(file, STDIN_FILENO);
  close(file);
  Result fromFile = Quintor({"read", "-"});
  // Through a pipe, as from a recorder: read as a stream.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  std::thread writer([&] {
    std::ifstream wav("rx.wav", std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at < data.size();) {
      const ssize_t n = write(ends[1], data.data() + at, std::min<size_t>(65536, data.size() - at));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  Result fromPipe = Quintor({"read", "-"});
  writer.join();
  // Not audio at all: one line naming standard input, status 1.
  std::ofstream("text.txt") << "not audio\n";
  const int notAudioFile = open("text.txt", O_RDONLY);
  dup2(notAudioFile, STDIN_FILENO);
  close(notAudioFile);
  const Result notAudio = Quintor({"read", "-"});
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(notAudio.status, 1);
  EXPECT_EQ(notAudio.err.rfind("quintor2: cannot read standard input", 0), 0u) << notAudio.err;
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, text + "\n");
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, text + "\n");
}

TEST_F(ReadCommand, StackReadsTheRepeatedMessage) {
  const std::string beacon = "Q1ABC BEACON";
  ChannelConfig c;
  c.snrDb = -14;
  c.seed = 84;
  WriteAudio("rx.wav", Received(beacon + " " + beacon + " " + beacon, c), 8000, 1,
             SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Result r = Quintor({"read", "rx.wav", "--stack", "auto", "--json", "s.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, beacon + "\n");
  std::stringstream json;
  json << std::ifstream("s.json").rdbuf();
  EXPECT_NE(json.str().find("\"stack\": {\"copies\": 3"), std::string::npos) << json.str();
  // Told the number of copies, the same line.
  EXPECT_EQ(Quintor({"read", "rx.wav", "--stack", "3"}).out, beacon + "\n");
}

// Four copies too weak to read one by one: `--stack 4` prints the stacked message, one line, and
// never the copies' own readings.
TEST_F(ReadCommand, StackToldPrintsOneStackedLine) {
  ChannelConfig c;
  c.snrDb = -30;
  c.seed = 1001;
  const std::string text = "CQ CQ DE Q1ABC Q1ABC PSE K";
  c.leadSeconds = c.tailSeconds = 20;
  // Fourteen minutes: the channel's direct path, as one transform of it all would be too long.
  WriteAudio("rx.wav",
             ToPcm16(Channel(c).Transmit(EncodeText(text + " " + text + " " + text + " " + text))),
             8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Result r = Quintor({"read", "rx.wav", "--stack", "4", "--json", "s.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  std::stringstream json;
  json << std::ifstream("s.json").rdbuf();
  EXPECT_NE(json.str().find("\"stack\": {\"copies\": 4"), std::string::npos) << json.str();
  // The line is the stack's text, trimmed of its doubtful ends.
  const std::string line = r.out.substr(0, r.out.find('\n'));
  EXPECT_NE(json.str().find(line), std::string::npos) << line << "\n" << json.str();
}

// A beacon's slot made offline: `encode --repeat N` writes the copies with the gap's silence
// between them in whole blocks, so `read --stack N` finds them in step and reads the message.
TEST_F(ReadCommand, EncodedRepeatsAreReadFromTheirStack) {
  const std::string beacon = "Q1ABC BEACON";
  const size_t copyFrames = EncodeText(beacon).size() - 2 * 2048;
  struct Case {
    std::vector<std::string> options;
    int copies;
    size_t gapBlocks;  // 0.256 s each
  } cases[] = {
      {{"--repeat", "3"}, 3, 8},  // the default gap, 2 s
      {{"--repeat", "3", "--gap", "0"}, 3, 0},
      {{"--gap", "3", "--repeat", "4"}, 4, 12},  // 3.072 s
  };
  for (const Case& k : cases) {
    std::vector<std::string> args{"encode"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    for (const char* a : {"-o", "sent.wav", "Q1ABC", "beacon"}) args.push_back(a);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    ASSERT_EQ(Quintor(args).status, 0);
    const std::vector<int16_t> sent = ReadWav("sent.wav");
    ASSERT_EQ(sent.size(), 2 * 2048 + k.copies * copyFrames + (k.copies - 1) * k.gapBlocks * 2048);
    // Each copy is the single encoding's, and the gaps are silent.
    const std::vector<int16_t> one = EncodeText(beacon);
    for (int c = 0; c < k.copies; ++c) {
      const size_t at = 2 * 2048 + c * (copyFrames + k.gapBlocks * 2048);
      ASSERT_TRUE(std::equal(one.begin() + 2 * 2048, one.end(), sent.begin() + at)) << c;
      if (c > 0) {
        ASSERT_TRUE(std::all_of(sent.begin() + at - k.gapBlocks * 2048, sent.begin() + at,
                                [](int16_t v) { return v == 0; }));
      }
    }
    ChannelConfig c;
    c.snrDb = -14;
    c.seed = 84;
    c.leadSeconds = 20;
    c.tailSeconds = 20;
    WriteAudio("rx.wav", ToPcm16(Channel(c).Apply(sent)), 8000, 1,
               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Result r = Quintor({"read", "rx.wav", "--stack", std::to_string(k.copies)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, beacon + "\n");
  }
  // Out of range, a usage error before anything is written.
  EXPECT_EQ(Quintor({"encode", "--repeat", "0", "-o", "x.wav", "E"}).status, 2);
  EXPECT_EQ(Quintor({"encode", "--repeat", "1001", "-o", "x.wav", "E"}).status, 2);
  EXPECT_EQ(Quintor({"encode", "--repeat", "2", "--gap", "-1", "-o", "x.wav", "E"}).status, 2);
  EXPECT_EQ(Quintor({"encode", "--repeat", "2", "--gap", "nan", "-o", "x.wav", "E"}).status, 2);
  EXPECT_EQ(Quintor({"encode", "--repeat"}).err, "quintor2: --repeat needs a value\n");
  EXPECT_FALSE(fs::exists("x.wav"));
}

}  // namespace
