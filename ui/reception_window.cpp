// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window's rows come from the archive's own drawing code, so what is saved here looks
// like what the archive keeps; its size, place, view and zoom are kept under [reception].
#include "ui/reception_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/dialogs.h"
#include "platform/machine_settings.h"
#include "platform/png_file.h"
#include "station/device_settings.h"
#include "station/reception/history_picture.h"
#include "ui/archive_dialog.h"
#include "ui/form1.h"
#include "ui/reception.h"

namespace {

// Shows the running reception in a window of its own: two drawn histories, the text read, the
// expected texts and a row of state and readouts. HistoryChanged pulls what is new from the
// session into the widgets; it does nothing while the window is hidden, so showEvent calls it
// again to catch up. Between those calls a timer refreshes the state and archive labels. The
// drawing callbacks read zoom_ when they run, and SetView and SetZoom both save the layout, which
// fixes the order of restoring in the constructor.
constexpr int kLookMs = 500;          // the indicator's look
constexpr int kMaxTextLines = 20000;  // the text box keeps this many, about two days

}  // namespace

// Keeps only a reference to the reception, which must outlive the window because the view
// callbacks and the timer go on using it. Widgets come first, then connections, then the
// remembered layout, since the setters touch nearly all of the widgets.
ReceptionWindow::ReceptionWindow(WindowReception& reception)
    : QWidget(nullptr, Qt::Window), reception_(reception) {
  setWindowTitle(QStringLiteral("Reception - Quintor 2"));
  // The main window's end is the program's end, whatever this one is doing.
  setAttribute(Qt::WA_QuitOnClose, false);

  state_ = new QLabel();
  state_->setAlignment(Qt::AlignCenter);
  state_->setMinimumWidth(110);
  // Without this a label does not paint its own background, and the state colour RefreshState puts
  // in the palette would not show.
  state_->setAutoFillBackground(true);
  readouts_ = new QLabel();
  viewChoice_ = new QComboBox();
  viewChoice_->addItems({QStringLiteral("Side by side"), QStringLiteral("Classic lines"),
                         QStringLiteral("Deep receiver")});
  auto* viewLabel = new QLabel(QStringLiteral("&View:"));
  viewLabel->setBuddy(viewChoice_);
  zoomChoice_ = new QSpinBox();
  zoomChoice_->setRange(1, 8);
  zoomChoice_->setSuffix(QStringLiteral("x"));
  auto* zoomLabel = new QLabel(QStringLiteral("&Zoom:"));
  zoomLabel->setBuddy(zoomChoice_);
  auto* saveVisible = new QPushButton(QStringLiteral("Save &visible..."));
  auto* saveWhole = new QPushButton(QStringLiteral("Save &all..."));

  auto* top = new QHBoxLayout();
  top->addWidget(state_);
  top->addWidget(readouts_, 1);
  top->addWidget(viewLabel);
  top->addWidget(viewChoice_);
  top->addWidget(zoomLabel);
  top->addWidget(zoomChoice_);
  top->addWidget(saveVisible);
  top->addWidget(saveWhole);

  // The four callbacks give row count, row height, row width and the drawing of one row. Each asks
  // for zoom_ anew, so a zoom change needs a repaint but no new view. The splitter below becomes
  // the parent.
  classic_ =
      new HistoryView({[this] { return ClassicRows(); }, [this] { return ClassicRowHeight(zoom_); },
                       [this] { return ClassicRowWidth(zoom_); },
                       [this](int row, PixelSurface& out) { DrawClassic(row, out); }},
                      nullptr);
  const ReceptionHistory& history = reception_.History();
  // View rows count from the oldest deep row still held, while the history numbers them
  // absolutely. With FirstDeepRow 100 and EndDeepRow 350 there are 250 rows, and view row 0 draws
  // deep row 100.
  deep_ = new HistoryView(
      {[&history] { return static_cast<int>(history.EndDeepRow() - history.FirstDeepRow()); },
       [this] { return DeepRowHeight(zoom_); }, [this] { return DeepRowWidth(zoom_); },
       [this, &history](int row, PixelSurface& out) {
         DrawDeepRow(out, 0, history.Columns(), history.FirstDeepRow() + row, zoom_);
       }},
      nullptr);
  text_ = new QPlainTextEdit();
  text_->setReadOnly(true);
  text_->setUndoRedoEnabled(false);  // lines come and the pending block goes for days
  text_->setMaximumBlockCount(kMaxTextLines);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setPlaceholderText(QStringLiteral("The text the deep receiver reads, a line per call"));
  // Expected messages are confirmed, not read: their field and their hits stand apart from the
  // text read, in words of their own.
  expecting_ = new QLineEdit();
  expecting_->setPlaceholderText(QStringLiteral("Q1ABC DE Q9XYZ  (a sked's text; several: |)"));
  expecting_->setToolTip(
      QStringLiteral("Looks for this whole text as one pattern, about 5 dB below where characters "
                     "can be read. It confirms what was expected; it does not read."));
  auto* expectingLabel = new QLabel(QStringLiteral("E&xpecting:"));
  expectingLabel->setBuddy(expecting_);
  confirmations_ = new QPlainTextEdit();
  confirmations_->setReadOnly(true);
  confirmations_->setMaximumBlockCount(kMaxTextLines);
  confirmations_->setPlaceholderText(
      QStringLiteral("Confirmations of the expected text (not reading)"));
  confirmations_->setMaximumHeight(70);
  auto* expectRow = new QHBoxLayout();
  expectRow->addWidget(expectingLabel);
  expectRow->addWidget(expecting_, 1);
  // The raster, the text, the Expecting field and the confirmations share one pane, so SetView
  // shows or hides them together.
  deepPane_ = new QWidget();
  auto* deepLayout = new QVBoxLayout(deepPane_);
  deepLayout->setContentsMargins(0, 0, 0, 0);
  deepLayout->addWidget(deep_, 3);
  deepLayout->addWidget(text_, 1);
  deepLayout->addLayout(expectRow);
  deepLayout->addWidget(confirmations_);
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(classic_);
  split->addWidget(deepPane_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);

  archive_ = new QLabel();
  auto* archiveButton = new QPushButton(QStringLiteral("Ar&chive..."));
  archiveButton->setToolTip(
      QStringLiteral("Whether the archive is kept, its folder, the audio and its room"));
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(archive_, 1);
  bottom->addWidget(archiveButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  layout->addLayout(bottom);
  connect(archiveButton, &QPushButton::clicked, this, [this] { OpenArchiveDialog(); });

  look_ = new QTimer(this);
  look_->setInterval(kLookMs);
  connect(look_, &QTimer::timeout, this, [this] { RefreshState(); });
  // The index is cast straight to View, so the order of the items in the box must stay that of the
  // enum: 0 SideBySide, 1 Classic, 2 Deep.
  connect(viewChoice_, &QComboBox::currentIndexChanged, this,
          [this](int i) { SetView(static_cast<View>(i)); });
  connect(zoomChoice_, &QSpinBox::valueChanged, this, [this](int z) { SetZoom(z); });
  connect(saveVisible, &QPushButton::clicked, this, [this] { AskAndSave(false); });
  connect(saveWhole, &QPushButton::clicked, this, [this] { AskAndSave(true); });
  // Splits at '|' and drops blank parts: "A | | B" gives two texts, and an empty field gives an
  // empty list. The signal comes on Enter and also when the field loses focus, hence the
  // comparison, which passes on only a changed list.
  connect(expecting_, &QLineEdit::editingFinished, this, [this] {
    std::vector<std::string> texts;
    for (const QString& part : expecting_->text().split(QLatin1Char('|'))) {
      if (!part.trimmed().isEmpty()) texts.push_back(part.trimmed().toStdString());
    }
    if (texts != reception_.Expected()) reception_.SetExpected(texts);
  });

  // As it was left last time.
  resize(1100, 640);
  const ReceptionLayoutChoice& left = CurrentDeviceSettings().receptionLayout;
  const QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(left.geometry));
  // Geometry, zoom and view are all taken out before the first setter runs, because the setters
  // write this same layout back. A view number outside 0 to 2 is clamped, so 7 becomes Deep.
  const int zoom = left.zoom;
  const auto view = static_cast<View>(std::clamp(left.view, 0, 2));
  // With nothing remembered, the 1100 by 640 set above stands.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  view_ = view;  // each setter keeps the layout, the other's part included
  SetZoom(zoom);
  SetView(view);
  // The window is not visible yet, but revision_ still has its starting value, so this first fill
  // gets past the hidden check.
  HistoryChanged();
  {
    QStringList texts;
    for (const std::string& t : reception_.Expected()) texts << QString::fromStdString(t);
    // Setting the text from code does not raise editingFinished, so the texts are not handed back
    // to the reception.
    expecting_->setText(texts.join(QStringLiteral(" | ")));
  }
  ExpectChanged();
  classic_->ScrollToNewest();
  deep_->ScrollToNewest();
}

