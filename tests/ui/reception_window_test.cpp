// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window on the main window's receive path: menu, history and test-clock stamps,
// saved sizes, copying, the state indicator, the unchanged classic display and the archive.
#include "ui/reception_window.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstring>

#include "core/analysis.h"
#include "core/state.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "station/device_settings.h"
#include "tests/station/reception_test_support.h"
#include "tests/support/harness.h"
#include "tests/ui/window_playback.h"
#include "ui/devices.h"
#include "ui/devices_dialog.h"
#include "ui/reception.h"

namespace {

namespace fs = std::filesystem;

class ReceptionWindowTest : public ::testing::Test, public ClockFirst, public Harness {
 protected:
  ReceptionWindowTest() : Harness(Window::Later) {
    UseReceptionClock(clock.Clock());
    OpenWindow();
    SetToneBands();
    ColumnRow = 12;
    ColumnX = 0;
    ResetEngine();
    std::memset(AnalysisWindow, 0, sizeof AnalysisWindow);
    OpenAudioInput(SampleRate);
  }
  ~ReceptionWindowTest() override { UseReceptionClock(nullptr); }

  WindowReception& Reception() { return *CurrentReception(); }
  ReceptionWindow& ShownWindow() {
    Form1->Reception1->Click();
    return Reception().Window();
  }
  void Play(const std::vector<int16_t>& audio) { PlayThroughWindow(clock, input, audio); }
  // A call at 10 dB, quiet air after it, and more up to one classic line and a few blocks.
  void PlayCallAndALine() {
    std::vector<int16_t> audio = NoisyMessage("CQ Q1ABC", 10, 12, 150);
    const std::vector<int16_t> more =
        NoisyMessage("", -30, 0, (3070 * 2048 - audio.size()) / 8000.0 + 1, 3);
    audio.insert(audio.end(), more.begin(), more.end());
    audio.resize(3070 * kBlockLength);
    Play(audio);
  }
};

TEST_F(ReceptionWindowTest, TheMenuItemOpensItAndItKeepsItsSizeAndView) {
  ReceptionWindow& w = ShownWindow();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle().toStdString(), "Reception - Quintor 2");
  w.resize(900, 500);
  w.SetZoom(5);
  w.SetView(ReceptionWindow::View::Deep);
  w.close();
  EXPECT_FALSE(w.isVisible());
  ReceptionWindow again(Reception());
  EXPECT_EQ(again.size(), QSize(900, 500));
  EXPECT_EQ(again.Zoom(), 5);
  EXPECT_EQ(again.CurrentView(), ReceptionWindow::View::Deep);
  // The main window's letters and menu are those of before, with Reception after Devices.
  EXPECT_EQ(Form1->MainMenu1->Captions()[4], "&Reception");
}

TEST_F(ReceptionWindowTest, LinesRasterAndTextReachTheHistoryStampedByTheTestClock) {
  ReceptionWindow& w = ShownWindow();
  const UtcTime start = clock.now;
  PlayCallAndALine();

  const ReceptionHistory& h = Reception().History();
  ASSERT_EQ(h.ClassicLines().size(), 1u);
  const ClassicRow& line = h.ClassicLines()[0];
  EXPECT_EQ(line.start, start);
  EXPECT_NEAR(std::chrono::duration<double>(line.end - start).count(), 3060 * 0.256, 0.3);
  // What the main window moved up into Image2 when the line was done.
  EXPECT_TRUE(std::memcmp(line.line.Data(), Form1->Image2->Canvas().Data(), 512 * 24 * 4) == 0);

  EXPECT_FALSE(h.Columns().Empty());
  EXPECT_EQ(h.Columns().First(), 0);
  // The deep receiver's first column, at its time into the input.
  const StampedColumn& first = *h.Columns().Column(0);
  EXPECT_NEAR(std::chrono::duration<double>(first.utc - start).count(), first.column.time, 1e-3);
  ASSERT_EQ(h.TextLines().size(), 1u);
  EXPECT_EQ(h.TextLines()[0].text, "CQ Q1ABC");
  const double at = std::chrono::duration<double>(h.TextLines()[0].start - start).count();
  EXPECT_NEAR(at, 12.5, 2.0);

  // The window: a row per line and the one filling, the raster's rows, the text as stamped.
  EXPECT_EQ(w.ClassicView().ContentHeight(), 2 * ClassicRowHeight(w.Zoom()));
  EXPECT_EQ(w.DeepView().ContentHeight(),
            static_cast<int>(h.EndDeepRow() - h.FirstDeepRow()) * DeepRowHeight(w.Zoom()));
  EXPECT_EQ(w.Text().toPlainText().toStdString(),
            Archive::LogLine(h.TextLines()[0].start, "CQ Q1ABC"));
  EXPECT_EQ(w.Text().toPlainText().toStdString().substr(0, 17), "2026-12-17T06:10:");
  EXPECT_NE(w.ReadoutsCaption().indexOf("SNR "), -1) << w.ReadoutsCaption().toStdString();
}

