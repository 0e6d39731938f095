// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings as a crash, a pipe or a bad disk leaves them, through the program's decode and read:
// what each reads, its exit status and its one warning, within a gigabyte of memory; an input
// shorter than one block; and the same samples read from a file and from a pipe.
#include <gtest/gtest.h>
#include <samplerate.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/program.h"
#include "tests/support/channel.h"
#include "tests/support/scratch_dir.h"

namespace {

// Under a sanitizer the program reserves terabytes of shadow memory, which no address-space bound
// allows: there the rows run unbounded.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
// The bound the tester's machine died without: a gigabyte of address space, as `ulimit -v 1048576`.
constexpr rlim_t kMemoryBound = rlim_t{1} << 30;

constexpr const char* kText = "CQ CQ DE Q1ABC Q1ABC PSE K";

std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

SNDFILE* OpenForWriting(const std::string& path, int format, int fd = -1) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = format;
  return fd >= 0 ? sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE)
                 : sf_open(path.c_str(), SFM_WRITE, &info);
}

void WriteAudio(const std::string& path, const std::vector<int16_t>& audio, int format) {
  SNDFILE* f = OpenForWriting(path, format);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_write_short(f, audio.data(), static_cast<sf_count_t>(audio.size()));
  sf_close(f);
}

// FLAC as libsndfile writes it onto a pipe: it cannot go back to the header, so the header names
// no length and its last update is appended after the audio.
std::string FlacThroughAPipe(const std::vector<int16_t>& audio) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    SNDFILE* f = OpenForWriting("", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ends[1]);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) {
      close(ends[1]);
      return;
    }
    sf_write_short(f, audio.data(), static_cast<sf_count_t>(audio.size()));
    sf_close(f);  // closes ends[1]
  });
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  close(ends[0]);
  writer.join();
  return bytes;
}

// A listener's chunk as a power cut leaves it: a process writing FLAC through libsndfile, a block
// at a time as the listener does, killed with SIGKILL once half the audio is written.
void KilledWhileWriting(const std::string& path, const std::vector<int16_t>& audio) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    SNDFILE* f = OpenForWriting(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    if (!f) _exit(1);
    constexpr size_t kBlock = 2048;
    for (size_t at = 0; at < audio.size() / 2; at += kBlock) {
      sf_write_short(f, audio.data() + at, static_cast<sf_count_t>(kBlock));
    }
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();  // still writing, as far as anyone knows
  }
  close(ready[1]);
  char seen = 0;
  ASSERT_EQ(read(ready[0], &seen, 1), 1);
  close(ready[0]);
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// The program run within the memory bound.
ProgramResult Bounded(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProgram(args, input, false, kSanitized ? 0 : kMemoryBound);
}

// Where a warning places the damage, s; -1 when it names none.
double DamagedAt(const std::string& err) {
  const size_t at = err.find(" is damaged at ");
  return at == std::string::npos ? -1.0 : std::stod(err.substr(at + 15));
}

// The audio decode ran through, s, from its summary line ("N blocks, ...").
double DecodedSeconds(const std::string& summary) {
  return summary.empty() ? 0.0 : std::stol(summary) * 0.256;
}

class DamagedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDirectory>();
    ChannelConfig c;
    c.snrDb = 0;
    c.leadSeconds = 5;
    c.tailSeconds = 5;
    c.seed = 41;
    audio_ = ToPcm16(Channel(c).Transmit(EncodeText(kText)));
    seconds_ = static_cast<double>(audio_.size()) / 8000;
  }
  std::unique_ptr<ScratchDirectory> scratch_;
  std::vector<int16_t> audio_;
  double seconds_ = 0;
};

struct Row {
  std::string what;     // how the input was made
  std::string input;    // the argument: a file, or - for what `fed` holds
  std::string fed;      // bytes on standard input
  int status;           // of both commands
  bool whole;           // the text read goes on to the message's end; else only its beginning
  double seconds;       // the audio read, s (about)
  const char* warning;  // after "quintor2: NAME is damaged at T s", or nullptr for none
  double damagedAt;     // T, s (about)
};

