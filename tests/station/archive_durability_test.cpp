// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing the archive recorded is lost: audio a full disk stops stays readable and a new chunk
// follows the freed room, log lines stay whole, a killed run's chunks are finished at the next
// start, and no link planted in the archive is followed.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <random>

#include "station/reception/archive.h"
#include "tests/station/reception_test_support.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kBlock = 2048;         // samples a capture block holds
constexpr size_t kFlacBlock = 4096;     // samples in each FLAC frame libsndfile writes
constexpr int64_t kPage = 4096;         // tmpfs gives room a page at a time
const std::string kDay = "2026-12-17";  // kMorning's

// Noise as loud as a busy band: FLAC needs about 15 bits a sample for it, so frames are larger
// than a page and a full disk cuts one in the middle.
std::vector<int16_t> Noise(double seconds, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> sample(-12000, 12000);
  std::vector<int16_t> out(static_cast<size_t>(seconds * 8000) / kBlock * kBlock);
  for (int16_t& s : out) s = static_cast<int16_t>(sample(random));
  return out;
}

// Where chunk lies in audio, as one piece; npos when it is not a piece of it.
size_t PlaceIn(const std::vector<int16_t>& audio, const std::vector<int16_t>& chunk) {
  if (chunk.size() < 64) return std::string::npos;
  const auto at = std::search(audio.begin(), audio.end(), chunk.begin(), chunk.begin() + 64);
  if (at == audio.end() || static_cast<size_t>(audio.end() - at) < chunk.size() ||
      !std::equal(chunk.begin(), chunk.end(), at))
    return std::string::npos;
  return static_cast<size_t>(at - audio.begin());
}

std::vector<std::string> AudioUnder(const fs::path& root) {
  std::vector<std::string> files = FilesUnder(root);
  std::erase_if(files, [](const std::string& f) { return f.find("/audio-") == std::string::npos; });
  return files;
}

// Seconds since 1970 of a chunk's start, from its name ".../audio-061003Z.flac".
int64_t ChunkStart(const std::string& file) {
  const size_t at = file.find("audio-") + 6;
  const int64_t hhmmss = std::stoll(file.substr(at, 6));
  return kMorning - kMorning % 86400 + hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 +
         hhmmss % 100;
}

// A disk filling up under the archive, two ways: a file size limit (any user can set one; the
// kernel answers EFBIG), and a small tmpfs mounted over the archive (root only), where it answers
// ENOSPC as a full disk does.
class FullDisk {
 public:
  virtual ~FullDisk() = default;
  // Whether it can be had here; else why not.
  virtual bool Ready(const fs::path& root, std::string& why) = 0;
  // From now on `file` can grow by `room` bytes at most (the tmpfs: by what is left of its last
  // page, which the test arranges), and no other file at all.
  virtual void Fill(const fs::path& file, int64_t room) = 0;
  virtual void Free() = 0;
  // What the kernel says when a write finds no room.
  virtual std::string Reason() const = 0;
};

class SizeLimit : public FullDisk {
 public:
  ~SizeLimit() override { Free(); }
  bool Ready(const fs::path&, std::string&) override {
    getrlimit(RLIMIT_FSIZE, &before_);
    return true;
  }
  void Fill(const fs::path& file, int64_t room) override {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before_;
    small.rlim_cur = static_cast<rlim_t>(fs::file_size(file) + room);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    filled_ = true;
  }
  void Free() override {
    if (!filled_) return;
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, oldHandler_);
    filled_ = false;
  }
  std::string Reason() const override { return std::strerror(EFBIG); }

 private:
  rlimit before_{};
  void (*oldHandler_)(int) = SIG_DFL;
  bool filled_ = false;
};