ReceptionWindow::~ReceptionWindow() = default;

void ReceptionWindow::ExpectChanged() {
  const std::vector<std::string>& lines = reception_.ExpectLines();
  for (; expectShown_ < lines.size(); ++expectShown_) {
    confirmations_->appendPlainText(QString::fromStdString(lines[expectShown_]));
  }
}

int ReceptionWindow::ClassicRows() const {
  // The completed lines, and the one filling now as the main window shows it.
  return static_cast<int>(reception_.History().ClassicLines().size()) +
         (reception_.Session().Blocks() > 0 ? 1 : 0);
}

// Row numbers below the count of completed lines draw those lines; the next one is the line still
// filling. With 40 completed lines, rows 0 to 39 are history and row 40 is live, matching the
// extra row ClassicRows counts.
void ReceptionWindow::DrawClassic(int row, PixelSurface& out) const {
  const auto& lines = reception_.History().ClassicLines();
  if (row < static_cast<int>(lines.size())) {
    DrawClassicRow(out, 0, lines[static_cast<size_t>(row)], zoom_);
    return;
  }
  // The live row is put together afresh on each draw from the session's times and the main
  // window's image. Without an Image3 it keeps its default line.
  ClassicRow live;
  live.start = reception_.Session().LineStart();
  live.end = reception_.Session().LastBlockAt();
  live.complete = false;
  if (reception_.Form().Image3) live.line = reception_.Form().Image3->Canvas();
  DrawClassicRow(out, 0, live, zoom_);
}

