// SPDX-License-Identifier: GPL-3.0-or-later
// Station configuration: the file's exact bytes, the reading rule, the setup panel's OK and
// Cancel, and files that are missing, unreadable, unwritable or full of junk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/text_entry.h"
#include "platform/dialogs.h"
#include "platform/serial.h"
#include "station/macro_text.h"
#include "station/ptt.h"
#include "station/station_file.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/harness.h"
#include "ui/form1.h"
#include "ui/macros.h"
#include "ui/setup_panel.h"

namespace fs = std::filesystem;

namespace {

class StationConfig : public ::testing::Test, public Harness {
 protected:
  static void WriteFile(const std::string& bytes) {
    std::ofstream(kConfigFileName, std::ios::binary) << bytes;
  }
  static std::string ReadFile() {
    std::ifstream in(kConfigFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The operator opens Set Up, types into the call-sign field, picks a port and presses OK.
  void Setup(const std::string& typed, int portIndex) {
    Form1->SetUp1->Click();
    Form1->Memo3->SetText(typed);
    Form1->RadioGroup1->SetItemIndex(portIndex);
    Form1->BitBtn1->Click();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
  }
};

TEST_F(StationConfig, FirstRunWarnsOnceAndLeavesNoCall) {
  Form1->RadioGroup1->SetItemIndex(1);
  EXPECT_FALSE(LoadStationConfig());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "OSTRAK CW Program");
  EXPECT_EQ(boxes[0].text, "No Configuration File !\nRun Set Up if you want to Transmit");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_STREQ(Callsign, "");
  EXPECT_STREQ(PttPort, "NONE");
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 4);
  // The setup panel then shows an empty call sign with NONE selected.
  Form1->SetUp1->Click();
  EXPECT_TRUE(Form1->Panel1->Visible());
  EXPECT_TRUE(Form1->Panel1->Enabled());
  EXPECT_EQ(Form1->Memo3->Text(), "");
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 4);
}

struct SaveCase {
  std::string typed;
  int port;
  std::string bytes;     // the file afterwards
  std::string callsign;  // read back from the file
  std::string pttPort;
  std::string openedPath;  // device the PTT port opens, "" for none
  bool refused;            // "Cannot open COM Port" shown
};

class SaveTable : public StationConfig, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTable, OkWritesTheFileAndReadsItBack) {
  const SaveCase& c = GetParam();
  Setup(c.typed, c.port);
  EXPECT_EQ(ReadFile(), c.bytes);
  EXPECT_EQ(std::string(Callsign), c.callsign);
  EXPECT_EQ(std::string(PttPort), c.pttPort);
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_FALSE(Form1->Panel1->Enabled());
  if (c.refused) {
    EXPECT_FALSE(lines.openedPaths.empty());  // opening was attempted
  } else if (c.openedPath.empty()) {
    EXPECT_TRUE(lines.openedPaths.empty());
  } else {
    ASSERT_EQ(lines.openedPaths.size(), 1u);
    EXPECT_EQ(lines.openedPaths[0], c.openedPath);
  }
  bool refused = false;
  for (const auto& t : Texts()) refused |= t == "Cannot open COM Port";
  EXPECT_EQ(refused, c.refused);
  EXPECT_EQ(PttOpen, c.openedPath.empty() || c.refused ? 0 : 1);
  // Every OK brings the setup wording of the macros.
  std::string expectedQrz = "  QRZ QRZ QRZ DE  " + c.callsign + " " + c.callsign + " KKK";
  EXPECT_EQ(std::string(QrzMacro), expectedQrz);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTable,
    ::testing::Values(
        SaveCase{"Q1ABC", 0, "Q1ABC COM1", "Q1ABC", "COM1", SerialDevicePath("COM1"), false},
        SaveCase{"Q1ABC", 1, "Q1ABC COM2", "Q1ABC", "COM2", SerialDevicePath("COM2"), false},
        SaveCase{"", 4, "NOCALL  NONE", "NOCALL", "NONE", "", false},
        SaveCase{"", -1, "NOCALL  NONE", "NOCALL", "NONE", "", false},
        // Two words: the second becomes the port, which names no device.
        SaveCase{"Q1ABC XY", 0, "Q1ABC XY COM1", "Q1ABC", "XY", "", true},
        // Longer than the fields: cut to 14 and 4 characters.
        SaveCase{"Q1ABCDEFGHIJKLMNOP", 3, "Q1ABCDEFGHIJKLMNOP COM4", "Q1ABCDEFGHIJKL", "COM4",
                 SerialDevicePath("COM4"), false}));

