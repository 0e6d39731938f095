// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself given hostile files: outputs never the input or each other, only regular
// files replaced, every input kind named, interrupts leave nothing; nothing else ever changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/program.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What a folder holds: for each path its type, permission bits and, for files, content.
using Snapshot = std::map<std::string, std::string>;

// Maps each path relative to `root` to a description of it, so two snapshots are equal only if no
// entry came, went, changed type or mode, or changed content. Entries are described with lstat and
// links are not followed into folders: a link turned into a regular file shows up as a difference,
// even if the bytes behind it are the same.
Snapshot Take(const fs::path& root) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::ostringstream what;
    what << std::oct << st.st_mode;
    // Only regular files are opened. The tests keep FIFOs in the same folder, and opening one of
    // those to read would block until a writer came.
    if (S_ISREG(st.st_mode)) {
      std::ifstream f(e.path(), std::ios::binary);
      // A hash stands in for the content, so a snapshot stays small even with long recordings in
      // the folder.
      what << " " << std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(f), {}));
    } else if (S_ISLNK(st.st_mode)) {
      what << " -> " << fs::read_symlink(e.path()).string();
    }
    s[fs::relative(e.path(), root).string()] = what.str();
  }
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Permission bits of what `path` leads to, links followed. The mask drops the file type but keeps
// the set-id and sticky bits, so the result compares directly with a literal such as 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// `samples` are interleaved when there is more than one channel, and their number must be a
// multiple of `channels`. A failed ASSERT here ends only this helper, not the test that called it.
void WriteSound(const std::string& path, const std::vector<float>& samples, int rate, int format,
                int channels = 1) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  // Without clipping, a float at or beyond full scale can wrap to the opposite sign when converted
  // to an integer format. Float formats need no such conversion, so NaN, infinity and 3e38 reach
  // the file as they are.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

// The samples of a 16-bit file, as floats libsndfile scales them (s / 32768).
std::vector<float> ReadFloats(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  // ASSERT_NE needs a function returning void, hence the EXPECT followed by an early return of no
  // samples.
  EXPECT_NE(f, nullptr) << path;
  if (!f) return {};
  // One float per frame: the file must be mono, as sf_readf_float writes frames times channels
  // values into this buffer.
  std::vector<float> s(static_cast<size_t>(info.frames));
  sf_readf_float(f, s.data(), info.frames);
  sf_close(f);
  return s;
}

// A 16-bit WAV header claiming `rate` (and its byte rate) over the audio of `from`.
void WithRate(const std::string& from, const std::string& to, uint32_t rate) {
  std::string bytes = ReadFile(from);
  // Stores `v` as four little-endian bytes, the order WAV uses: 8000 (0x1F40) becomes 40 1F 00 00.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  put(24, rate);
  // Bytes per second of mono 16-bit audio, two per sample. The largest rate used, 2147483647,
  // gives 4294967294, which still fits 32 bits.
  put(28, rate * 2);
  std::ofstream(to, std::ios::binary) << bytes;
}

// Gives each test a scratch folder of its own with a freshly encoded in.wav. The tests name files
// by bare relative paths but snapshot Folder(), so they rely on the scratch folder being the
// current directory.
class FileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDirectory>();
    // The unprivileged runs need to reach the folder and read the inputs.
    fs::permissions(scratch_->Path(), fs::perms(0755));
    // A failure here makes GoogleTest skip the test body, so no test runs without its input.
    ASSERT_EQ(RunProgram({"encode", "-o", "in.wav", "E"}).status, 0);
  }
  // Gives the owner full access to every folder again before the scratch folder is let go. Entries
  // can't be removed from a folder without write permission, such as the 0555 one OutputPaths
  // makes.
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(scratch_->Path(), ec)) {
      if (e.is_directory())
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    scratch_.reset();
  }
  const fs::path& Folder() const { return scratch_->Path(); }

  std::unique_ptr<ScratchDirectory> scratch_;
};