TEST_F(ReceptionWindowTest, SavedPicturesHaveTheSizeOfWhatIsShownAndCopiesTooAsImages) {
  ReceptionWindow& w = ShownWindow();
  PlayCallAndALine();
  w.SetZoom(3);
  const fs::path whole = scratch.Path() / "whole.png", visible = scratch.Path() / "visible.png";
  std::string error;
  ASSERT_TRUE(w.SaveWhole(whole.string(), error)) << error;
  const QSize expected(ClassicRowWidth(3) + 8 + DeepRowWidth(3),
                       std::max(w.ClassicView().ContentHeight(), w.DeepView().ContentHeight()));
  EXPECT_EQ(w.WholeSize(), expected);
  QImage picture = LoadPicture(whole);
  ASSERT_EQ(picture.size(), expected);
  // The live line is the classic side's last row, at the bottom like the newest raster row.
  const int liveTop = picture.height() - ClassicRowHeight(3) + kScaleHeight;
  int dark = 0;
  for (int x = kRowLabelWidth; x < ClassicRowWidth(3); ++x)
    dark += qGray(picture.pixel(x, liveTop)) < 64;
  EXPECT_GT(dark, 500);  // the black outline of a new line

  ASSERT_TRUE(w.SaveVisible(visible.string(), error)) << error;
  picture = LoadPicture(visible);
  EXPECT_EQ(picture.size(), w.VisibleSize());
  EXPECT_EQ(picture.height(),
            std::max(w.ClassicView().Visible().height(), w.DeepView().Visible().height()));

  w.SetView(ReceptionWindow::View::Deep);
  ASSERT_TRUE(w.SaveWhole(whole.string(), error)) << error;
  EXPECT_EQ(LoadPicture(whole).size(), QSize(DeepRowWidth(3), w.DeepView().ContentHeight()));

  w.DeepView().SetSelection(QRect(10, 5, 100, 40));
  ASSERT_TRUE(w.DeepView().CopySelection());
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(100, 40));
  w.Text().selectAll();
  w.Text().copy();
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith("  CQ Q1ABC"));
}

TEST_F(ReceptionWindowTest, NothingToSaveBeforeAnythingIsReceived) {
  ReceptionWindow& w = ShownWindow();
  std::string error;
  EXPECT_FALSE(w.SaveWhole((scratch.Path() / "x.png").string(), error));
  EXPECT_EQ(error, "nothing has been received yet");
  EXPECT_FALSE(fs::exists(scratch.Path() / "x.png"));
}

TEST_F(ReceptionWindowTest, TheIndicatorFollowsReceivingSilenceAndTransmitting) {
  ReceptionWindow& w = ShownWindow();
  w.RefreshState();
  EXPECT_EQ(w.StateCaption().toStdString(), "No audio");
  Play(std::vector<int16_t>(4 * kBlockLength, 100));
  w.RefreshState();
  EXPECT_EQ(w.StateCaption().toStdString(), "Receiving");
  clock.Advance(5);  // no block for five seconds
  w.RefreshState();
  EXPECT_EQ(w.StateCaption().toStdString(), "No audio");

  SetTransmitTimeout(10);
  Transmitting = 1;
  w.RefreshState();
  EXPECT_EQ(w.StateCaption().toStdString(), "Transmitting, 10:00 to the time-out");
  clock.Advance(65);
  w.RefreshState();
  EXPECT_EQ(w.StateCaption().toStdString(), "Transmitting, 8:55 to the time-out");
  Transmitting = 0;
  w.RefreshState();
  // A transmission under way before the indicator looked: its time left is not known.
  clock.Advance(10);
  Transmitting = 1;
  w.RefreshState();
  EXPECT_EQ(w.StateCaption().toStdString(), "Transmitting");
  Transmitting = 0;
  SetTransmitTimeout(0);
}

