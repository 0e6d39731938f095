// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window on the main window's receive path: menu, history and test-clock stamps,
// saved sizes, copying, the state indicator, the unchanged classic display and the archive.
#include "ui/reception_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <cstring>

#include "core/analysis.h"
#include "core/state.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "station/device_settings.h"
#include "tests/station/reception_test_support.h"
#include "tests/support/harness.h"
#include "tests/ui/window_playback.h"
#include "ui/archive_dialog.h"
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
  // The caption band's height over a saved picture `width` wide.
  static int Band(const ReceptionWindow& w, bool whole, int width) {
    return CaptionHeight(LayOutCaption(w.PictureCaption(whole), width));
  }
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

// The characters of the text box drawn in the provisional colour, in order.
std::string GreyText(const QPlainTextEdit& text) {
  std::string grey;
  for (QTextBlock b = text.document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().foreground().color() == ReceptionWindow::ProvisionalColour())
        grey += f.text().toStdString();
    }
  }
  return grey;
}

TEST_F(ReceptionWindowTest, ProvisionalTextIsGreyAfterTheFinalTextAndReplacedByIt) {
  ReceptionWindow& w = ShownWindow();
  // Long enough (about 3 minutes) for its first characters to be final while it is still sent;
  // a short call is decided whole when its transmission ends.
  const std::string call = "CQ CQ DE Q1ABC Q1ABC PSE K";
  constexpr double kLead = 12;
  const std::vector<int16_t> audio = NoisyMessage(call, 10, kLead, 150);
  // The end of its first two words, which the grey text is looked for by.
  const double callEnd = kLead + EncodeText(call.substr(0, 5)).size() / 8000.0;
  const ReceptionHistory& h = Reception().History();
  double greyAt = -1;
  bool partlyFinal = false;
  for (size_t at = 0; at + kBlockLength <= audio.size(); at += kBlockLength) {
    Play({audio.begin() + at, audio.begin() + at + kBlockLength});
    const PendingText& p = Reception().Session().Pending();
    const std::string shown = w.Text().toPlainText().toStdString();
    // The pending text ends the box, its provisional part grey, nothing else grey.
    ASSERT_EQ(GreyText(w.Text()), p.text.substr(p.decided)) << at / kBlockLength;
    const int blocks = static_cast<int>(h.TextLines().size()) + (p.text.empty() ? 0 : 1);
    ASSERT_EQ(w.Text().blockCount(), std::max(blocks, 1)) << at / kBlockLength;
    if (!p.text.empty()) {
      ASSERT_GE(shown.size(), p.text.size());
      EXPECT_EQ(shown.substr(shown.size() - p.text.size()), p.text);
    }
    if (greyAt < 0 && GreyText(w.Text()).substr(0, 5) == call.substr(0, 5))
      greyAt = (at + kBlockLength) / 8000.0;
    partlyFinal |= p.decided > 0 && p.decided < p.text.size();
  }
  EXPECT_GE(greyAt, 0) << "the call never showed grey";
  EXPECT_LE(greyAt - callEnd, 30) << "grey " << greyAt - callEnd << " s after the call";
  EXPECT_TRUE(partlyFinal) << "final characters come before the line is done, still pending";
  // Replaced by the final line: black, stamped, alone.
  ASSERT_EQ(h.TextLines().size(), 1u);
  EXPECT_EQ(GreyText(w.Text()), "");
  EXPECT_EQ(w.Text().toPlainText().toStdString(), Archive::LogLine(h.TextLines()[0].start, call));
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
  ASSERT_EQ(picture.size(), expected + QSize(0, Band(w, true, expected.width())));
  // The live line is the classic side's last row, at the bottom like the newest raster row.
  const int liveTop = picture.height() - ClassicRowHeight(3) + kScaleHeight;
  int dark = 0;
  for (int x = kRowLabelWidth; x < ClassicRowWidth(3); ++x)
    dark += qGray(picture.pixel(x, liveTop)) < 64;
  EXPECT_GT(dark, 500);  // the black outline of a new line

  ASSERT_TRUE(w.SaveVisible(visible.string(), error)) << error;
  picture = LoadPicture(visible);
  const int band = Band(w, false, w.VisibleSize().width());
  EXPECT_EQ(picture.size(), w.VisibleSize() + QSize(0, band));
  EXPECT_EQ(picture.height() - band,
            std::max(w.ClassicView().Visible().height(), w.DeepView().Visible().height()));

  w.SetView(ReceptionWindow::View::Deep);
  ASSERT_TRUE(w.SaveWhole(whole.string(), error)) << error;
  EXPECT_EQ(LoadPicture(whole).size(),
            QSize(DeepRowWidth(3), Band(w, true, DeepRowWidth(3)) + w.DeepView().ContentHeight()));

  w.DeepView().SetSelection(QRect(10, 5, 100, 40));
  ASSERT_TRUE(w.DeepView().CopySelection());
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(100, 40));
  w.Text().selectAll();
  w.Text().copy();
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith("  CQ Q1ABC"));
}

