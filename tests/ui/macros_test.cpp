// SPDX-License-Identifier: GPL-3.0-or-later
// Operating macros and the text-entry filters: exact texts, buffer limits, the reply macro and
// pasting into the transmit buffer.
#include "core/text_entry.h"
#include "station/macro_text.h"
#include "ui/macros.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/dialogs.h"
#include "ui/form1.h"

namespace {

// Checks the macro texts from the call sign to the transmit buffer. SetCall fills the global
// Callsign, BuildMacros composes QrzMacro and CqMacro from it, and the window's buttons insert
// those into Memo4, so SetCall must come before BuildMacros. The buffers are shared by all the
// tests, and each test that needs them sets them anew. SetCall clears the whole buffer and copies
// at most its size less one, so the text stays terminated and a longer call is cut.
void SetCall(const char* call) {
  std::memset(Callsign, 0, sizeof Callsign);
  std::memcpy(Callsign, call, std::min(std::strlen(call), sizeof Callsign - 1));
}

struct MacroCase {
  const char* call;
  MacroSet set;
  std::string qrz;
  std::string cq;
};

class MacroTexts : public ::testing::TestWithParam<MacroCase> {};

// Whole strings are compared because the blanks differ between the sets: Startup puts two between
// the calls of the QRZ text, Setup only one.
TEST_P(MacroTexts, ExactTextsWithTheirBlanks) {
  const MacroCase& c = GetParam();
  SetCall(c.call);
  BuildMacros(c.set);
  EXPECT_EQ(std::string(QrzMacro), c.qrz);
  EXPECT_EQ(std::string(CqMacro), c.cq);
}

const char* const kLong = "ABCDEFGHIJKLMN";  // 14 characters, the most a call sign holds
// Puts the separator between copies only: "AB" three times with a blank gives "AB AB AB", and n of
// 0 gives an empty string.
std::string Rep(const char* s, int n, const char* sep) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? sep : "") + std::string(s);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, MacroTexts,
    ::testing::Values(MacroCase{"Q1ABC", MacroSet::Startup, "  QRZ QRZ QRZ DE  Q1ABC  Q1ABC K",
                                "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  PSE K"},
                      MacroCase{"Q1ABC", MacroSet::Setup, "  QRZ QRZ QRZ DE  Q1ABC Q1ABC KKK",
                                "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  AR PSE KKKKK"},
                      MacroCase{kLong, MacroSet::Startup,
                                "  QRZ QRZ QRZ DE  " + Rep(kLong, 2, "  ") + " K",
                                "  CQ CQ CQ CQ CQ DE  " + Rep(kLong, 4, " ") + "  PSE K"},
                      MacroCase{kLong, MacroSet::Setup,
                                "  QRZ QRZ QRZ DE  " + Rep(kLong, 2, " ") + " KKK",
                                "  CQ CQ CQ CQ CQ DE  " + Rep(kLong, 4, " ") + "  AR PSE KKKKK"}));

TEST(MacroLengths, LongestCallFitsEveryBuffer) {
  SetCall(kLong);
  BuildMacros(MacroSet::Startup);
  // 18 characters up to the first call, two calls of 14 with two blanks between them, and " K": 18
  // + 30 + 2 = 50.
  EXPECT_EQ(std::strlen(QrzMacro), 50u);
  EXPECT_EQ(std::strlen(CqMacro), 87u);
  BuildMacros(MacroSet::Setup);
  EXPECT_EQ(std::strlen(QrzMacro), 51u);
  // The longest text of all: 21 characters of opening, four calls with three blanks (59), and 14
  // of ending make 94.
  EXPECT_EQ(std::strlen(CqMacro), 94u);
  // Strictly less, since strlen leaves out the terminating zero, which needs a place too.
  EXPECT_LT(std::strlen(QrzMacro), sizeof QrzMacro);
  EXPECT_LT(std::strlen(CqMacro), sizeof CqMacro);
}

// The filters change the key in place, and 0 means the key is swallowed. Only the transmit filter
// drops line breaks; 0xE4, outside ASCII, passes both unchanged.
TEST(KeyFilters, CapitalsAndSwallowedLineBreaks) {
  struct Case {
    char in, transmit, capital;
  } cases[] = {{'a', 'A', 'A'},
               {'z', 'Z', 'Z'},
               {'Q', 'Q', 'Q'},
               {'1', '1', '1'},
               {' ', ' ', ' '},
               {'?', '?', '?'},
               {13, 0, 13},
               {10, 0, 10},
               {static_cast<char>(0xE4), static_cast<char>(0xE4), static_cast<char>(0xE4)}};
  for (const Case& c : cases) {
    char key = c.in;
    FilterTransmitKey(key);
    EXPECT_EQ(key, c.transmit) << int(c.in);
    // The first filter may have overwritten the key, so the second starts from the input again.
    key = c.in;
    FilterCapitalKey(key);
    EXPECT_EQ(key, c.capital) << int(c.in);
  }
}