void ReceptionWindow::HistoryChanged() {
  // Hidden, the window lets changes pass, and linesShown_ and revision_ stay where they were, so
  // the next call while visible brings in the whole difference. The all-ones revision marks that
  // nothing has been filled yet.
  if (!isVisible() && revision_ != ~uint64_t{0}) return;
  const ReceptionHistory& history = reception_.History();
  // The text read since the last time, in its stamped form, as the log has it.
  const uint64_t added = history.TextLinesAdded();
  const PendingText& pending = reception_.Session().Pending();
  if (added != linesShown_ || !(pending == pendingShown_)) {
    // The pending block has to go first: final lines are appended at the end of the box and would
    // otherwise land below it.
    RemovePending();
    const auto& lines = history.TextLines();
    // TextLinesAdded is a running total, while lines holds what is there now, so the difference is
    // capped by the list. With 120 added, 100 shown and 15 held, the last 15 are appended rather
    // than 20, which would index before the start.
    const size_t fresh = std::min<size_t>(added - linesShown_, lines.size());
    for (size_t i = lines.size() - fresh; i < lines.size(); ++i) {
      text_->appendPlainText(QString::fromStdString(
          Archive::LogLine(lines[i].start, lines[i].text,
                           RecordFrequency(reception_.DialAt(lines[i].start), lines[i].readouts))));
    }
    linesShown_ = added;
    ShowPending(pending);
  }
  classic_->Changed();  // the live line moves on with every block
  // The deep view is told only when the revision has moved, unlike the classic one.
  if (history.Revision() != revision_) {
    revision_ = history.Revision();
    deep_->Changed();
  }
  readouts_->setText(ReadoutsCaption());
  RefreshState();
}

