// SPDX-License-Identifier: GPL-3.0-or-later
// The ADIF log: records a strict reader takes back field for field, a file made with one header
// and only ever appended to, whole records when the disk fills, and no symbolic link followed.
#include "station/qso_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/adif_reader.h"
#include "tests/support/scratch_dir.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds a UTC instant from a calendar day plus the time since its midnight, so 10h + 2min + 3s on
// 17 December 2026 is 10:02:03 that day, which the expected records spell "20261217" and "100203".
UtcTime At(int year, unsigned month, unsigned day, std::chrono::seconds time) {
  return std::chrono::sys_days{std::chrono::year{year} / month / day} + time;
}

// The baseline contact the tests vary. It sets no comment, so a record made from it unchanged
// reads back without a COMMENT field. Changing a value here also changes what the expected tables
// below must say.
QsoRecord Contact(const std::string& call) {
  QsoRecord q;
  q.call = call;
  q.start = At(2026, 12, 17, 10h + 2min + 3s);
  q.end = At(2026, 12, 17, 10h + 40min);
  q.frequencyHz = 14'070'750.0;
  q.rstSent = "599";
  q.rstRcvd = "579";
  q.ownCall = "Q9XYZ";
  q.ownLocator = "JO62qm";
  return q;
}

// Binary mode keeps the bytes exact, as the append tests compare whole files and prefixes. A file
// that cannot be opened gives an empty string, the same as an empty file.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a record reads back as, through the header a file would have.
AdifFields ReadBack(const QsoRecord& q) {
  // The header's date is fixed and does not reach the caller, since just the first record's fields
  // are returned.
  const std::string text = AdifHeader(At(2026, 12, 17, 0s)) + AdifRecord(q);
  const AdifText read = ReadAdifStrictly(text);
  EXPECT_TRUE(read.ok) << read.error << "\n" << text;
  // ASSERT_EQ cannot be used in a function that returns a value, so a wrong count is recorded and
  // execution goes on; the next line therefore has to cope with an empty list.
  EXPECT_EQ(read.records.size(), 1u) << text;
  return read.records.empty() ? AdifFields{} : read.records[0];
}

// The expected fields are compared as a whole set, so a field that should have been left out fails
// a case just as a missing or wrong one does.
struct RecordCase {
  const char* what;
  QsoRecord qso;
  AdifFields expected;
};