// All cases share one folder, set up once. That works because each case is checked to change
// nothing but its own `replaced` file, so a case finds the targets as the earlier ones left them.
TEST_F(FileSafety, OutputPaths) {
  mkfifo("fifo", 0644);
  fs::create_symlink("fifo", "fifo-link");
  fs::create_symlink("in.wav", "in-link.wav");
  fs::create_hard_link("in.wav", "in-hard.wav");
  fs::create_symlink("nowhere", "dangling.png");
  fs::create_directory("folder");
  fs::create_directory("locked");
  // Permission bits do not hold back root, so the cases that expect "Permission denied" here set
  // `unprivileged`.
  fs::permissions("locked", fs::perms(0555));
  fs::create_directory("open");  // where the unprivileged runs may write
  fs::permissions("open", fs::perms(0777));
  std::ofstream("private.png") << "old";
  // 0600, like 0640 below, differs from the 0644 a new file gets under the usual umask, so a
  // replacement that forgot the old mode would be noticed.
  chmod("private.png", 0600);
  std::ofstream("private.wav") << "old";
  chmod("private.wav", 0600);
  std::ofstream("kept.png") << "old";
  chmod("kept.png", 0640);
  fs::create_symlink("kept.png", "kept-link.png");

  // `message` is searched for as a substring; rows that spell out the "quintor2: " prefix and the
  // newline pin the whole line. Status 2 goes with outputs that clash with the input or each
  // other, 1 with a target that cannot be written. For an output given as a link, `replaced` names
  // the file behind it.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;  // in standard error
    bool unprivileged = false;
    const char* replaced = nullptr;  // the one file a successful case may change
    mode_t mode = 0;                 // which keeps these permission bits
  } cases[] = {
      {"the input",
       {"decode", "in.wav", "-o", "in.wav"},
       2,
       "quintor2: in.wav is both the input and the lines picture\n"},
      {"the input by another path",
       {"decode", "in.wav", "-o", "./folder/../in.wav"},
       2,
       "is both the input and the lines picture"},
      {"the input through a link",
       {"decode", "in.wav", "-o", "x.png", "--waterfall", "in-link.wav"},
       2,
       "in-link.wav is both the input and the waterfall"},
      {"the input by a hard link",
       {"decode", "in.wav", "-o", "in-hard.wav"},
       2,
       "in-hard.wav is both the input and the lines picture"},
      {"the other output",
       {"decode", "in.wav", "-o", "a.png", "--waterfall", "a.png"},
       2,
       "a.png is both the lines picture and the waterfall"},
      {"the other output by another path",
       {"decode", "in.wav", "-o", "a.png", "--waterfall", "folder/../a.png"},
       2,
       "is both the lines picture and the waterfall"},
      {"standard output twice",
       {"decode", "in.wav", "-o", "-", "--waterfall", "-"},
       2,
       "standard output cannot take both the lines picture and the waterfall"},
      {"a FIFO", {"decode", "in.wav", "-o", "fifo"}, 1, "quintor2: cannot write fifo: is a FIFO\n"},
      {"a link to a FIFO",
       {"decode", "in.wav", "-o", "x.png", "--waterfall", "fifo-link"},
       1,
       "cannot write fifo-link: is a FIFO (through a symbolic link)"},
      {"a FIFO for encode",
       {"encode", "-o", "fifo-link", "E"},
       1,
       "cannot write fifo-link: is a FIFO (through a symbolic link)"},
      {"a folder", {"encode", "-o", "folder", "E"}, 1, "cannot write folder: is a directory"},
      {"a link to nothing",
       {"decode", "in.wav", "-o", "dangling.png"},
       1,
       "cannot write dangling.png: a symbolic link to nothing (No such file or directory)"},
      {"a missing folder",
       {"encode", "-o", "nowhere/x.wav", "E"},
       1,
       "cannot write nowhere/x.wav: No such file or directory"},
      {"a read-only folder",
       {"decode", "in.wav", "-o", "locked/x.png"},
       1,
       "cannot write locked/x.png: Permission denied",
       true},
      {"a read-only folder for the waterfall only",
       {"decode", "in.wav", "-o", "open/x.png", "--waterfall", "locked/wf.png"},
       1,
       "cannot write locked/wf.png: Permission denied",
       true},
      {"a read-only folder for encode",
       {"encode", "-o", "locked/x.wav", "E"},
       1,
       "cannot write locked/x.wav: Permission denied",
       true},
      {"a private picture",
       {"decode", "in.wav", "-o", "private.png"},
       0,
       "",
       false,
       "private.png",
       0600},
      {"a private recording",
       {"encode", "-o", "private.wav", "E"},
       0,
       "",
       false,
       "private.wav",
       0600},
      {"a link to a file",
       {"decode", "in.wav", "-o", "kept-link.png"},
       0,
       "",
       false,
       "kept.png",
       0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot before = Take(Folder());
    ProgramResult r = RunProgram(c.args, "", c.unprivileged);
    // Counted as a failure, not skipped, so a setup that can't test the permission cases does not
    // pass unnoticed; the remaining cases still run.
    if (r.status == kCannotDropPrivileges) {
      ADD_FAILURE() << "could not run as an unprivileged user";
      continue;
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      // Exactly one newline: one message, with no second complaint after it.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    Snapshot after = Take(Folder());
    if (c.replaced) {
      EXPECT_EQ(ModeOf(c.replaced), c.mode);
      const std::string content = ReadFile(c.replaced);
      // The old content was "old", so a PNG or RIFF signature shows the file was really rewritten.
      // Either will do, as the loop serves both decode and encode.
      EXPECT_TRUE(content.rfind("\x89PNG", 0) == 0 || content.rfind("RIFF", 0) == 0);
      // The replaced file has new content by design, so it is taken out of both snapshots; its
      // mode was compared above. Everything else must match, including the absence of leftover
      // temporary files.
      after.erase(c.replaced);
      Snapshot expected = before;
      expected.erase(c.replaced);
      EXPECT_EQ(after, expected);
      // The link is still a link to the file it led to.
      if (std::string(c.replaced) == "kept.png") {
        EXPECT_TRUE(fs::is_symlink("kept-link.png"));
      }
    } else {
      // A refused run leaves no trace, even of an output that could have been written: with the
      // waterfall in locked/, open/x.png must not appear either.
      EXPECT_EQ(after, before);
    }
  }
}

// A writer on a FIFO for as long as the test needs it; unblocked if the reader never came.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, std::string data)
      : path_(path), thread_([this, data] {
          // Blocks until someone opens the FIFO for reading, which is why the writing has a thread
          // of its own.
          int fd = open(path_.c_str(), O_WRONLY);
          if (fd < 0) return;
          for (size_t done = 0; done < data.size();) {
            // A write may take only part of the data, so the loop goes on from `done`; an error
            // ends it.
            ssize_t n = write(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
          }
          close(fd);
        }) {}
  ~FifoWriter() {
    // O_NONBLOCK lets this open return at once. In the usual case the writer has finished and
    // gone, and a blocking open would then wait forever for another.
    int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);  // meets a writer still waiting
    thread_.join();
    if (fd >= 0) close(fd);
  }

 private:
  // Must stay declared before `thread_`: members are initialised in declaration order, and the
  // thread reads `path_` as soon as it starts.
  std::string path_;
  std::thread thread_;
};

