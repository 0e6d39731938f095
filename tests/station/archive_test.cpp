// SPDX-License-Identifier: GPL-3.0-or-later
// The archive: day folders, stamps that follow the clock, pictures that open, hourly and gap-split
// audio that decodes to what was received, and one message when the folder cannot be written.
#include "station/reception/archive.h"

#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <regex>

#include "tests/station/reception_test_support.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

// Keeps the lines a session hands out, as any other sink beside the archive would.
struct LineRecorder : ReceptionSink {
  std::vector<StampedLine> lines;
  void OnLine(const StampedLine& line) override { lines.push_back(line); }
};

class ArchiveTest : public ::testing::Test, public Harness {
 protected:
  ArchiveTest() : Harness(Window::Later) {}

  fs::path Root() const { return scratch.Path() / "archive"; }
  ArchiveOptions Options(bool audio = false) const {
    ArchiveOptions o;
    o.folder = Root().string();
    o.audio = audio;
    return o;
  }
  Archive::Report Recorder() {
    return [this](const std::string& m) { messages.push_back(m); };
  }

  TestUtcClock clock;
  std::vector<std::string> messages;
};

struct StampRow {
  int64_t seconds;
  const char* stamp;
  const char* date;
  const char* hhmmss;
};

TEST(UtcClockText, StampsDaysAndFileTimesAreUtc) {
  const StampRow rows[] = {
      {kMorning, "2026-12-17T06:10:03Z", "2026-12-17", "061003"},
      {1798761590, "2026-12-31T23:59:50Z", "2026-12-31", "235950"},
      {1709208000, "2024-02-29T12:00:00Z", "2024-02-29", "120000"},
      {0, "1970-01-01T00:00:00Z", "1970-01-01", "000000"},
  };
  // Whatever the machine's zone.
  setenv("TZ", "Pacific/Chatham", 1);
  tzset();
  for (const StampRow& r : rows) {
    const UtcTime t = UtcFromSeconds(r.seconds) + std::chrono::milliseconds(999);
    EXPECT_EQ(UtcStamp(t), r.stamp);
    EXPECT_EQ(UtcDate(t), r.date);
    EXPECT_EQ(UtcHhmmss(t), r.hhmmss);
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(ArchiveTest, DefaultFolderFollowsXdgDataHome) {
  EXPECT_EQ(DefaultArchiveFolder(), (scratch.Path() / "data/quintor2/archive").string());
  setenv("XDG_DATA_HOME", "relative/path", 1);  // invalid by the XDG rules: ignored
  const char* home = std::getenv("HOME");
  EXPECT_EQ(DefaultArchiveFolder(),
            std::string(home ? home : "") + "/.local/share/quintor2/archive");
}

TEST_F(ArchiveTest, ReadTextIsLoggedWithTheClocksUtcInTheDaysFolder) {
  ReceptionSession session(clock.Clock());
  Archive archive(Options(), Recorder());
  session.AddSink(&archive);
  const UtcTime start = clock.now;
  Feed(session, clock, NoisyMessage("CQ Q1ABC", 10, 12, 12));
  session.Finish(nullptr);

  const fs::path day = Root() / "2026-12-17";
  const std::string log = ReadText(day / "received.log");
  ASSERT_EQ(log.size(), 20u + 2 + 8 + 1) << log;
  EXPECT_EQ(log.substr(20), "  CQ Q1ABC\n");
  // The line starts where the message does: the lead and the encoder's two silent blocks on.
  const double at = ParseStamp(log.substr(0, 20)) - UtcSeconds(start);
  EXPECT_NEAR(at, 12 + 0.512, 2.0) << log;

  // One raster picture for the period with signal, named by the period's start, that opens.
  std::vector<std::string> files = FilesUnder(Root());
  ASSERT_EQ(files,
            (std::vector<std::string>{"2026-12-17/deep-061000Z.png", "2026-12-17/received.log"}));
  const QImage picture = LoadPicture(day / "deep-061000Z.png");
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.width(), DeepRowWidth(4));
  EXPECT_EQ(picture.height() % DeepRowHeight(4), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(archive.FilesWritten(), 1);
}

TEST_F(ArchiveTest, LogLinesGoToTheFolderOfTheirOwnUtcDay) {
  Archive archive(Options(), Recorder());
  const UtcTime evening = UtcFromSeconds(1798761590);  // 2026-12-31T23:59:50Z
  archive.Log(evening, "HNY DE Q1ABC");
  archive.Log(evening + std::chrono::seconds(20), "HNY DE Q2XYZ");
  archive.Log(evening + std::chrono::seconds(30), "   ");  // nothing read: nothing logged
  EXPECT_EQ(ReadText(Root() / "2026-12-31/received.log"), "2026-12-31T23:59:50Z  HNY DE Q1ABC\n");
  EXPECT_EQ(ReadText(Root() / "2027-01-01/received.log"), "2027-01-01T00:00:10Z  HNY DE Q2XYZ\n");
  archive.Log(evening + std::chrono::seconds(25), "AGN");
  EXPECT_EQ(ReadText(Root() / "2027-01-01/received.log"),
            "2027-01-01T00:00:10Z  HNY DE Q2XYZ\n2027-01-01T00:00:15Z  AGN\n");
}

TEST_F(ArchiveTest, ClassicLinePictureIsNamedByTheLinesStartAndShowsIt) {
  ReceptionSession session(clock.Clock());
  Archive archive(Options(), Recorder());
  session.AddSink(&archive);
  const UtcTime start = clock.now;
  Feed(session, clock, std::vector<int16_t>(100 * 2048, 0));
  PixelSurface line(512, 24);
  line.SetPixel(100, 5, kBlack);
  session.ClassicLineDone(line);
  Feed(session, clock, std::vector<int16_t>(10 * 2048, 0));
  // The next line starts where this one ended; the one in progress is kept at the end.
  PixelSurface current(512, 24);
  session.Finish(&current);

  const std::string first = "2026-12-17/classic-" + UtcHhmmss(start) + "Z.png";
  const std::string second =
      "2026-12-17/classic-" + UtcHhmmss(start + std::chrono::milliseconds(100 * 256)) + "Z.png";
  EXPECT_EQ(FilesUnder(Root()), (std::vector<std::string>{first, second}));
  const QImage picture = LoadPicture(Root() / first);
  ASSERT_EQ(picture.size(), QSize(ClassicRowWidth(2), ClassicRowHeight(2)));
  // Each line pixel is 2 x 2, right of the time label and under the scale.
  const int x = kRowLabelWidth + 200, y = kScaleHeight + 10;
  EXPECT_EQ(picture.pixel(x, y) & 0xFFFFFF, 0u);
  EXPECT_EQ(picture.pixel(x + 1, y + 1) & 0xFFFFFF, 0u);
  EXPECT_EQ(picture.pixel(x + 2, y) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ArchiveTest, AudioChunksSplitAtTheHourAndAfterGapsAndHoldWhatWasReceived) {
  clock.now = UtcFromSeconds(1797490790);  // 06:59:50: the first block starts here
  ReceptionSession session(clock.Clock());
  Archive archive(Options(true), Recorder());
  session.AddSink(&archive);
  std::vector<int16_t> audio(80 * 2048);  // 20.48 s: over the hour
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  Feed(session, clock, audio);
  // While a chunk is written it is NAME.part; the finished one has its name.
  EXPECT_TRUE(fs::exists(Root() / "2026-12-17/audio-065950Z.flac"));
  EXPECT_TRUE(fs::exists(Root() / "2026-12-17/audio-070000Z.flac.part"));
  EXPECT_FALSE(fs::exists(Root() / "2026-12-17/audio-070000Z.flac"));
  clock.Advance(60);  // capture paused (a transmission): a new chunk after the gap
  const std::vector<int16_t> after(8 * 2048, 1234);
  Feed(session, clock, after);
  session.Finish(nullptr);

  std::vector<std::string> files = FilesUnder(Root());
  std::erase_if(files, [](const std::string& f) { return f.find("/audio-") == std::string::npos; });
  ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(FilesUnder(Root()));
  EXPECT_EQ(files[0], "2026-12-17/audio-065950Z.flac");
  EXPECT_EQ(files[1], "2026-12-17/audio-070000Z.flac");
  EXPECT_EQ(files[2], "2026-12-17/audio-070110Z.flac");
  // Back to back they are exactly what was received, at 8000 Hz.
  std::vector<int16_t> joined;
  for (int i = 0; i < 2; ++i) {
    int rate = 0;
    const std::vector<int16_t> part = ReadSamples(Root() / files[i], &rate);
    EXPECT_EQ(rate, 8000);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_EQ(ReadSamples(Root() / files[0]).size(), 40u * 2048);  // 06:59:50.0 to 07:00:00.24
  EXPECT_TRUE(joined == audio);
  EXPECT_TRUE(ReadSamples(Root() / files[2]) == after);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ArchiveTest, UnwritableFolderGivesOneMessageAndReceivingGoesOn) {
  std::ofstream(scratch.Path() / "file") << "not a folder";
  ArchiveOptions o = Options(true);
  o.folder = (scratch.Path() / "file/archive").string();
  ReceptionSession session(clock.Clock());
  Archive archive(o, Recorder());
  LineRecorder lines;
  session.AddSink(&archive);
  session.AddSink(&lines);
  Feed(session, clock, NoisyMessage("Q1ABC", 10, 12, 25));
  PixelSurface current(512, 24);
  session.ClassicLineDone(current);
  session.Finish(&current);

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("cannot make the folder " + o.folder + "/2026-12-17"),
            std::string::npos)
      << messages[0];
  EXPECT_NE(messages[0].find("Receiving goes on"), std::string::npos);
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.lines[0].text, "Q1ABC");
  EXPECT_TRUE(archive.Failed());
}

TEST_F(ArchiveTest, FullDiskGivesOneMessageAndKeepsTheAudioWrittenReadable) {
  ReceptionSession session(clock.Clock());
  Archive archive(Options(true), Recorder());
  session.AddSink(&archive);
  // Room for the log and a picture, not for a minute of noisy audio.
  const rlimit before = [] {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    return r;
  }();
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 48 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Feed(session, clock, NoisyMessage("Q1ABC", 0, 12, 25));
  session.Finish(nullptr);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_EQ(messages.size(), 1u) << messages[0] << " / " << messages.back();
  EXPECT_NE(messages[0].find("audio-061003Z.flac"), std::string::npos) << messages[0];
  // The audio written before the disk filled is kept under its final name and reads; each
  // chunk begun when room was looked for again as well; the rest in its place.
  std::vector<std::string> files = FilesUnder(Root()), audio;
  for (const std::string& f : files) {
    EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    if (f.find("/audio-") != std::string::npos) audio.push_back(f);
  }
  std::erase_if(files, [](const std::string& f) { return f.find("/audio-") != std::string::npos; });
  EXPECT_EQ(files,
            (std::vector<std::string>{"2026-12-17/deep-061000Z.png", "2026-12-17/received.log"}));
  ASSERT_GE(audio.size(), 1u);
  EXPECT_EQ(audio[0], "2026-12-17/audio-061003Z.flac");
  for (const std::string& f : audio) EXPECT_FALSE(ReadSamples(Root() / f).empty()) << f;
  EXPECT_EQ(ReadText(Root() / "2026-12-17/received.log").substr(20), "  Q1ABC\n");
}

// Seconds since 1970 of a PNG Creation Time as RFC 1123 writes it; -1 if it is not one.
int64_t ParseRfc1123(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return end && *end == '\0' ? timegm(&tm) : -1;
}

struct DialRow {
  Dial dial;
  const char* frequency;  // as the Comment says it, after the span
};

// Each picture says when it was made, by what, and what it shows: its UTC span, the dial's
// frequency (none when no dial is configured) and the receiver.
TEST_F(ArchiveTest, PicturesCarryTheirTimeSoftwareSpanFrequencyAndReceiver) {
  const DialRow rows[] = {
      {Dial{}, ""},
      {Dial{true, 14070000.4, false}, ", dial 14.070000 MHz"},
      {Dial{true, std::nullopt, true}, ", dial frequency unknown"},
  };
  int run = 0;
  for (const DialRow& row : rows) {
    SCOPED_TRACE(std::string("frequency \"") + row.frequency + "\"");
    clock.now = UtcFromSeconds(kMorning);
    ArchiveOptions o = Options();
    o.folder = (scratch.Path() / ("archive" + std::to_string(run++))).string();
    ReceptionSession session(clock.Clock());
    Archive archive(o, Recorder());
    archive.SetDial(row.dial);
    session.AddSink(&archive);
    const UtcTime lineStart = clock.now;
    Feed(session, clock, std::vector<int16_t>(50 * 2048, 0));
    const UtcTime lineEnd = clock.now;
    session.ClassicLineDone(PixelSurface(512, 24));
    Feed(session, clock, NoisyMessage("Q1ABC", 10, 5, 10));
    const UtcTime finished = clock.now;
    session.Finish(nullptr);

    const fs::path day = fs::path(o.folder) / "2026-12-17";
    const PngPicture classic = ReadPng(day / ("classic-" + UtcHhmmss(lineStart) + "Z.png"));
    const PngPicture deep = ReadPng(day / "deep-061000Z.png");
    ASSERT_TRUE(classic.ok && deep.ok);
    EXPECT_EQ(classic.texts.at("Comment"), UtcStamp(lineStart) + " to " + UtcStamp(lineEnd) +
                                               row.frequency + ", classic display");
    EXPECT_EQ(deep.texts.at("Comment"),
              std::string("2026-12-17T06:10:00Z to 2026-12-17T06:20:00Z") + row.frequency +
                  ", deep receiver");
    for (const PngPicture* p : {&classic, &deep}) {
      EXPECT_TRUE(
          std::regex_match(p->texts.at("Software"), std::regex(R"(Quintor 2 \d+\.\d+\.\d+)")))
          << p->texts.at("Software");
      EXPECT_EQ(p->texts.count("Description"), 0u);  // only the latest images carry the text
    }
    // Made by the reception's clock: the classic line as it ended, the raster at the end.
    EXPECT_EQ(ParseRfc1123(classic.texts.at("Creation Time")), UtcSeconds(lineEnd))
        << classic.texts.at("Creation Time");
    EXPECT_EQ(ParseRfc1123(deep.texts.at("Creation Time")), UtcSeconds(finished))
        << deep.texts.at("Creation Time");
  }
  EXPECT_TRUE(messages.empty());
}

struct LatestRow {
  int imageMinutes;
  int periodMinutes;
  const char* shown;     // the period the latest images show: start, end
  const char* text;      // read in it
  const char* atTheEnd;  // the start of the one they show after the end
};

// The latest images at the root, each image period once the deep receiver has decided its
// columns: the period's raster (the same rows as the day's picture when the periods agree) and
// the classic lines, under a caption band; the text read in its Description.
TEST_F(ArchiveTest, LatestImagesAtTheRootShowTheLastPeriodUnderACaption) {
  const LatestRow rows[] = {
      {10, 10, "2026-12-17T06:10:00Z to 2026-12-17T06:20:00Z", "CQ Q1ABC", "2026-12-17T06:20:00Z"},
      {1, 10, "2026-12-17T06:19:00Z to 2026-12-17T06:20:00Z", "", "2026-12-17T06:22:00Z"},
      {3, 2, "2026-12-17T06:15:00Z to 2026-12-17T06:18:00Z", "", "2026-12-17T06:21:00Z"},
  };
  int run = 0;
  for (const LatestRow& row : rows) {
    SCOPED_TRACE("image every " + std::to_string(row.imageMinutes) + " min, pictures every " +
                 std::to_string(row.periodMinutes));
    clock.now = UtcFromSeconds(kMorning);
    ArchiveOptions o = Options();
    o.folder = (scratch.Path() / ("archive" + std::to_string(run++))).string();
    o.periodMinutes = row.periodMinutes;
    o.imageMinutes = row.imageMinutes;
    o.call = "Q1ABC";
    o.locator = "JO22";
    ReceptionSession session(clock.Clock());
    Archive archive(o, Recorder());
    archive.SetDial({true, 14070000, false});
    session.AddSink(&archive);
    // The message from 06:10:15 to about 06:11:20, and quiet air until about 06:23:00; the
    // deep receiver decides its columns some 70 s after their time, and a period is shown once
    // they have passed its end by 90 s: by 06:21:50, the periods ending at 06:20 at the latest.
    Feed(session, clock, NoisyMessage("CQ Q1ABC", 10, 12, 700));
    ASSERT_GE(archive.LatestWritten(), 2);

    const PngPicture deep = ReadPng(fs::path(o.folder) / "latest-deep.png");
    const PngPicture classic = ReadPng(fs::path(o.folder) / "latest-classic.png");
    ASSERT_TRUE(deep.ok && classic.ok);
    const std::string span = row.shown + std::string(", dial 14.070000 MHz, ");
    EXPECT_EQ(deep.texts.at("Comment"), span + "deep receiver");
    EXPECT_EQ(classic.texts.at("Comment"), span + "classic display");
    for (const PngPicture* p : {&deep, &classic}) {
      EXPECT_EQ(p->texts.contains("Description") ? p->texts.at("Description") : "", row.text);
    }
    // None but the two images at the root.
    for (const std::string& f : FilesUnder(o.folder)) {
      EXPECT_TRUE(f.starts_with("2026-12-17/") || f == "latest-deep.png" ||
                  f == "latest-classic.png")
          << f;
    }
    EXPECT_EQ(deep.width, static_cast<uint32_t>(DeepRowWidth(4)));
    EXPECT_EQ(classic.width, static_cast<uint32_t>(ClassicRowWidth(2)));

    // At the end, the period under way up to its last column: the message's period when it is
    // the last, with the text read.
    const int written = archive.LatestWritten();
    session.Finish(nullptr);
    EXPECT_GT(archive.LatestWritten(), written);
    const PngPicture last = ReadPng(fs::path(o.folder) / "latest-deep.png");
    ASSERT_TRUE(last.ok);
    EXPECT_TRUE(last.texts.at("Comment").starts_with(row.atTheEnd + std::string(" to ")))
        << last.texts.at("Comment");
    EXPECT_TRUE(messages.empty());
  }
}

// When the image period is the picture period, the latest image is the day's picture of it
// under the caption, and the caption holds the call, the text read and all else.
TEST_F(ArchiveTest, LatestDeepImageIsTheDaysPictureUnderItsCaption) {
  ArchiveOptions o = Options();
  o.imageMinutes = 10;
  o.call = "Q1ABC";
  o.locator = "JO22";
  ReceptionSession session(clock.Clock());
  Archive archive(o, Recorder());
  session.AddSink(&archive);
  Feed(session, clock, NoisyMessage("CQ Q1ABC", 10, 12, 700));
  ASSERT_EQ(archive.LatestWritten(), 2);
  const PngPicture day = ReadPng(Root() / "2026-12-17/deep-061000Z.png");
  const PngPicture latest = ReadPng(Root() / "latest-deep.png");
  ASSERT_TRUE(day.ok && latest.ok);
  EXPECT_EQ(latest.texts.at("Description"), "CQ Q1ABC");
  EXPECT_EQ(latest.texts.at("Comment"),
            "2026-12-17T06:10:00Z to 2026-12-17T06:20:00Z, deep receiver");
  ASSERT_EQ(latest.width, day.width);
  ASSERT_GT(latest.height, day.height);
  const uint32_t band = latest.height - day.height;
  EXPECT_GE(band, 20u);  // the heading and a line of text
  size_t differ = 0, inked = 0;
  for (uint32_t y = 0; y < day.height; ++y) {
    for (uint32_t x = 0; x < day.width; ++x) differ += latest.Pixel(x, band + y) != day.Pixel(x, y);
  }
  for (uint32_t y = 0; y < band; ++y) {
    for (uint32_t x = 0; x < latest.width; ++x) inked += (latest.Pixel(x, y) & 0xFF) < 160;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(inked, 200u);  // the caption is written in it
}

// A link planted under a latest image's name is replaced by the image, never written through.
TEST_F(ArchiveTest, LatestImagesReplaceALinkInsteadOfWritingThroughIt) {
  fs::create_directories(Root());
  std::ofstream(scratch.Path() / "precious") << "keep me";
  fs::create_symlink(scratch.Path() / "precious", Root() / "latest-deep.png");
  ArchiveOptions o = Options();
  o.imageMinutes = 1;
  ReceptionSession session(clock.Clock());
  Archive archive(o, Recorder());
  session.AddSink(&archive);
  Feed(session, clock, NoisyMessage("Q1ABC", 10, 5, 10));
  session.Finish(nullptr);
  EXPECT_EQ(ReadText(scratch.Path() / "precious"), "keep me");
  EXPECT_FALSE(fs::is_symlink(Root() / "latest-deep.png"));
  EXPECT_TRUE(ReadPng(Root() / "latest-deep.png").ok);
  EXPECT_EQ(archive.LatestWritten(), 2);
}

}  // namespace