TEST(QsoLog, RecordsReadBackFieldForField) {
  const QsoRecord plain = Contact("Q1ABC");
  QsoRecord midnight = Contact("Q2DEF/P");
  // Start and end fall in different years, so QSO_DATE_OFF has to come from the end time and
  // cannot be copied from QSO_DATE.
  midnight.start = At(2026, 12, 31, 23h + 59min + 30s);
  midnight.end = At(2027, 1, 1, 0h + 4min + 10s);
  // FREQ is in megahertz with six decimals, which is one hertz: 3,583,500.4 Hz is expected as
  // "3.583500", the fraction of a hertz gone.
  midnight.frequencyHz = 3'583'500.4;
  QsoRecord unknown = Contact("Q3GHI");
  // Without a frequency there is nothing to derive a band from, so FREQ and BAND are both expected
  // to be absent.
  unknown.frequencyHz.reset();
  unknown.ownLocator.clear();
  // The literal is split because a hex escape takes in all the hex digits that follow it: joined
  // up, \x9F and the "e" would be read as one escape. The UTF-8 letters are expected back as plain
  // ASCII, u-umlaut as "u", sharp s as "ss" and the long dash as "-", while the tick, which has no
  // ASCII likeness, becomes "?".
  unknown.comment =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln \xE2\x80\x94 73 \xE2\x9C\x93";
  QsoRecord markup = Contact("Q4JKL");
  // ADIF gives the length of a value in its tag, so these 25 characters must come back whole. A
  // reader or writer that went by the angle brackets would end the record at the inner <EOR> or
  // find a second CALL.
  markup.comment = "tnx <EOR> <CALL:3>XXX 73>";
  markup.frequencyHz = 15'000'000.0;  // between bands: a frequency, no band
  QsoRecord lines = Contact("Q5MNO");
  // The line feed is expected back as a space, and the tab and control character at the end leave
  // nothing behind: "two lines".
  lines.comment = "two\nlines\t\x01";
  lines.rstRcvd.clear();
  lines.frequencyHz = 144'390'000.0;

  const std::vector<RecordCase> cases = {
      {"a whole record",
       plain,
       {{"CALL", "Q1ABC"},
        {"QSO_DATE", "20261217"},
        {"TIME_ON", "100203"},
        {"QSO_DATE_OFF", "20261217"},
        {"TIME_OFF", "104000"},
        {"FREQ", "14.070750"},
        {"BAND", "20m"},
        {"MODE", "HELL"},
        {"RST_SENT", "599"},
        {"RST_RCVD", "579"},
        {"STATION_CALLSIGN", "Q9XYZ"},
        {"MY_GRIDSQUARE", "JO62qm"}}},
      {"across midnight and the year's end, to the hertz",
       midnight,
       {{"CALL", "Q2DEF/P"},
        {"QSO_DATE", "20261231"},
        {"TIME_ON", "235930"},
        {"QSO_DATE_OFF", "20270101"},
        {"TIME_OFF", "000410"},
        {"FREQ", "3.583500"},
        {"BAND", "80m"},
        {"MODE", "HELL"},
        {"RST_SENT", "599"},
        {"RST_RCVD", "579"},
        {"STATION_CALLSIGN", "Q9XYZ"},
        {"MY_GRIDSQUARE", "JO62qm"}}},
      {"no frequency, no locator, a comment beyond ASCII",
       unknown,
       {{"CALL", "Q3GHI"},
        {"QSO_DATE", "20261217"},
        {"TIME_ON", "100203"},
        {"QSO_DATE_OFF", "20261217"},
        {"TIME_OFF", "104000"},
        {"MODE", "HELL"},
        {"RST_SENT", "599"},
        {"RST_RCVD", "579"},
        {"STATION_CALLSIGN", "Q9XYZ"},
        {"COMMENT", "Grusse aus Koln - 73 ?"}}},
      {"markup in the comment",
       markup,
       {{"CALL", "Q4JKL"},
        {"QSO_DATE", "20261217"},
        {"TIME_ON", "100203"},
        {"QSO_DATE_OFF", "20261217"},
        {"TIME_OFF", "104000"},
        {"FREQ", "15.000000"},
        {"MODE", "HELL"},
        {"RST_SENT", "599"},
        {"RST_RCVD", "579"},
        {"STATION_CALLSIGN", "Q9XYZ"},
        {"MY_GRIDSQUARE", "JO62qm"},
        {"COMMENT", "tnx <EOR> <CALL:3>XXX 73>"}}},
      {"line breaks and control characters, an empty report left out",
       lines,
       {{"CALL", "Q5MNO"},
        {"QSO_DATE", "20261217"},
        {"TIME_ON", "100203"},
        {"QSO_DATE_OFF", "20261217"},
        {"TIME_OFF", "104000"},
        {"FREQ", "144.390000"},
        {"BAND", "2m"},
        {"MODE", "HELL"},
        {"RST_SENT", "599"},
        {"STATION_CALLSIGN", "Q9XYZ"},
        {"MY_GRIDSQUARE", "JO62qm"},
        {"COMMENT", "two lines"}}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBack(c.qso), c.expected);
  }
}

// Both edges belong to a band: 2,000,000 Hz is still 160m and one hertz more is in none. Zero and
// negative frequencies give an empty name too.
TEST(QsoLog, BandsFollowTheAdifTableEdgesIncluded) {
  const std::vector<std::pair<double, std::string>> cases = {
      {136'000, "2190m"},    {475'000, "630m"},       {1'800'000, "160m"},     {2'000'000, "160m"},
      {2'000'001, ""},       {7'300'000, "40m"},      {10'140'000, "30m"},     {14'350'000, "20m"},
      {14'350'001, ""},      {18'100'000, "17m"},     {24'900'000, "12m"},     {28'000'000, "10m"},
      {50'313'000, "6m"},    {54'000'000, "6m"},      {54'000'001, "5m"},      {70'200'000, "4m"},
      {432'100'000, "70cm"}, {1'296'000'000, "23cm"}, {10'368'000'000, "3cm"}, {0, ""},
      {-14'070'000, ""},
  };
  for (const auto& [hz, band] : cases) EXPECT_EQ(AdifBand(hz), band) << hz;
}

// Four, six or eight characters pass, with outer spaces dropped, the first pair of letters raised
// and the second lowered. The first pair ends at R and the second at X, so "JS62" and "JO62qy" are
// refused, as are the odd lengths in "JO6" and "JO62q".
TEST(QsoLog, LocatorsAreCheckedAndWrittenTheUsualWay) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"jo62QM", "JO62qm"},     {" JO62 ", "JO62"},     {"jo62qm53", "JO62qm53"},
      {"RR99xx", "RR99xx"},     {"JS62", std::nullopt}, {"JO6", std::nullopt},
      {"JO62qy", std::nullopt}, {"", std::nullopt},     {"JO62q", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(NormalLocator(text), expected) << text;
}