// Decodes in.wav once as a reference, then feeds the program the same signal in other containers,
// damaged or mislabelled copies, and things that are not audio. Rows marked `likeOriginal` must
// give the reference picture pixel for pixel.
TEST_F(FileSafety, InputKinds) {
  // The 16-bit original and the same signal in other shapes.
  const std::vector<float> original = ReadFloats("in.wav");
  // Float, 24-bit and 16-bit FLAC all hold 16-bit samples exactly, so these can be compared with
  // the reference. Eight bits cannot, so pcm8.wav is checked by its summary only.
  WriteSound("float.wav", original, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  WriteSound("pcm24.wav", original, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  WriteSound("pcm8.wav", original, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  WriteSound("in.flac", original, 8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  std::vector<float> stereo;
  // The same sample on both channels, so mixing down to mono has to give the original signal back.
  for (float v : original) stereo.insert(stereo.end(), {v, v});
  WriteSound("stereo.wav", stereo, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
  std::vector<float> broken = original;
  // Three stretches of 100 samples, one each of NaN, plus and minus infinity, make the 300 the
  // summary must report.
  for (size_t i = 20000; i < 20100; ++i) broken[i] = NAN;
  for (size_t i = 30000; i < 30100; ++i) broken[i] = INFINITY;
  for (size_t i = 40000; i < 40100; ++i) broken[i] = -INFINITY;
  WriteSound("nan.wav", broken, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // Finite samples whose mix overflows to infinity, on the converting path.
  std::vector<float> huge(2 * 11025, 0.1f);
  // Every 50th stereo frame gets 3e38 on both channels. Each is a finite float, but their sum
  // passes the float limit of about 3.4e38. The 11025 frames last one second, or 8000 samples at
  // 8000 Hz, which holds three whole blocks of 2048.
  for (size_t i = 0; i < huge.size(); i += 100) huge[i] = huge[i + 1] = 3e38f;
  WriteSound("huge.wav", huge, 11025, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2);
  // 800 samples at 8000 Hz last 0.1 s, under the 0.256 s of one block.
  WriteSound("short.wav", std::vector<float>(800, 0.0f), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteSound("empty.wav", {}, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Only the header changes in these three; the audio is still that of in.wav, so the claimed rate
  // alone must cause the refusal.
  WithRate("in.wav", "rate1.wav", 1);
  WithRate("in.wav", "rate-max.wav", 2147483647);
  WithRate("in.wav", "rate4000.wav", 4000);
  std::ofstream("text.wav") << "this is not audio";
  fs::create_directory("folder.wav");
  mkfifo("live.fifo", 0644);
  ASSERT_EQ(RunProgram({"decode", "in.wav", "-o", "original.png"}).status, 0);
  const QImage reference("original.png");
  ASSERT_FALSE(reference.isNull());

  struct Case {
    const char* input;
    int status;
    const char* message;  // in standard error for a failure, in the summary for a success
    bool likeOriginal = false;
  } cases[] = {
      {"float.wav", 0, "32 blocks, 64 frames, 0 completed lines, 0 overload frames\n", true},
      {"pcm24.wav", 0, "32 blocks", true},
      {"in.flac", 0, "32 blocks", true},
      {"stereo.wav", 0, "32 blocks", true},
      {"pcm8.wav", 0, "32 blocks"},
      {"nan.wav", 0, "overload frames, 300 NaN or infinite samples read as silence\n"},
      {"huge.wav", 0, "3 blocks, 6 frames, 0 completed lines, 6 overload frames\n"},
      {"live.fifo", 0, "32 blocks", true},
      {"folder.wav", 1, "quintor2: cannot read folder.wav: is a directory\n"},
      {"/dev/null", 1, "cannot read /dev/null: is a character device"},
      {"missing.wav", 1, "cannot read missing.wav: No such file or directory"},
      {"text.wav", 1, "cannot read text.wav: "},
      {"empty.wav", 1, "empty.wav holds no audio"},
      {"short.wav", 1, "short.wav holds less than one block (0.256 s) of audio"},
      {"rate1.wav", 1, "cannot read rate1.wav: sample rate 1 Hz not supported (8000–192000)"},
      {"rate-max.wav", 1,
       "cannot read rate-max.wav: sample rate 2147483647 Hz not supported (8000–192000)"},
      {"rate4000.wav", 1, "sample rate 4000 Hz not supported (8000–192000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Snapshot before = Take(Folder());
    ProgramResult r;
    {
      // This scope joins the writer's thread before the second snapshot is taken and before the
      // next case starts.
      std::unique_ptr<FifoWriter> writer;
      if (std::string(c.input) == "live.fifo") {
        writer = std::make_unique<FifoWriter>("live.fifo", ReadFile("in.wav"));
      }
      // Both pictures are always asked for, so a refused input must leave neither of them behind.
      r = RunProgram({"decode", c.input, "-o", "out.png", "--waterfall", "wf.png"});
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    Snapshot after = Take(Folder());
    if (c.status == 0) {
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
      if (c.likeOriginal) {
        EXPECT_TRUE(QImage("out.png") == reference);
      }
      EXPECT_FALSE(QImage("wf.png").isNull());
      // The two pictures are expected, so they leave the snapshot. Deleting them as well means the
      // next case cannot pass on pictures left from this one.
      after.erase("out.png");
      after.erase("wf.png");
      fs::remove("out.png");
      fs::remove("wf.png");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(after, before);
  }
}

// Waits until `count` temporary files of a run are in the folder.
bool PartsAppear(const fs::path& folder, int count) {
  // Polls about every millisecond and gives up after 10000 tries, at least ten seconds, so a run
  // that never opens its outputs fails the test instead of hanging it.
  for (int i = 0; i < 10000; ++i) {
    int parts = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      parts += e.path().filename().string().find(".part") != std::string::npos;
    }
    if (parts >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(FileSafety, SigtermInTheMiddleOfADecodeLeavesNothing) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "CQ CQ DE Q1ABC PSE K ";
  ASSERT_EQ(RunProgram({"encode", "-o", "long.wav", text}).status, 0);
  const std::string recording = ReadFile("long.wav");
  mkfifo("live.fifo", 0644);
  // Taken once the recording and the FIFO exist, so that whatever differs at the end comes from
  // the interrupted decode.
  const Snapshot before = Take(Folder());

  // The recording comes through a FIFO; half of it is in when the signal comes, so the run has
  // its pictures open and waits in the middle of reading.
  Program decode({"decode", "live.fifo", "-o", "lines.png", "--waterfall", "wf.png"});
  // Waits until the decode has opened its end for reading.
  int fifo = open("live.fifo", O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, recording.data(), recording.size() / 2),
            static_cast<ssize_t>(recording.size() / 2));
  // Signalling before both temporary files exist would prove nothing about their removal.
  ASSERT_TRUE(PartsAppear(Folder(), 2));
  decode.Signal(SIGTERM);
  ProgramResult r = decode.Wait();
  // Closed only after the run has ended: an earlier close would show the decode an end of stream,
  // and it could finish by itself instead of by the signal.
  close(fifo);
  EXPECT_EQ(r.signal, SIGTERM) << r.status << " " << r.err;
  EXPECT_EQ(Take(Folder()), before);
}

// As with the FIFO, but the half recording arrives on standard input. The rest is never sent, so
// the decode is still short of input when SIGINT comes.
TEST_F(FileSafety, SigintDuringADecodeFromStandardInputLeavesNothing) {
  const std::string recording = ReadFile("in.wav");
  const Snapshot before = Take(Folder());
  Program decode({"decode", "-", "-o", "lines.png", "--waterfall", "wf.png"});
  ASSERT_TRUE(decode.Write(recording.substr(0, recording.size() / 2)));
  ASSERT_TRUE(PartsAppear(Folder(), 2));
  decode.Signal(SIGINT);
  ProgramResult r = decode.Wait();
  EXPECT_EQ(r.signal, SIGINT) << r.status << " " << r.err;
  EXPECT_EQ(Take(Folder()), before);
}

TEST_F(FileSafety, SigintDuringAnEncodeLeavesNothing) {
  const Snapshot before = Take(Folder());
  std::string text;
  while (text.size() < 4000) text += "CQ CQ DE Q1ABC PSE K ";  // about 500 MB, seconds to write
  Program encode({"encode", "-o", "long.wav", text});
  // Encode has a single output, so one temporary file is enough. The text, 191 repeats of 21
  // characters, keeps the run busy writing well after that file appears.
  ASSERT_TRUE(PartsAppear(Folder(), 1));
  encode.Signal(SIGINT);
  ProgramResult r = encode.Wait();
  EXPECT_EQ(r.signal, SIGINT) << r.status << " " << r.err;
  EXPECT_EQ(Take(Folder()), before);
}

}  // namespace