TEST_F(DamagedInput, WhatEachReadsItsStatusAndItsWarning) {
  const double all = seconds_;
  WriteAudio("whole.flac", audio_, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string flac = FileBytes("whole.flac");
  WriteBytes("half.flac", flac.substr(0, flac.size() / 2));
  std::string garbled = flac;
  for (size_t i = flac.size() / 2; i < flac.size() / 2 + 200; ++i) garbled[i] ^= 0x5a;
  WriteBytes("garbled.flac", garbled);
  // The header's length (36 bits of its STREAMINFO from byte 21) made the largest there is.
  std::string lying = flac;
  lying[21] = static_cast<char>(lying[21] | 0x0f);
  for (int i = 22; i < 26; ++i) lying[i] = static_cast<char>(0xff);
  WriteBytes("lying.flac", lying);
  KilledWhileWriting("killed.flac.part", audio_);
  const std::string piped = FlacThroughAPipe(audio_);
  WriteBytes("piped.flac", piped);
  WriteAudio("whole.wav", audio_, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string wav = FileBytes("whole.wav");
  WriteBytes("half.wav", wav.substr(0, wav.size() / 2));
  const double halfWav = static_cast<double>(wav.size() / 2 - 44) / 2 / 8000;

  const char* before = "; read what came before\n";
  const Row rows[] = {
      {"a whole FLAC file", "whole.flac", "", 0, true, all, nullptr, 0},
      {"FLAC cut in half", "half.flac", "", 0, false, all / 2, before, all / 2},
      {"FLAC cut in half, through a pipe", "-", flac.substr(0, flac.size() / 2), 0, false, all / 2,
       before, all / 2},
      {"FLAC with 200 bytes garbled in the middle: one frame lost, read on after it",
       "garbled.flac", "", 0, true, all, "; read what came before and after\n", all / 2},
      {"FLAC whose header names 99 days", "lying.flac", "", 0, true, all, before, all},
      {"the .part of a writer killed mid-way: no length in its header, ends at a frame's edge",
       "killed.flac.part", "", 0, false, all / 2, nullptr, 0},
      {"FLAC written to a pipe, kept as a file", "piped.flac", "", 0, true, all, nullptr, 0},
      {"FLAC written to a pipe, read from one", "-", piped, 0, true, all, nullptr, 0},
      {"WAV cut in half", "half.wav", "", 0, false, halfWav, before, halfWav},
      {"WAV cut in half, through a pipe: the end of a stream is no damage", "-",
       wav.substr(0, wav.size() / 2), 0, false, halfWav, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = row.input == "-" ? "standard input" : row.input;
    const ProgramResult read = Bounded({"read", row.input}, row.fed);
    const ProgramResult decode = Bounded({"decode", row.input, "-o", "lines.png"}, row.fed);
    EXPECT_EQ(read.status, row.status) << read.err;
    EXPECT_EQ(decode.status, row.status) << decode.err;
    // What it reads: the message's beginning always; its end only when the input goes that far.
    EXPECT_EQ(read.out.rfind("CQ CQ DE Q1A", 0), 0u) << read.out;
    EXPECT_EQ(read.out.ends_with("PSE K\n"), row.whole) << read.out;
    EXPECT_NEAR(DecodedSeconds(decode.out), row.seconds, 3.0) << decode.out;
    for (const ProgramResult* r : {&read, &decode}) {
      if (!row.warning) {
        EXPECT_EQ(r->err, "");
        continue;
      }
      const std::string start = "quintor2: " + name + " is damaged at ";
      EXPECT_EQ(r->err.rfind(start, 0), 0u) << r->err;
      EXPECT_TRUE(r->err.ends_with(std::string(" s") + row.warning)) << r->err;
      EXPECT_EQ(std::count(r->err.begin(), r->err.end(), '\n'), 1) << r->err;
      EXPECT_NEAR(DamagedAt(r->err), row.damagedAt, 3.0) << r->err;
    }
  }
}

// Less than one block (0.256 s, one Hell pixel): both commands refuse it in the same words.
TEST_F(DamagedInput, LessThanOneBlockIsRefusedByBoth) {
  audio_.resize(2047);
  WriteAudio("short.wav", audio_, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteAudio("short.flac", audio_, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string fed = FileBytes("short.flac");
  for (const std::string input : {"short.wav", "short.flac", "-"}) {
    SCOPED_TRACE(input);
    const std::string name = input == "-" ? "standard input" : input;
    for (std::vector<std::string> args : {std::vector<std::string>{"read", input},
                                          {"read", input, "--json", "s.json"},
                                          {"decode", input, "-o", "lines.png"}}) {
      SCOPED_TRACE(args[0]);
      const ProgramResult r = Bounded(args, input == "-" ? fed : "");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "quintor2: " + name + " holds less than one block (0.256 s) of audio\n");
      EXPECT_FALSE(std::ifstream("s.json").good());
      EXPECT_FALSE(std::ifstream("lines.png").good());
    }
  }
  // One block is enough: read has nothing to say of it, but says it without complaint.
  audio_.resize(2048);
  WriteAudio("block.wav", audio_, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const ProgramResult r = Bounded({"read", "block.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// read - and read FILE hear the same samples: the summaries, down to the last decimal, are the
// same, at a rate that needs converting and in a format read through each decoder.
TEST_F(DamagedInput, AFileAndAPipeGiveTheSameSamples) {
  struct Copy {
    const char* path;
    int rate, channels, format;
  } copies[] = {
      {"rx.wav", 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"rx.flac", 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.path);
    std::vector<float> in(audio_.size()), out(audio_.size() * c.rate / 8000 + 4096);
    for (size_t i = 0; i < in.size(); ++i) in[i] = audio_[i] / 32768.0f;
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = c.rate / 8000.0;
    d.end_of_input = 1;
    ASSERT_EQ(src_simple(&d, SRC_SINC_FASTEST, 1), 0);
    std::vector<float> frames;
    for (long i = 0; i < d.output_frames_gen; ++i) frames.insert(frames.end(), c.channels, out[i]);
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* f = sf_open(c.path, SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, frames.data(), d.output_frames_gen);
    sf_close(f);
    const ProgramResult file = Bounded({"read", c.path, "--json", "-"});
    const ProgramResult pipe = Bounded({"read", "-", "--json", "-"}, FileBytes(c.path));
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(file.err, std::string(kText) + "\n");
    EXPECT_EQ(pipe.err, file.err);
    // All but the first line, which names the input.
    auto body = [](const std::string& json) { return json.substr(json.find('\n', 2)); };
    EXPECT_EQ(body(pipe.out), body(file.out));
    EXPECT_NE(file.out.find("\"seconds\": "), std::string::npos) << file.out;
  }
}

}  // namespace