// Save proposes a name with the UTC date and time in the archive's folder, and the picture says
// what it shows: the span of its rows, the readouts and the text read, in a band above them.
TEST_F(ReceptionWindowTest, SavedPicturesAreNamedByTheirTimeAndCaptioned) {
  ReceptionWindow& w = ShownWindow();
  w.SetView(ReceptionWindow::View::SideBySide);
  const fs::path archive = scratch.Path() / "data/quintor2/archive";
  // No archive on disk yet: the home folder.
  EXPECT_EQ(fs::path(w.ProposedPicturePath()).filename(), "quintor2-20261217-0610Z.png");
  const UtcTime start = clock.now;
  PlayCallAndALine();
  ASSERT_TRUE(fs::is_directory(archive));
  const std::string name = "quintor2-20261217-" + UtcHhmmss(clock.now).substr(0, 4) + "Z.png";
  EXPECT_EQ(w.ProposedPicturePath(), (archive / name).string());

  const Caption c = w.PictureCaption(true);
  EXPECT_LE(std::chrono::abs(c.start - start), std::chrono::seconds(30));
  // The classic side's line filling now ends the span.
  EXPECT_LE(std::chrono::abs(c.end - clock.now), std::chrono::seconds(5));
  EXPECT_EQ(c.text, "CQ Q1ABC");
  EXPECT_EQ(c.receiver.rfind("deep receiver: SNR ", 0), 0u) << c.receiver;
  const fs::path saved = scratch.Path() / name;
  std::string error;
  ASSERT_TRUE(w.SaveWhole(saved.string(), error)) << error;
  const QImage picture = LoadPicture(saved);
  const int band = Band(w, true, picture.width());
  EXPECT_GT(band, 20);
  // The band's background, under the views.
  EXPECT_EQ(picture.pixel(picture.width() - 1, 1), picture.pixel(picture.width() - 1, band - 2));
  EXPECT_NE(picture.pixel(picture.width() - 1, 1), QColor(Qt::white).rgb());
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

// A sked needs the time: the UTC clock sits at the status line's right, beside its words, and
// follows the reception's clock at each tick of the status line.
TEST_F(ReceptionWindowTest, TheStatusLineShowsTheUtcClockOnItsRight) {
  Form1->Timer4Timer();
  const std::string words = Form1->StatusText();
  EXPECT_EQ(words.find("UTC"), std::string::npos) << words;
  EXPECT_EQ(Form1->StatusClockText(), "06:10:03 UTC");
  clock.Advance(1);
  Form1->Timer4Timer();
  EXPECT_EQ(Form1->StatusClockText(), "06:10:04 UTC");
  clock.Advance(3600 * 18);
  Form1->Timer4Timer();
  EXPECT_EQ(Form1->StatusClockText(), "00:10:04 UTC");
  EXPECT_EQ(Form1->StatusText(), words);  // the words are those of before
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

// The archive's settings in a dialog of their own, from the Reception window: kept in the
// machine settings, taken by the reception with its next block, said in the caption.
TEST_F(ReceptionWindowTest, TheArchiveDialogSetsFolderAudioAndRoom) {
  ReceptionWindow& w = ShownWindow();
  MachineSettings m = CurrentDeviceSettings();
  m.archive = {};
  ASSERT_TRUE(ApplyDeviceSettings(m));
  const fs::path folder = scratch.Path() / "chosen";
  bool ran = false;
  w.SetArchiveDialogDriver([&](ArchiveDialog& d) {
    ran = true;
    // As the settings have it: on, the default folder, no audio, no limit.
    EXPECT_TRUE(d.EnabledCheck()->isChecked());
    EXPECT_EQ(d.FolderBox()->text().toStdString(), "");
    EXPECT_EQ(d.FolderBox()->placeholderText().toStdString(),
              (scratch.Path() / "data/quintor2/archive").string());
    EXPECT_FALSE(d.AudioCheck()->isChecked());
    EXPECT_EQ(d.LimitBox()->value(), 0);
    EXPECT_EQ(d.LimitBox()->text().toStdString(), "No limit (never remove)");
    d.FolderBox()->setText(QString::fromStdString(folder.string()));
    d.AudioCheck()->setChecked(true);
    d.LimitBox()->setValue(50);
    d.accept();
  });
  w.OpenArchiveDialog();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(boxes.empty());
  const ArchiveChoice kept{true, folder.string(), true, 50000};
  EXPECT_EQ(CurrentDeviceSettings().archive, kept);
  EXPECT_EQ(LoadMachineSettings().archive, kept);
  EXPECT_EQ(w.ArchiveCaption().toStdString(),
            "Archive: " + folder.string() +
                " (a folder per UTC day; audio kept; oldest days removed past 50 GB)");
  Play(std::vector<int16_t>(4 * kBlockLength, 50));
  EXPECT_EQ(Reception().ArchiveInUse().Options().folder, folder.string());
  EXPECT_EQ(Reception().ArchiveInUse().Options().limitBytes, 50000000000u);

  // Off: the folder and the rest are kept for when it is turned on again; Cancel changes nothing.
  w.SetArchiveDialogDriver([](ArchiveDialog& d) {
    d.EnabledCheck()->setChecked(false);
    EXPECT_FALSE(d.FolderBox()->isEnabled());
    d.accept();
  });
  w.OpenArchiveDialog();
  EXPECT_EQ(CurrentDeviceSettings().archive, (ArchiveChoice{false, folder.string(), true, 50000}));
  EXPECT_EQ(w.ArchiveCaption().toStdString(), "Archive off (Archive... to keep one)");
  w.SetArchiveDialogDriver([](ArchiveDialog& d) {
    d.EnabledCheck()->setChecked(true);
    d.reject();
  });
  w.OpenArchiveDialog();
  EXPECT_FALSE(CurrentDeviceSettings().archive.enabled);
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