class QsoLogFile : public ::testing::Test {
 protected:
  // The fixture does not create the two folders above the file. Tests that skip create_directories
  // therefore also rely on Append making them.
  fs::path LogPath() const { return scratch_.Path() / "data" / "quintor2" / "quintor2.adi"; }
  // Returns a new log object at each call, so what one append did can reach the next just through
  // the file. The clock stands still at 23:59:30, which is where the expected CREATED_TIMESTAMP
  // comes from.
  AdifLog Log() const {
    return AdifLog(LogPath().string(), [] { return At(2026, 12, 17, 23h + 59min + 30s); });
  }
  // A file the strict reader rejects is recorded as a failure but does not stop the test, so
  // callers assert the number of records before indexing them.
  AdifText ReadFile() const {
    const AdifText read = ReadAdifStrictly(FileText(LogPath()));
    EXPECT_TRUE(read.ok) << read.error << "\n" << FileText(LogPath());
    return read;
  }

  ScratchDirectory scratch_;
};

TEST_F(QsoLogFile, MadeWithOneHeaderThenOnlyAppendedTo) {
  std::string error;
  ASSERT_TRUE(Log().Append(Contact("Q1ABC"), error)) << error;
  const std::string first = FileText(LogPath());
  // A second log object on the same file, as after a restart.
  AdifLog again = Log();
  ASSERT_TRUE(again.Append(Contact("Q2DEF"), error)) << error;
  ASSERT_TRUE(Log().Append(Contact("Q3GHI"), error)) << error;
  // The bytes from the first append, header included, must still open the file after two more; a
  // log that was rewritten with equal content but another layout would fail here.
  EXPECT_EQ(FileText(LogPath()).substr(0, first.size()), first);

  const AdifText read = ReadFile();
  ASSERT_TRUE(read.hasHeader);
  // ADIF takes a file that begins with "<" as having no header, so some visible text has to come
  // before the first tag.
  EXPECT_NE(read.preamble.find_first_not_of(" \r\n"), std::string::npos);
  EXPECT_EQ(read.header, (AdifFields{{"ADIF_VER", "3.1.4"},
                                     {"PROGRAMID", "Quintor2"},
                                     {"PROGRAMVERSION", AdifProgramVersion()},
                                     {"CREATED_TIMESTAMP", "20261217 235930"}}));
  ASSERT_EQ(read.records.size(), 3u);
  EXPECT_EQ(read.records[0].at("CALL"), "Q1ABC");
  EXPECT_EQ(read.records[1].at("CALL"), "Q2DEF");
  EXPECT_EQ(read.records[2].at("CALL"), "Q3GHI");
}

TEST_F(QsoLogFile, AnotherProgramsLogIsAppendedToAsItIs) {
  fs::create_directories(LogPath().parent_path());
  const std::string theirs =
      "Exported by a logger\n<ADIF_VER:5>3.1.0 <EOH>\n<CALL:5>Q7AAA <MODE:2>CW <EOR>\n";
  std::ofstream(LogPath(), std::ios::binary) << theirs;
  std::string error;
  ASSERT_TRUE(Log().Append(Contact("Q1ABC"), error)) << error;
  EXPECT_EQ(FileText(LogPath()).substr(0, theirs.size()), theirs);
  const AdifText read = ReadFile();
  // The other program's version still stands alone in the header: nothing was merged into it and
  // no second header was added.
  EXPECT_EQ(read.header, (AdifFields{{"ADIF_VER", "3.1.0"}}));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[1], ReadBack(Contact("Q1ABC")));
}

// The disk fills part way through a record: in a child whose files may not grow past a limit
// (SIGXFSZ ignored, so the write comes back short or with EFBIG, as on a full disk).
struct FullDiskCase {
  const char* what;
  long room;  // bytes the file may still grow by
};