TEST_F(ReceptionWindowTest, TheClassicDisplayIsTheSameWithTheDeepReceiverBeside) {
  const std::vector<int16_t> audio = NoisyMessage("Q1ABC", 5, 5, 5);
  Play(audio);
  ASSERT_GT(Reception().Session().Blocks(), 0);
  const PixelSurface shown = Form1->Image3->Canvas();
  // The same blocks through the bare analysis, nothing else listening.
  ColumnRow = 12;
  ColumnX = 0;
  std::memset(AnalysisWindow, 0, sizeof AnalysisWindow);
  PixelSurface waterfall(512, 20), current(512, 24), previous(512, 24);
  for (size_t at = 0; at + kBlockLength <= audio.size(); at += kBlockLength)
    AnalyseBlock(&audio[at], {waterfall, current, previous, nullptr, nullptr});
  EXPECT_TRUE(std::memcmp(shown.Data(), current.Data(), 512 * 24 * 4) == 0);
}

TEST_F(ReceptionWindowTest, TheArchiveFollowsTheMachineSettings) {
  ReceptionWindow& w = ShownWindow();
  const fs::path folder = scratch.Path() / "data/quintor2/archive";
  EXPECT_EQ(w.ArchiveCaption().toStdString(),
            "Archive: " + folder.string() + " (a folder per UTC day; audio not kept)");
  Play(NoisyMessage("Q1ABC", 10, 5, 150));
  EXPECT_EQ(ReadText(folder / "2026-12-17/received.log").substr(20), "  Q1ABC\n");

  // Elsewhere, with audio; the Devices dialog's OK leaves that as it is.
  MachineSettings m = CurrentDeviceSettings();
  m.archive = {true, (scratch.Path() / "elsewhere").string(), true};
  ASSERT_TRUE(ApplyDeviceSettings(m));
  SetDevicesDialogDriver([](DevicesDialog&) { return true; });
  OpenDevicesDialog();
  SetDevicesDialogDriver(nullptr);
  EXPECT_EQ(CurrentDeviceSettings().archive, m.archive);
  const UtcTime audioStart = clock.now;
  Play(std::vector<int16_t>(8 * kBlockLength, 50));
  delete Form1;  // the window program's end closes the audio whole
  Form1 = nullptr;
  // The raster held for the old folder went there; the line filling at the end is kept too.
  EXPECT_TRUE(fs::exists(folder / "2026-12-17/deep-061000Z.png"));
  const std::string audio = "2026-12-17/audio-" + UtcHhmmss(audioStart) + "Z.flac";
  EXPECT_EQ(FilesUnder(scratch.Path() / "elsewhere"),
            (std::vector<std::string>{audio, "2026-12-17/classic-061003Z.png"}));
  EXPECT_TRUE(ReadSamples(scratch.Path() / "elsewhere" / audio) ==
              std::vector<int16_t>(8 * kBlockLength, 50));
}

// The Expecting field: the text typed is searched for from then on; a hit shows in its own list,
// in words of its own, and never in the text read.
TEST_F(ReceptionWindowTest, AnExpectedMessageIsConfirmedInItsOwnListApartFromTheText) {
  ReceptionWindow& w = ShownWindow();
  w.Expecting().setText(QStringLiteral("q1abc de q9xyz | Q7KLM DE Q1ABC"));
  emit w.Expecting().editingFinished();
  EXPECT_EQ(Reception().Expected(), (std::vector<std::string>{"q1abc de q9xyz", "Q7KLM DE Q1ABC"}));
  Play(NoisyMessage("Q1ABC DE Q9XYZ", -25, 20, 150));
  Reception().Finish();
  const std::string shown = w.Confirmations().toPlainText().toStdString();
  EXPECT_NE(shown.find("expected 'Q1ABC DE Q9XYZ': confirmed at "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("'Q7KLM DE Q1ABC': confirmed"), std::string::npos) << shown;
  EXPECT_EQ(w.Text().toPlainText().toStdString().find("expected"), std::string::npos);
}

}  // namespace
