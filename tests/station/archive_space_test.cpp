// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's room: the oldest UTC days removed until the rest fit the limit, never today's,
// never through a link, nothing at all without a limit; and the archive doing it as it receives.
#include "station/reception/archive_space.h"

#include <fstream>

#include "station/reception/archive.h"
#include "tests/station/reception_test_support.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kKiB = 1024;

class ArchiveSpace : public ::testing::Test {
 protected:
  fs::path Root() const { return scratch.Path() / "archive"; }
  // A day folder holding a file of `kib` KiB.
  void Day(const std::string& name, uint64_t kib) const {
    fs::create_directories(Root() / name);
    std::ofstream(Root() / name / "received.log") << std::string(kib * kKiB, 'x');
  }
  std::vector<std::string> DaysLeft() const {
    std::vector<std::string> names;
    for (const ArchiveDay& d : ArchiveDays(Root().string())) names.push_back(d.name);
    return names;
  }

  ScratchDirectory scratch;
};

struct TrimCase {
  const char* what;
  uint64_t limitKib;
  std::vector<std::string> left;
};

TEST_F(ArchiveSpace, RemovesTheOldestDaysUntilTheRestFitNeverToday) {
  // Four days of 64 KiB each.
  const TrimCase cases[] = {
      {"room for all", 256, {"2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17"}},
      {"one day too many", 200, {"2026-12-15", "2026-12-16", "2026-12-17"}},
      {"room for one", 64, {"2026-12-17"}},
      {"room for none: today stays", 1, {"2026-12-17"}},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Root());
    for (const char* day : {"2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17"}) Day(day, 64);
    std::string error;
    TrimArchive(Root().string(), c.limitKib * kKiB, "2026-12-17", error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(DaysLeft(), c.left);
  }
}

TEST_F(ArchiveSpace, OnlyDayFoldersCountAndALinkIsNeverFollowed) {
  Day("2026-12-15", 64);
  Day("2026-12-17", 64);
  // What is not a day of the archive stays whatever the room: the latest images, a folder of the
  // operator's, a link named like a day pointing at a folder outside.
  std::ofstream(Root() / "latest-deep.png") << std::string(64 * kKiB, 'x');
  fs::create_directories(Root() / "notes");
  fs::create_directories(scratch.Path() / "elsewhere");
  std::ofstream(scratch.Path() / "elsewhere" / "keep") << "keep";
  fs::create_directory_symlink(scratch.Path() / "elsewhere", Root() / "2026-12-01");
  // A link inside a day is removed with the day, never what it points to.
  fs::create_symlink(scratch.Path() / "elsewhere" / "keep", Root() / "2026-12-15" / "link");
  EXPECT_EQ(DaysLeft(), (std::vector<std::string>{"2026-12-15", "2026-12-17"}));
  std::string error;
  EXPECT_EQ(TrimArchive(Root().string(), 100 * kKiB, "2026-12-17", error),
            std::vector<std::string>{"2026-12-15"});
  EXPECT_EQ(error, "");
  EXPECT_TRUE(fs::exists(Root() / "latest-deep.png"));
  EXPECT_TRUE(fs::exists(Root() / "notes"));
  EXPECT_TRUE(fs::is_symlink(Root() / "2026-12-01"));
  EXPECT_TRUE(fs::exists(scratch.Path() / "elsewhere" / "keep"));
}

TEST_F(ArchiveSpace, TheArchiveKeepsWithinItsLimitAsItReceivesAndNeverWithoutOne) {
  for (const char* day : {"2026-12-14", "2026-12-15", "2026-12-16"}) Day(day, 64);
  TestUtcClock clock;  // 2026-12-17 06:10:03
  std::vector<std::string> messages;
  ArchiveOptions o;
  o.folder = Root().string();
  {
    // The default: nothing is ever removed.
    Archive archive(o, [&](const std::string& m) { messages.push_back(m); });
    archive.Log(clock.now, "CQ Q1ABC");
    archive.OnBlockDone(clock.now);
    EXPECT_EQ(DaysLeft().size(), 4u);
    // With a limit the next block looks; today's log stays, whatever its size.
    o.limitBytes = 100 * kKiB;
    archive.SetOptions(o);
    archive.OnBlockDone(clock.now);
    EXPECT_EQ(DaysLeft(), (std::vector<std::string>{"2026-12-16", "2026-12-17"}));
    // Ten minutes on it looks again.
    Day("2026-12-16", 128);
    clock.Advance(60);
    archive.OnBlockDone(clock.now);
    EXPECT_EQ(DaysLeft().size(), 2u);
    clock.Advance(600);
    archive.OnBlockDone(clock.now);
    EXPECT_EQ(DaysLeft(), (std::vector<std::string>{"2026-12-17"}));
  }
  EXPECT_TRUE(messages.empty());
}

}  // namespace
