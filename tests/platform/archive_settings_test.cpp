// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's place in the machine settings: on by default in the data folder without audio and
// without a room limit, kept under [archive] in the file, and back as saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine_settings.h"
#include "tests/support/harness.h"

namespace {

class ArchiveSettingsTest : public ::testing::Test, public Harness {
 protected:
  ArchiveSettingsTest() : Harness(Window::Later) {}
  std::string FileText() const {
    std::ifstream in(MachineSettingsPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ArchiveSettingsTest, OnByDefaultWithoutAudioAndBackAsSaved) {
  EXPECT_EQ(LoadMachineSettings().archive, (ArchiveChoice{true, "", false}));
  MachineSettings m;
  m.archive = {false, "/srv/scatter archive", true};
  ASSERT_TRUE(SaveMachineSettings(m));
  const std::string text = FileText();
  EXPECT_NE(text.find("[archive]\naudio=true\nenabled=false\nfolder=/srv/scatter archive\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(LoadMachineSettings(), m);
  m.archive = {true, "", false};
  ASSERT_TRUE(SaveMachineSettings(m));
  EXPECT_EQ(LoadMachineSettings().archive, m.archive);
}

// The room the archive may take: none by default (nothing is ever removed), kept in MB, and a
// value that is no number of MB left out rather than guessed.
TEST_F(ArchiveSettingsTest, TheRoomLimitIsNoneByDefaultAndKeptInMegabytes) {
  EXPECT_EQ(LoadMachineSettings().archive.limitMb, 0);
  MachineSettings m;
  m.archive.limitMb = 50000;
  ASSERT_TRUE(SaveMachineSettings(m));
  EXPECT_NE(FileText().find("limit_mb=50000\n"), std::string::npos) << FileText();
  EXPECT_EQ(LoadMachineSettings().archive.limitMb, 50000);
  for (const char* bad : {"-5", "lots", "200000000"}) {
    std::ofstream(MachineSettingsPath()) << "[archive]\nlimit_mb=" << bad << "\n";
    SettingsReport report;
    EXPECT_EQ(LoadMachineSettings(nullptr, &report).archive.limitMb, 0) << bad;
    EXPECT_EQ(report.dropped.size(), 1u) << bad;
  }
}

}  // namespace