TEST_F(StationConfig, TwoWordCallLeavesTheRadioSelectionOnNextSetup) {
  Setup("Q1ABC XY", 0);
  Form1->RadioGroup1->SetItemIndex(2);
  Form1->SetUp1->Click();
  EXPECT_EQ(Form1->Memo3->Text(), "Q1ABC");
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 2);
}

TEST_F(StationConfig, ReadingRule) {
  struct Case {
    std::string bytes;
    std::string call, port;  // starting from "OLD" / "OLDP"
  } cases[] = {
      {"Q1ABC COM1", "Q1ABC", "COM1"},
      {"  Q1ABC\r\n\tCOM3 trailing words", "Q1ABC", "COM3"},
      {"Q1ABC", "Q1ABC", "OLDP"},  // a missing word leaves its value
      {"", "OLD", "OLDP"},
      {" \n\t ", "OLD", "OLDP"},
      {"q1abc com1", "q1abc", "com1"},  // used as it stands
      {std::string(1 << 20, 'X') + " COM2", std::string(14, 'X'), "COM2"},
      {std::string("Q1\0ABC COM1", 11), "Q1", "ABC"},  // NUL separates words
      {"\x01\x02\xff\xfe \x80\x81\x82\x83\x84\x85", "\x01\x02\xff\xfe", "\x80\x81\x82\x83"},
  };
  for (const Case& c : cases) {
    std::strcpy(Callsign, "OLD");
    std::strcpy(PttPort, "OLDP");
    std::istringstream in(c.bytes);
    ApplyConfigWords(in);
    EXPECT_EQ(std::string(Callsign), c.call) << c.bytes.substr(0, 40);
    EXPECT_EQ(std::string(PttPort), c.port) << c.bytes.substr(0, 40);
    EXPECT_LE(std::strlen(Callsign), 14u);
    EXPECT_LE(std::strlen(PttPort), 4u);
  }
}

TEST_F(StationConfig, LoadReadsTheFile) {
  WriteFile("Q1ABC com1");
  EXPECT_TRUE(LoadStationConfig());
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(Callsign, "Q1ABC");
  EXPECT_STREQ(PttPort, "com1");
  // A port name in small letters selects no radio button.
  Form1->RadioGroup1->SetItemIndex(2);
  Form1->SetUp1->Click();
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 2);
}

TEST_F(StationConfig, UnreadableFileKeepsTheSettings) {
  fs::create_directory(kConfigFileName);  // a folder of that name exists but cannot be read
  std::strcpy(Callsign, "Q1ABC");
  std::strcpy(PttPort, "COM1");
  EXPECT_FALSE(LoadStationConfig());
  EXPECT_STREQ(Callsign, "Q1ABC");
  EXPECT_STREQ(PttPort, "COM1");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot read file OSKTTONE.INI"});
}

TEST_F(StationConfig, UnwritableFileChangesNothing) {
  std::strcpy(Callsign, "Q1ABC");
  std::strcpy(PttPort, "NONE");
  BuildMacros(MacroSet::Startup);
  std::string cq = CqMacro;
  fs::create_directory(kConfigFileName);
  Form1->Memo1->SetFocus();
  Setup("Q9ZZZ", 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot create file OSKTTONE.INI"});
  EXPECT_STREQ(Callsign, "Q1ABC");
  EXPECT_STREQ(PttPort, "NONE");
  EXPECT_EQ(std::string(CqMacro), cq);
  EXPECT_TRUE(lines.openedPaths.empty());
  EXPECT_FALSE(Form1->Panel1->Visible());
}

// A write that stops half-way (a full disk; here a file-size limit of 4 bytes) leaves the old
// file as it was, never an empty or cut one.
TEST_F(StationConfig, AWriteThatFailsHalfWayLeavesTheOldFile) {
  WriteFile("Q1ABC COM1");
  ASSERT_TRUE(LoadStationConfig());
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4;
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Setup("Q9LONGCALL", 2);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot create file OSKTTONE.INI"});
  EXPECT_EQ(ReadFile(), "Q1ABC COM1");
  EXPECT_STREQ(Callsign, "Q1ABC");
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
        << "left behind: " << entry.path();
  }
}