class SmallTmpfs : public FullDisk {
 public:
  ~SmallTmpfs() override {
    if (mounted_) umount2(root_.c_str(), MNT_DETACH);
  }
  bool Ready(const fs::path& root, std::string& why) override {
    root_ = root;
    fs::create_directories(root);
    if (mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0) {
      why = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
            "); the file size limit stands in for it";
      return false;
    }
    mounted_ = true;
    return true;
  }
  void Fill(const fs::path&, int64_t) override {
    const int fd = open((root_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> page(kPage, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }
  void Free() override { fs::remove(root_ / "filler"); }
  std::string Reason() const override { return std::strerror(ENOSPC); }

 private:
  fs::path root_;
  bool mounted_ = false;
};

enum class Disk { SizeLimit, SmallTmpfs };

class ArchiveFullDiskTest : public ::testing::TestWithParam<Disk>, public Harness {
 protected:
  ArchiveFullDiskTest() : Harness(Window::Later) {
    if (GetParam() == Disk::SizeLimit) {
      disk = std::make_unique<SizeLimit>();
    } else {
      disk = std::make_unique<SmallTmpfs>();
    }
  }
  void TearDown() override { disk.reset(); }

  fs::path Root() const { return scratch.Path() / "archive"; }
  ArchiveOptions Options(bool audio) const {
    ArchiveOptions o;
    o.folder = Root().string();
    o.audio = audio;
    return o;
  }
  Archive::Report Recorder() {
    return [this](const std::string& m) { messages.push_back(m); };
  }

  std::unique_ptr<FullDisk> disk;
  std::vector<std::string> messages;
};

TEST_P(ArchiveFullDiskTest, AudioAFullDiskStopsIsKeptReadableAndANewChunkFollowsTheRoom) {
  std::string why;
  if (!disk->Ready(Root(), why)) GTEST_SKIP() << why;
  Archive archive(Options(true), Recorder());
  const std::vector<int16_t> audio = Noise(110, 11);
  UtcTime t = UtcFromSeconds(kMorning);
  size_t fed = 0;
  auto feed = [&](double seconds) {
    for (size_t end = fed + static_cast<size_t>(seconds * 8000) / kBlock * kBlock; fed < end;
         fed += kBlock) {
      archive.OnAudio(t, &audio[fed], kBlock);
      t += milliseconds(256);
    }
  };
  feed(30);
  const fs::path part = Root() / kDay / "audio-061003Z.flac.part";
  ASSERT_TRUE(fs::exists(part));
  disk->Fill(part, 1000);
  const size_t beforeFull = fed;
  const int64_t full = UtcSeconds(t);
  feed(20);

  // Said once, naming the chunk; what it holds is closed and readable while reception goes on.
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  EXPECT_NE(messages[0].find("audio-061003Z.flac"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(disk->Reason()), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("kept"), std::string::npos) << messages[0];
  EXPECT_FALSE(fs::exists(part));
  const fs::path first = Root() / kDay / "audio-061003Z.flac";
  const std::vector<int16_t> kept = ReadSamples(first);
  EXPECT_EQ(PlaceIn(audio, kept), 0u);
  // Every whole frame before the disk filled: at most the encoder's block and the frame being
  // written are lost.
  EXPECT_EQ(kept.size() % kFlacBlock, 0u);
  EXPECT_GE(kept.size(), beforeFull - 2 * kFlacBlock);
  EXPECT_EQ(HeaderFrames(first), static_cast<int64_t>(kept.size()));

  disk->Free();
  const int64_t freed = UtcSeconds(t);
  feed(60);
  archive.OnFinish(t);

  // A new chunk started once there was room, within a minute of the stop; every chunk is a piece
  // of what was received, the last one up to the end.
  const std::vector<std::string> chunks = AudioUnder(Root());
  ASSERT_GE(chunks.size(), 2u) << ::testing::PrintToString(FilesUnder(Root()));
  EXPECT_EQ(chunks[0], kDay + "/audio-061003Z.flac");
  EXPECT_GE(ChunkStart(chunks[1]), freed) << chunks[1];
  EXPECT_LE(ChunkStart(chunks[1]), full + 60) << chunks[1];
  for (const std::string& c : chunks) {
    EXPECT_TRUE(c.ends_with(".flac")) << c;
    EXPECT_NE(PlaceIn(audio, ReadSamples(Root() / c)), std::string::npos) << c;
  }
  const std::vector<int16_t> last = ReadSamples(Root() / chunks.back());
  EXPECT_EQ(PlaceIn(audio, last) + last.size(), fed) << chunks.back();
  EXPECT_EQ(archive.FilesWritten(), static_cast<int>(chunks.size()));
  EXPECT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
}

TEST_P(ArchiveFullDiskTest, AChunkWhoseCloseFindsNoRoomIsKeptReadable) {
  std::string why;
  if (!disk->Ready(Root(), why)) GTEST_SKIP() << why;
  Archive archive(Options(true), Recorder());
  const std::vector<int16_t> audio = Noise(10, 13);
  UtcTime t = UtcFromSeconds(kMorning);
  for (size_t at = 0; at < audio.size(); at += kBlock) {
    archive.OnAudio(t, &audio[at], kBlock);
    t += milliseconds(256);
  }
  // The last frame and the header's length are written at the close: no room for them.
  disk->Fill(Root() / kDay / "audio-061003Z.flac.part", 1000);
  archive.OnFinish(t);
  disk->Free();

  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  EXPECT_NE(messages[0].find("audio-061003Z.flac: " + disk->Reason()), std::string::npos)
      << messages[0];
  EXPECT_EQ(AudioUnder(Root()), std::vector<std::string>{kDay + "/audio-061003Z.flac"});
  const std::vector<int16_t> kept = ReadSamples(Root() / kDay / "audio-061003Z.flac");
  EXPECT_EQ(PlaceIn(audio, kept), 0u);
  EXPECT_GE(kept.size(), audio.size() - 2 * kFlacBlock);
  EXPECT_EQ(HeaderFrames(Root() / kDay / "audio-061003Z.flac"), static_cast<int64_t>(kept.size()));
  EXPECT_EQ(archive.FilesWritten(), 1);
}

TEST_P(ArchiveFullDiskTest, LogLinesStayWholeOnAFullDisk) {
  std::string why;
  if (!disk->Ready(Root(), why)) GTEST_SKIP() << why;
  Archive archive(Options(false), Recorder());
  const UtcTime t = UtcFromSeconds(kMorning);
  archive.Log(t, "CQ Q1ABC");
  const fs::path log = Root() / kDay / "received.log";
  // A line that leaves room for 5 bytes more in the log's last page, fewer than any line needs.
  const int64_t left = kPage - static_cast<int64_t>(fs::file_size(log)) % kPage;
  const int64_t stamp = static_cast<int64_t>(Archive::LogLine(t, "").size()) + 1;
  int64_t pad = left - 5 - stamp;
  if (pad < 1) pad += kPage;
  archive.Log(t, std::string(static_cast<size_t>(pad), 'Q'));
  ASSERT_EQ(kPage - static_cast<int64_t>(fs::file_size(log)) % kPage, 5);
  const std::string before = ReadText(log);
  disk->Fill(log, 5);

  archive.Log(t + seconds(1), "DE Q2XYZ Q2XYZ K");
  archive.Log(t + seconds(2), "AGN");
  EXPECT_EQ(ReadText(log), before);
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  EXPECT_NE(messages[0].find("cannot write " + log.string()), std::string::npos) << messages[0];

  disk->Free();
  archive.Log(t + seconds(3), "73");
  EXPECT_EQ(ReadText(log), before + "2026-12-17T06:10:06Z  73\n");
  EXPECT_EQ(messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Disks, ArchiveFullDiskTest,
                         ::testing::Values(Disk::SizeLimit, Disk::SmallTmpfs),
                         [](const ::testing::TestParamInfo<Disk>& info) {
                           return info.param == Disk::SizeLimit ? "FileSizeLimit" : "SmallTmpfs";
                         });

class ArchiveDurabilityTest : public ::testing::Test, public Harness {
 protected:
  ArchiveDurabilityTest() : Harness(Window::Later) {}

  fs::path Root() const { return scratch.Path() / "archive"; }
  ArchiveOptions Options() const {
    ArchiveOptions o;
    o.folder = Root().string();
    o.audio = true;
    return o;
  }
  Archive::Report Recorder() {
    return [this](const std::string& m) { messages.push_back(m); };
  }
  // audio from the start, a block at a time, as the reception hands it out from t on.
  static void Feed(Archive& archive, UtcTime& t, const std::vector<int16_t>& audio) {
    for (size_t at = 0; at + kBlock <= audio.size(); at += kBlock) {
      archive.OnAudio(t, &audio[at], kBlock);
      t += milliseconds(256);
    }
  }

  std::vector<std::string> messages;
};

TEST_F(ArchiveDurabilityTest, ChunksAKilledRunLeftAreFinishedReadableAtTheNextStart) {
  const std::vector<int16_t> audio = Noise(20, 5);
  // A run killed while it wrote: a chunk with 20 s in it, and one of a second program on the
  // same archive that holds no whole frame yet.
  const pid_t child = fork();
  if (child == 0) {
    Archive archive(Options(), nullptr), other(Options(), nullptr);
    UtcTime t = UtcFromSeconds(kMorning);
    Feed(archive, t, audio);
    other.OnAudio(t + seconds(60), audio.data(), kBlock);
    raise(SIGKILL);
    _exit(1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const fs::path day = Root() / kDay;
  ASSERT_EQ(AudioUnder(Root()), (std::vector<std::string>{kDay + "/audio-061003Z.flac.part",
                                                          kDay + "/audio-061122Z.flac.part"}));
  // The same chunk cut inside a frame, as a kill during a write leaves it, and a file that holds
  // no audio at all.
  fs::copy_file(day / "audio-061003Z.flac.part", day / "audio-062000Z.flac.part");
  fs::resize_file(day / "audio-062000Z.flac.part",
                  fs::file_size(day / "audio-062000Z.flac.part") - 1000);
  std::ofstream(day / "audio-063000Z.flac.part") << "not a sound file\n";

  // The window's archive: the folder comes with the settings.
  Archive later(ArchiveOptions{}, Recorder());
  EXPECT_TRUE(messages.empty());
  later.SetOptions(Options());
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  EXPECT_NE(messages[0].find("Finished, and readable: " + kDay + "/audio-061003Z.flac, " + kDay +
                             "/audio-062000Z.flac."),
            std::string::npos)
      << messages[0];
  EXPECT_NE(
      messages[0].find("no sound in them could be read: " + kDay + "/audio-063000Z.flac.part"),
      std::string::npos)
      << messages[0];
  // The one without a whole frame had nothing to keep.
  EXPECT_EQ(AudioUnder(Root()),
            (std::vector<std::string>{kDay + "/audio-061003Z.flac", kDay + "/audio-062000Z.flac",
                                      kDay + "/audio-063000Z.flac.part"}));

  // Whole frames, from the start, with the length in the header that a reader trusts.
  const std::vector<int16_t> whole = ReadSamples(day / "audio-061003Z.flac");
  EXPECT_EQ(PlaceIn(audio, whole), 0u);
  EXPECT_EQ(whole.size() % kFlacBlock, 0u);
  EXPECT_GE(whole.size(), audio.size() - 2 * kFlacBlock);
  EXPECT_EQ(HeaderFrames(day / "audio-061003Z.flac"), static_cast<int64_t>(whole.size()));
  const std::vector<int16_t> cut = ReadSamples(day / "audio-062000Z.flac");
  EXPECT_EQ(PlaceIn(audio, cut), 0u);
  EXPECT_EQ(cut.size() % kFlacBlock, 0u);
  EXPECT_LT(cut.size(), whole.size());
  EXPECT_EQ(HeaderFrames(day / "audio-062000Z.flac"), static_cast<int64_t>(cut.size()));

  // A later start names only what is still unreadable.
  messages.clear();
  Archive again(Options(), Recorder());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].find("Finished"), std::string::npos) << messages[0];
}

TEST_F(ArchiveDurabilityTest, AChunkAnotherRunIsWritingIsLeftAlone) {
  const std::vector<int16_t> audio = Noise(20, 9);
  const std::vector<int16_t> firstHalf(audio.begin(), audio.begin() + audio.size() / 2);
  const std::vector<int16_t> secondHalf(audio.begin() + audio.size() / 2, audio.end());
  UtcTime t = UtcFromSeconds(kMorning);
  Archive writer(Options(), Recorder());
  Feed(writer, t, firstHalf);
  const fs::path part = Root() / kDay / "audio-061003Z.flac.part";
  ASSERT_TRUE(fs::exists(part));

  // A second program starting on the same archive (the window beside a listener).
  Archive starting(Options(), Recorder());
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
  EXPECT_TRUE(fs::exists(part));

  Feed(writer, t, secondHalf);
  writer.OnFinish(t);
  EXPECT_TRUE(ReadSamples(Root() / kDay / "audio-061003Z.flac") == audio);
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

struct LinkRow {
  const char* planted;  // the link's place in the archive
  bool folder;          // it points at a folder (else at a file)
  bool refused;         // nothing is written there (else the link itself is replaced)
};

TEST_F(ArchiveDurabilityTest, LinksPlantedInTheArchiveAreNotFollowed) {
  const LinkRow rows[] = {
      {"2026-12-17/received.log", false, true},
      {"2026-12-17", true, true},
      {"2026-12-17/audio-061003Z.flac.part", false, true},
      {"2026-12-17/audio-061003Z.flac", false, false},
      {"2026-12-17/classic-061003Z.png", false, false},
  };
  const std::vector<int16_t> audio = Noise(5, 3);
  int n = 0;
  for (const LinkRow& row : rows) {
    SCOPED_TRACE(row.planted);
    const fs::path root = scratch.Path() / ("archive" + std::to_string(n));
    const fs::path target = scratch.Path() / ("target" + std::to_string(n++));
    fs::create_directories(root / kDay);
    if (row.folder) {
      fs::remove(root / kDay);
      fs::create_directories(target);
    } else {
      std::ofstream(target) << "someone else's\n";
    }
    fs::create_symlink(target, root / row.planted);
    messages.clear();
    {
      ArchiveOptions o = Options();
      o.folder = root.string();
      Archive archive(o, Recorder());
      UtcTime t = UtcFromSeconds(kMorning);
      archive.Log(t, "CQ Q1ABC");
      archive.OnClassicLine(t, t + seconds(13), PixelSurface(512, 24), true);
      Feed(archive, t, audio);
      archive.Log(t, "DE Q2XYZ");
      archive.OnFinish(t);
    }

    if (row.folder) {
      EXPECT_TRUE(fs::is_empty(target));
    } else {
      EXPECT_EQ(ReadText(target), "someone else's\n");
    }
    if (row.refused) {
      // Said once, however often the archive came to it.
      ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
      EXPECT_NE(messages[0].find((root / row.planted).string() + " is a symbolic link"),
                std::string::npos)
          << messages[0];
      EXPECT_TRUE(fs::is_symlink(root / row.planted));
    } else {
      EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / row.planted)));
    }
    // What was not refused is there as usual.
    if (!row.folder) {
      const std::string planted = row.planted;
      if (!planted.ends_with(".log")) {
        EXPECT_EQ(ReadText(root / kDay / "received.log"),
                  "2026-12-17T06:10:03Z  CQ Q1ABC\n2026-12-17T06:10:07Z  DE Q2XYZ\n");
      }
      EXPECT_EQ(ReadSamples(root / kDay / "audio-061003Z.flac") == audio,
                !planted.ends_with(".part"));
      EXPECT_FALSE(LoadPicture(root / kDay / "classic-061003Z.png").isNull());
    }
  }
}

}  // namespace