// A real main window that is never shown, with message boxes sent to a sink that ignores them. The
// macros are built for Q1ABC with the Startup set.
class MacroWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBoxSink([](const MessageBoxCall&) {});
    Form1 = new TForm1();
    SetCall("Q1ABC");
    BuildMacros(MacroSet::Startup);
  }
  void TearDown() override {
    delete Form1;
    SetMessageBoxSink(nullptr);
  }
  TMemo& buffer() { return *Form1->Memo4; }
};

TEST_F(MacroWindow, CqTwiceAndOverASelection) {
  Form1->Button7->Click();
  Form1->Button7->Click();
  EXPECT_EQ(buffer().Text(), std::string(CqMacro) + CqMacro);

  buffer().SetText("HELLO WORLD");
  // Position 6 is the W, so the macro replaces "WORLD" and keeps "HELLO " with its blank. The
  // caret ends up behind the inserted text.
  buffer().SetSelStart(6);
  buffer().SetSelLength(5);  // "WORLD"
  Form1->Button8->Click();
  EXPECT_EQ(buffer().Text(), std::string("HELLO ") + QrzMacro);
  EXPECT_EQ(buffer().SelStart(), static_cast<int>(6 + std::strlen(QrzMacro)));
}

TEST_F(MacroWindow, EmptyMacrosInsertNothing) {
  // A zero in the first place makes the C string empty; SetUp builds both macros again for the
  // next test.
  CqMacro[0] = '\0';
  QrzMacro[0] = '\0';
  Form1->Button7->Click();
  Form1->Button8->Click();
  EXPECT_EQ(buffer().GetTextLen(), 0);
}

TEST_F(MacroWindow, ReplyMacro) {
  // Empty other-station field: nothing at all happens.
  buffer().SetText("X");
  Form1->Memo3->SetFocus();
  Form1->Button10->Click();
  EXPECT_EQ(buffer().Text(), "X");

  buffer().Clear();
  // Different text beforehand shows that the call found on the clipboard at the end was put there
  // by the reply.
  QApplication::clipboard()->setText("SOMETHING ELSE");
  Form1->Memo6->SetText("Q9XYZ");
  Form1->Button10->Click();
  EXPECT_EQ(buffer().Text(), " Q9XYZ DE Q1ABC");
  // A blank, five characters of call, " DE " and five more: 1 + 5 + 4 + 5 = 15.
  EXPECT_EQ(buffer().GetTextLen(), 15);
  EXPECT_EQ(Form1->Memo6->Text(), "Q9XYZ");
  EXPECT_EQ(Form1->Memo6->SelLength(), 5);  // left wholly selected
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Q9XYZ");

  // A line break typed into the other-station field is carried over.
  buffer().Clear();
  Form1->Memo6->SetText("Q9XYZ\nQ8AA");
  Form1->Button10->Click();
  EXPECT_EQ(buffer().Text(), " Q9XYZ\nQ8AA DE Q1ABC");
}

TEST_F(MacroWindow, ReplyUsesTheFieldEvenWhenTheClipboardFails) {
  // Whatever the clipboard ends up holding, the reply carries the field's own text.
  Form1->Memo6->SetText("Q9XYZ");
  // Stale text that would turn up in the buffer if the reply were pasted from the clipboard
  // without being copied there first.
  QApplication::clipboard()->setText("WRONG");
  InsertReplyMacro();
  EXPECT_NE(buffer().Text().find("Q9XYZ"), std::string::npos);
  EXPECT_EQ(buffer().Text().find("WRONG"), std::string::npos);
}

// Capitals are made in the transmit buffer and not on the clipboard, so the second paste still
// finds the small letters.
TEST_F(MacroWindow, PastedTextBecomesCapitalsAndKeepsLineBreaks) {
  QApplication::clipboard()->setText("cq de q1abc\nk");
  buffer().PasteFromClipboard();
  EXPECT_EQ(buffer().Text(), "CQ DE Q1ABC\nK");
  // The other-station field is not converted.
  Form1->Memo6->PasteFromClipboard();
  EXPECT_EQ(Form1->Memo6->Text(), "cq de q1abc\nk");
}

TEST_F(MacroWindow, DoubleClickEmptiesOtherStation) {
  Form1->Memo6->SetText("Q9XYZ");
  Form1->Memo6DblClick();
  EXPECT_EQ(Form1->Memo6->GetTextLen(), 0);
  // With the field emptied, the reply button must again insert nothing, not the call that stood
  // there before.
  Form1->Button10->Click();
  EXPECT_EQ(buffer().GetTextLen(), 0);
}

}  // namespace
