// SPDX-License-Identifier: GPL-3.0-or-later
// The listen and devices commands' command lines: each mistake refused with one line and status
// 2 before anything opens, the usage on --help; and the command program links no window toolkit.
#include "cli/listen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

// Calls the listen and devices commands inside the test process with both output streams captured,
// and compares exit status and text with what is expected. A table of mistakes goes through
// RunCommand row by row, after which the shared Harness tells whether audio input was opened or
// data written. The last test runs nothing: it searches the bytes of the built program, which must
// therefore exist beforehand. RunCommand needs at least one argument, since the first picks the
// command: "listen" goes to listen, anything else to devices. Either output pointer may be null.
int RunCommand(std::vector<std::string> args, std::string* out = nullptr,
               std::string* err = nullptr) {
  // Must come before argv is filled: argv points into these strings, and inserting at the front
  // moves them. {"devices", "--all"} becomes quintor2 devices --all, with a count of 3 and the
  // command word at index 1.
  args.insert(args.begin(), "quintor2");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = args[1] == "listen"
                         ? RunListenCommand(static_cast<int>(argv.size()), argv.data())
                         : RunDevicesCommand(static_cast<int>(argv.size()), argv.data());
  // Both captures are ended even when the caller wants neither text, because gtest allows one
  // capturer per stream and the next CaptureStdout would abort.
  const std::string o = testing::internal::GetCapturedStdout();
  const std::string e = testing::internal::GetCapturedStderr();
  if (out) *out = o;
  if (err) *err = e;
  return status;
}

// The message leaves out the "quintor2: " prefix and the final newline, which the comparison adds.
struct UsageRow {
  std::vector<std::string> args;
  const char* message;
};

class ListenCommandTest : public ::testing::Test, public Harness {
 protected:
  ListenCommandTest() : Harness(Window::Later) {}
};

TEST_F(ListenCommandTest, MistakesAreRefusedBeforeAnythingOpens) {
  // The values sit at the edges of each rule: 0 and 61 fall just outside 1 to 60, while 2.5 is in
  // range but not whole. An option at the end of the line has no value, which is a different
  // mistake from an empty one. The clash with --no-archive is tried with that option first and
  // last, so the refusal cannot depend on the order.
  const UsageRow rows[] = {
      {{"listen", "--duration", "0"}, "--duration must be a number of minutes above 0, not 0"},
      {{"listen", "--duration", "ten"}, "--duration must be a number of minutes above 0, not ten"},
      {{"listen", "--stack", "3"}, "--stack takes auto, not 3"},
      {{"listen", "--archive"}, "--archive needs a value"},
      {{"listen", "--archive", ""}, "--archive needs a folder"},
      {{"listen", "--device"}, "--device needs a value"},
      {{"listen", "loud"}, "listen: unknown argument loud (see quintor2 listen --help)"},
      {{"listen", "--image-every", "0"},
       "--image-every must be a whole number of minutes, 1 to 60, not 0"},
      {{"listen", "--image-every", "61"},
       "--image-every must be a whole number of minutes, 1 to 60, not 61"},
      {{"listen", "--image-every", "2.5"},
       "--image-every must be a whole number of minutes, 1 to 60, not 2.5"},
      {{"listen", "--image-every"}, "--image-every needs a value"},
      {{"listen", "--on-image", ""}, "--on-image needs a program"},
      {{"listen", "--on-image"}, "--on-image needs a value"},
      {{"listen", "--no-archive", "--on-image", "/bin/true"},
       "--image-every and --on-image need the archive: the latest images are kept in its folder"},
      {{"listen", "--image-every", "5", "--no-archive"},
       "--image-every and --on-image need the archive: the latest images are kept in its folder"},
      {{"devices", "--all"}, "devices: unknown argument --all"},
      {{"listen", "--rig", "2"},
       "--rig takes MODEL:PORT, Hamlib's model number and the rig's port (2:localhost:4532 for "
       "a rigctld), not 2"},
      {{"listen", "--rig", "x:localhost:4532"},
       "--rig takes MODEL:PORT, Hamlib's model number and the rig's port (2:localhost:4532 for "
       "a rigctld), not x:localhost:4532"},
      {{"listen", "--dial", "-5"}, "--dial must be a frequency in Hz above 0, not -5"},
      {{"listen", "--dial", "7e6", "--rig", "2:localhost:4532"},
       "--dial and --rig both give the dial: take one"},
      {{"listen", "--lsb=yes"}, "--lsb takes no value"},
      // With no collector named, the public one; and still a locator is wanted.
      {{"listen", "--spots"}, "--spots needs --locator LOC"},
      {{"listen", "--spots", "--locator", "JO22"},
       "--spots needs this station's call: --call CALL, or a station file OSKTTONE.INI in this "
       "folder"},
      {{"listen", "--spots", "nowhere"},
       "--spots takes HOST:PORT, such as report.pskreporter.info:4739, not nowhere"},
  };
  for (const UsageRow& row : rows) {
    std::string out, err;
    EXPECT_EQ(RunCommand(row.args, &out, &err), 2) << row.message;
    // Compared whole rather than searched, so a second line or any extra warning fails the row
    // too.
    EXPECT_EQ(err, std::string("quintor2: ") + row.message + "\n");
    EXPECT_EQ(out, "");
  }
  // Checked once after the loop, so it covers all rows together; a failure here does not tell
  // which row opened the input.
  EXPECT_EQ(input.OpenCalls(), 0);
  EXPECT_FALSE(fs::exists(scratch.Path() / "data"));
}

TEST_F(ListenCommandTest, HelpShowsTheUsage) {
  std::string out;
  EXPECT_EQ(RunCommand({"listen", "--help"}, &out), 0);
  // rfind with position 0 returns 0 only when the text starts with the usage line; the searches
  // below accept their text anywhere.
  EXPECT_EQ(out.rfind("usage: quintor2 listen [--device NAME] [--archive DIR | --no-archive]", 0),
            0u)
      << out;
  EXPECT_NE(out.find("$XDG_DATA_HOME/quintor2/archive"), std::string::npos);
  EXPECT_NE(out.find("--image-every MIN"), std::string::npos);
  EXPECT_NE(out.find("--on-image PROGRAM"), std::string::npos);
  // RunCommand overwrites out, so the check after this sees only the devices help.
  EXPECT_EQ(RunCommand({"devices", "--help"}, &out), 0);
  EXPECT_EQ(out.rfind("usage: quintor2 devices", 0), 0u) << out;
}

TEST(ListenProgram, LinksNoWindowToolkit) {
  // The dynamic section names the libraries the program loads: no Qt library may be among them.
  const fs::path program =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
  std::ifstream in(program, std::ios::binary);
  ASSERT_TRUE(in) << program;
  std::stringstream s;
  s << in.rdbuf();
  const std::string binary = s.str();
  // A floor on the size, so that an empty or cut-off file cannot pass the search for libQt merely
  // by holding nothing.
  ASSERT_GT(binary.size(), 100000u);
  EXPECT_NE(binary.find("libsndfile"), std::string::npos);  // the check can see a library
  // Searches the whole file, not just the dynamic section, so a name such as libQt6Core.so.6 fails
  // the test wherever it stands, even in a plain string constant.
  EXPECT_EQ(binary.find("libQt"), std::string::npos);
}

}  // namespace