TEST_F(QsoLogFile, AFullDiskLeavesOnlyWholeRecords) {
  const std::string record = AdifRecord(Contact("Q2DEF"));
  const std::vector<FullDiskCase> cases = {
      {"no room at all", 0},
      {"room for a few bytes", 7},
      {"room for all but the last byte", static_cast<long>(record.size()) - 1},
  };
  std::string error;
  // The first record goes in without a limit, so the header is already there and the child's
  // append has just the record itself to fit in.
  ASSERT_TRUE(Log().Append(Contact("Q1ABC"), error)) << error;
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = FileText(LogPath());
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The size limit holds for a whole process, and an unprivileged one cannot raise its hard
    // limit again. Setting it in a child leaves the parent free to write the later record.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      signal(SIGXFSZ, SIG_IGN);
      // The limit is on the file's total size, not on its growth: a 500-byte log with room for 7
      // gets a limit of 507.
      const rlim_t limit = static_cast<rlim_t>(before.size() + static_cast<size_t>(c.room));
      rlimit r{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(3);
      std::string why;
      const bool appended = Log().Append(Contact("Q2DEF"), why);
      // The limit applies to files and not to pipes, so the error text still gets through to the
      // parent.
      if (write(pipeFds[1], why.data(), why.size()) < 0) _exit(4);
      // _exit skips destructors and exit handlers, so the child does not tear down the fixture
      // that the parent is still using. Status 0 means the append was refused, 1 that it claimed
      // success; 3 and 4 mean the set-up or the pipe failed.
      _exit(appended ? 1 : 0);
    }
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the pipe and would hang.
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the append said it worked";
    EXPECT_EQ(said, "cannot write the log " + LogPath().string() + ": File too large");
    // Bytes that did fit, such as the first 7, must be gone again, which also gives the next case
    // the same starting file.
    EXPECT_EQ(FileText(LogPath()), before);
  }
  // With room again the next record goes on after the whole ones.
  ASSERT_TRUE(Log().Append(Contact("Q3GHI"), error)) << error;
  const AdifText read = ReadFile();
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[1].at("CALL"), "Q3GHI");
}

TEST_F(QsoLogFile, AFullDiskBeforeTheFirstRecordLeavesNoHalfHeader) {
  int status = 0;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{40, 40};  // less than the header
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(3);
    std::string why;
    _exit(Log().Append(Contact("Q1ABC"), why) ? 1 : 0);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FileText(LogPath()), "");
  // An empty file left behind gets its header with the first record that fits.
  std::string error;
  ASSERT_TRUE(Log().Append(Contact("Q1ABC"), error)) << error;
  const AdifText read = ReadFile();
  EXPECT_TRUE(read.hasHeader);
  EXPECT_EQ(read.records.size(), 1u);
}

TEST_F(QsoLogFile, NoSymbolicLinkIsFollowed) {
  const fs::path elsewhere = scratch_.Path() / "elsewhere.adi";
  const fs::path missing = scratch_.Path() / "missing.adi";
  fs::create_directories(LogPath().parent_path());
  for (const fs::path& target : {elsewhere, missing}) {
    SCOPED_TRACE(target.string());
    if (target == elsewhere) std::ofstream(elsewhere) << "theirs\n";
    // Removes the link from the round before, not its target; in the first round there is nothing
    // to remove, which is no error.
    fs::remove(LogPath());
    fs::create_symlink(target, LogPath());
    std::string error;
    EXPECT_FALSE(Log().Append(Contact("Q1ABC"), error));
    EXPECT_EQ(error, "cannot write the log " + LogPath().string() +
                         ": it is a symbolic link, which the log does not follow");
    EXPECT_TRUE(fs::is_symlink(LogPath()));
  }
  EXPECT_EQ(FileText(elsewhere), "theirs\n");
  // Opening a dangling link with a plain create would have made its target, so the absence of this
  // file shows the link was not followed.
  EXPECT_FALSE(fs::exists(missing));
}

// Opening a FIFO for writing normally blocks until a reader appears, and none does here, so an
// append that waited would hang the test.
TEST_F(QsoLogFile, AFifoInPlaceOfTheLogIsRefusedAtOnce) {
  fs::create_directories(LogPath().parent_path());
  ASSERT_EQ(mkfifo(LogPath().c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(Log().Append(Contact("Q1ABC"), error));
  EXPECT_EQ(error, "cannot write the log " + LogPath().string() + ": not a regular file");
}

TEST(QsoLog, TheDefaultFileFollowsTheDataFolder) {
  struct Case {
    const char* xdg;  // nullptr: unset
    std::string expected;
  };
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // The values are copied because setenv may invalidate what getenv returned; afterwards the old
  // pointers serve just to tell set from unset.
  const std::string saved = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", "/home/op", 1);
  const std::vector<Case> cases = {
      {"/data", "/data/quintor2/quintor2.adi"},
      {nullptr, "/home/op/.local/share/quintor2/quintor2.adi"},
      {"relative", "/home/op/.local/share/quintor2/quintor2.adi"},  // not valid by the XDG rules
  };
  for (const Case& c : cases) {
    if (c.xdg) {
      setenv("XDG_DATA_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    // A failed EXPECT lets the loop run on to the restoring code below, where an ASSERT would
    // return and leave the changed environment to later tests in this process.
    EXPECT_EQ(DefaultAdifPath(), c.expected);
  }
  if (oldXdg) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