// Undoes exactly what ShowPending inserted: the text of the last block, then the block break
// before it if one was added. It depends on the pending text still being the last block, which
// holds as long as final lines are appended only after this call.
void ReceptionWindow::RemovePending() {
  if (!pendingBlock_) return;
  QTextCursor c(text_->document());
  c.movePosition(QTextCursor::End);
  c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  if (pendingSeparated_) c.deletePreviousChar();
  pendingBlock_ = pendingSeparated_ = false;
  pendingShown_ = PendingText();
}

void ReceptionWindow::ShowPending(const PendingText& pending) {
  // Stored even when empty, so that HistoryChanged finds it equal next time and leaves the box
  // alone.
  pendingShown_ = pending;
  if (pending.text.empty()) return;
  QScrollBar* bar = text_->verticalScrollBar();
  // Must be read before inserting, since new text can raise the maximum. A reader who has scrolled
  // back is left there; one at the end is kept at the end.
  const bool atNewest = bar->value() == bar->maximum();
  QTextCursor c(text_->document());
  c.movePosition(QTextCursor::End);
  // In an empty box the pending text takes the first block; a break there would leave a blank line
  // on top. The flag tells RemovePending whether there is a break to delete.
  pendingSeparated_ = !text_->document()->isEmpty();
  const QTextCharFormat normal;
  if (pendingSeparated_) c.insertBlock(QTextBlockFormat(), normal);
  const std::string frequency =
      RecordFrequency(reception_.DialAt(pending.start), reception_.Session().Readouts());
  // The first decided characters go through LogLine like a final line, and the rest follows in
  // grey. For "CQ DE Q1" with decided 5, "CQ DE" is normal and " Q1" grey. decided must not exceed
  // the text's length, or the second substr throws.
  c.insertText(QString::fromStdString(Archive::LogLine(
                   pending.start, pending.text.substr(0, pending.decided), frequency)),
               normal);
  QTextCharFormat grey;
  grey.setForeground(ProvisionalColour());
  c.insertText(QString::fromStdString(pending.text.substr(pending.decided)), grey);
  pendingBlock_ = true;
  if (atNewest) bar->setValue(bar->maximum());
}

QString ReceptionWindow::ReadoutsCaption() const {
  const deep::Readouts& r = reception_.Session().Readouts();
  const std::string frequency = RecordFrequency(reception_.DialNow(), r);
  const QString heard =
      frequency.empty() ? QString() : QStringLiteral("  ") + QString::fromStdString(frequency);
  // An SNR of -99 or lower counts as no signal so far, and offset and clock are then left out; the
  // frequency is still shown if there is one.
  if (r.snrDb <= -99) return QStringLiteral("Deep receiver: no signal yet") + heard;
  QString text = QStringLiteral("Deep receiver: %1  SNR %2 dB  offset %3 Hz")
                     .arg(r.present ? QStringLiteral("signal") : QStringLiteral("last signal"))
                     .arg(r.snrDb, 0, 'f', 1)
                     .arg(QString::asprintf("%+.1f", r.markOffsetHz));
  // A valid clock of 3 ppm with a deviation of 2 reads "clock +3 ppm (+-2)".
  if (r.clockValid) {
    text += QString::asprintf("  clock %+.0f ppm (+-%.0f)", r.clockPpm, r.clockDeviationPpm);
  } else {
    text += QStringLiteral("  clock not yet known");
  }
  return text + heard;
}