TEST_F(StationConfig, CancelChangesNothing) {
  WriteFile("Q1ABC COM1");
  ASSERT_TRUE(LoadStationConfig());
  Form1->SetUp1->Click();
  EXPECT_EQ(Form1->Memo3->Text(), "Q1ABC");
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 0);
  Form1->Memo3->SetText("Q9ZZZ");
  Form1->RadioGroup1->SetItemIndex(2);
  Form1->BitBtn2->Click();
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_EQ(ReadFile(), "Q1ABC COM1");
  EXPECT_STREQ(Callsign, "Q1ABC");
  EXPECT_STREQ(PttPort, "COM1");
  EXPECT_TRUE(lines.openedPaths.empty());
  // The next Set Up shows the stored values again.
  Form1->SetUp1->Click();
  EXPECT_EQ(Form1->Memo3->Text(), "Q1ABC");
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 0);
}

TEST_F(StationConfig, NewPortReplacesTheOldAndNoneClosesIt) {
  Setup("Q1ABC", 0);
  ASSERT_EQ(PttOpen, 1);
  Setup("Q1ABC", 1);
  ASSERT_EQ(lines.openedPaths,
            (std::vector<std::string>{SerialDevicePath("COM1"), SerialDevicePath("COM2")}));
  EXPECT_EQ(lines.closed.size(), 1u);
  EXPECT_EQ(PttOpen, 1);
  Setup("Q1ABC", 4);
  EXPECT_EQ(lines.closed.size(), 2u);
  EXPECT_EQ(PttOpen, 0);
}

void Type(QWidget* w, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

TEST_F(StationConfig, TypedCallSignBecomesCapitals) {
  Form1->SetUp1->Click();
  for (char c : std::string("q1abc")) Type(Form1->Memo3->Widget(), 0, QString(QChar(c)));
  EXPECT_EQ(Form1->Memo3->Text(), "Q1ABC");
  char key = 'a';
  Form1->Memo3KeyPress(key);
  EXPECT_EQ(key, 'A');
  key = 13;
  Form1->Memo3KeyPress(key);
  EXPECT_EQ(key, 13);  // line breaks are not removed here
}

TEST_F(StationConfig, EnterAndEscapeWhileThePanelIsShown) {
  Form1->Show();
  Form1->SetUp1->Click();
  Form1->Memo3->SetText("Q1ABC");
  // In the call-sign field Enter is OK, not a line break.
  Type(Form1->Memo3->Widget(), Qt::Key_Return, "\r");
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_EQ(ReadFile(), "Q1ABC NONE");
  Form1->SetUp1->Click();
  Form1->Memo3->SetText("Q1ABC");
  // On the radio group Enter presses OK.
  Form1->RadioGroup1->SetItemIndex(4);
  QWidget* radio = Form1->RadioGroup1->Widget()->findChildren<QRadioButton*>().value(4);
  ASSERT_NE(radio, nullptr);
  radio->setFocus();
  Type(radio, Qt::Key_Return, "\r");
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_EQ(ReadFile(), "Q1ABC NONE");
  // Esc presses Cancel.
  Form1->SetUp1->Click();
  radio->setFocus();
  Type(radio, Qt::Key_Escape, "");
  EXPECT_FALSE(Form1->Panel1->Visible());
  // With the panel hidden, Enter does nothing of the kind.
  Form1->Memo1->SetFocus();
  Type(Form1->Memo1->Widget(), Qt::Key_Return, "\r");
  EXPECT_EQ(ReadFile(), "Q1ABC NONE");
}

}  // namespace