QString ReceptionWindow::ArchiveCaption() const {
  const ArchiveOptions o = WindowReception::ArchiveFromSettings();
  if (o.folder.empty()) return QStringLiteral("Archive off (Archive... to keep one)");
  // The home folder as the operator writes it.
  QString folder = QString::fromStdString(o.folder);
  const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
  // The slash in the prefix keeps the match to whole folder names: with home /home/op, /home/op/rx
  // becomes ~/rx, but /home/operator stays. A home of "/" is left out, as the root folder itself
  // would become "~".
  if (!home.isEmpty() && home != QStringLiteral("/") &&
      (folder == home || folder.startsWith(home + QLatin1Char('/'))))
    folder = QLatin1Char('~') + folder.mid(home.size());
  QString room;
  // Decimal gigabytes with up to four significant digits: 2500000000 bytes reads "2.5 GB". A limit
  // of zero adds nothing.
  if (o.limitBytes > 0) {
    room = QStringLiteral("; oldest days removed past %1 GB")
               .arg(static_cast<double>(o.limitBytes) / 1e9, 0, 'g', 4);
  }
  // All three values go into one arg call, so a folder name that itself contains something like %2
  // is not taken for a placeholder.
  return QStringLiteral("Archive: %1 (a folder per UTC day; audio %2%3)")
      .arg(folder, o.audio ? QStringLiteral("kept") : QStringLiteral("not kept"), room);
}

void ReceptionWindow::OpenArchiveDialog() {
  ArchiveDialog dialog(CurrentDeviceSettings().archive, DefaultArchiveFolder(), this);
  if (archiveDriver_) {
    archiveDriver_(dialog);
  } else {
    dialog.exec();
  }
  archive_->setText(ArchiveCaption());
}

void ReceptionWindow::RefreshState() {
  const std::string text = reception_.StateText();
  // Grey is the starting colour and stays for NoAudio.
  QColor colour(117, 117, 117);
  switch (reception_.StateNow()) {
    case WindowReception::State::Receiving:
      colour = QColor(46, 125, 50);
      break;
    case WindowReception::State::Transmitting:
      colour = QColor(198, 40, 40);
      break;
    case WindowReception::State::NoAudio:
      break;
  }
  QPalette p = state_->palette();
  p.setColor(QPalette::Window, colour);
  p.setColor(QPalette::WindowText, Qt::white);
  state_->setPalette(p);
  state_->setText(QString::fromStdString(text));
  // Composed from the settings again at each look, so a change made elsewhere shows up too.
  archive_->setText(ArchiveCaption());
}

QString ReceptionWindow::StateCaption() const {
  return state_->text();
}

// Changing the box raises its signal and calls this again, one level deep: by then the index
// equals the view, so it goes no further.
void ReceptionWindow::SetView(View view) {
  view_ = view;
  classic_->setVisible(view != View::Deep);
  deepPane_->setVisible(view != View::Classic);
  if (viewChoice_->currentIndex() != static_cast<int>(view))
    viewChoice_->setCurrentIndex(static_cast<int>(view));
  SaveLayout();
}

void ReceptionWindow::SetZoom(int zoom) {
  zoom = std::clamp(zoom, 1, 8);
  // Both must match before returning. At construction zoom_ is already 2 while the box stands at
  // 1, so a remembered zoom of 2 still has to reach the box.
  if (zoom_ == zoom && zoomChoice_->value() == zoom) return;
  // The newest rows stay in view across the change.
  zoom_ = zoom;
  // zoom_ is set before this, so the call that comes back through valueChanged returns at once.
  if (zoomChoice_->value() != zoom) zoomChoice_->setValue(zoom);
  classic_->ScrollToNewest();
  deep_->ScrollToNewest();
  classic_->viewport()->update();
  deep_->viewport()->update();
  SaveLayout();
}

void ReceptionWindow::SaveLayout() const {
  // One writer for the settings file: a second one would lose what the other wrote meanwhile.
  RememberReceptionLayout(
      {saveGeometry().toBase64().toStdString(), zoom_, static_cast<int>(view_)});
}

// Brings in what arrived while hidden before the timer starts.
void ReceptionWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  HistoryChanged();
  look_->start();
}

void ReceptionWindow::hideEvent(QHideEvent* e) {
  look_->stop();
  // Moving or resizing the window does not save by itself; its last size and place are kept here.
  SaveLayout();
  QWidget::hideEvent(e);
}
