// The toolkit operations over Qt 6 Widgets. Nothing outside platform/ and ui/ sees a Qt type.
#include "platform/toolkit.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <exception>

#include "platform/dialogs.h"

namespace {

QString FromLatin1(std::string_view s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string ToLatin1(const QString& s) {
  QByteArray bytes = s.toLatin1();
  std::string out(bytes.constData(), static_cast<size_t>(bytes.size()));
  // The editor keeps line breaks as paragraph separators; the program sees one '\n'.
  std::replace(out.begin(), out.end(), '\r', '\n');
  return out;
}

QString PlainText(const QString& s) {
  QString out = s;
  out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  out.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return out;
}

void ApplyFont(QWidget* w, int pixelSize) {
  QFont f = w->font();
  f.setFamily(QStringLiteral("Sans Serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  w->setFont(f);
}

constexpr int kFontPixels = 11;  // the window's 8-point font at 96 pixels per inch

// The memo's editor: single-byte text, key filter, paste filter and double-click.
class MemoEdit : public QPlainTextEdit {
 public:
  explicit MemoEdit(QWidget* parent, TMemo* owner) : QPlainTextEdit(parent), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    char key = 0;
    bool isEnter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (isEnter) {
      key = (e->modifiers() & Qt::ControlModifier) ? 10 : 13;
    } else if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
               e->text().size() == 1) {
      QChar c = e->text().at(0);
      if (c.unicode() >= 0x20 && c.unicode() < 0x100 && c.unicode() != 0x7F) {
        key = static_cast<char>(c.unicode());
      }
    }
    if (key == 0 || !owner_->OnKeyPress) {
      QPlainTextEdit::keyPressEvent(e);
      return;
    }
    owner_->OnKeyPress(key);
    e->accept();
    if (key == 0) return;
    if (key == 10 || key == 13) {
      textCursor().insertText(QStringLiteral("\n"));
    } else {
      textCursor().insertText(QString(QChar(static_cast<unsigned char>(key))));
    }
    ensureCursorVisible();
  }

  void insertFromMimeData(const QMimeData* source) override {
    if (!source->hasText()) return;
    std::string text = ToLatin1(PlainText(source->text()));
    if (owner_->OnPaste) owner_->OnPaste(text);
    textCursor().insertText(FromLatin1(text));
    ensureCursorVisible();
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    if (owner_->OnDblClick) owner_->OnDblClick();
  }

 private:
  TMemo* owner_;
};

// Shows a pixel surface; repaints on request.
class ImageView : public QWidget {
 public:
  explicit ImageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void SetSurface(PixelSurface* surface) { surface_ = surface; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!surface_) return;
    QImage image(reinterpret_cast<const uchar*>(surface_->Data()), surface_->Width(),
                 surface_->Height(), surface_->Width() * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
  }

 private:
  PixelSurface* surface_ = nullptr;
};

void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

}  // namespace

// ---- TControl

TControl::TControl(QWidget* widget) : widget_(widget) {
  ApplyFont(widget_, kFontPixels);
}

TControl::~TControl() = default;  // the parent widget owns and deletes widget_

void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}
bool TControl::Enabled() const {
  return widget_->isEnabled();
}
void TControl::SetVisible(bool visible) {
  widget_->setVisible(visible);
}
bool TControl::Visible() const {
  return !widget_->isHidden();
}
void TControl::SetFocus() {
  widget_->setFocus(Qt::OtherFocusReason);
}
bool TControl::Focused() const {
  QWidget* top = widget_->window();
  return widget_->hasFocus() || (top && top->focusWidget() == widget_);
}
bool TControl::CanFocus() const {
  QWidget* top = widget_->window();
  return widget_->isEnabled() && (widget_ == top || widget_->isVisibleTo(top));
}
int TControl::Left() const {
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width();
}
int TControl::Height() const {
  return widget_->height();
}

// ---- TMemo

TMemo::TMemo(QWidget* parent, int left, int top, int width, int height)
    : TControl(new MemoEdit(parent, this)) {
  auto* edit = static_cast<MemoEdit*>(widget_);
  edit->setWordWrapMode(QTextOption::WordWrap);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setTabChangesFocus(true);
  edit->document()->setDocumentMargin(1);
  Place(edit, left, top, width, height);
}

static QPlainTextEdit* Edit(QWidget* w) {
  return static_cast<QPlainTextEdit*>(w);
}

std::string TMemo::Text() const {
  return ToLatin1(Edit(widget_)->toPlainText());
}
void TMemo::SetText(std::string_view text) {
  Edit(widget_)->setPlainText(FromLatin1(text));
}
void TMemo::Clear() {
  Edit(widget_)->clear();
}
int TMemo::GetTextLen() const {
  return Edit(widget_)->document()->characterCount() - 1;
}
int TMemo::SelStart() const {
  return Edit(widget_)->textCursor().selectionStart();
}
void TMemo::SetSelStart(int pos) {
  QTextCursor c = Edit(widget_)->textCursor();
  c.setPosition(std::clamp(pos, 0, GetTextLen()));
  Edit(widget_)->setTextCursor(c);
}
int TMemo::SelLength() const {
  QTextCursor c = Edit(widget_)->textCursor();
  return c.selectionEnd() - c.selectionStart();
}
void TMemo::SetSelLength(int length) {
  QTextCursor c = Edit(widget_)->textCursor();
  int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + length, 0, GetTextLen()), QTextCursor::KeepAnchor);
  Edit(widget_)->setTextCursor(c);
}
std::string TMemo::SelText() const {
  return ToLatin1(PlainText(Edit(widget_)->textCursor().selectedText()));
}
void TMemo::SelectAll() {
  Edit(widget_)->selectAll();
}
void TMemo::InsertAtCaret(std::string_view text) {
  QTextCursor c = Edit(widget_)->textCursor();
  c.insertText(FromLatin1(text));
  Edit(widget_)->setTextCursor(c);
}
void TMemo::CopyToClipboard() {
  Edit(widget_)->copy();
}
void TMemo::PasteFromClipboard() {
  Edit(widget_)->paste();
}
void TMemo::SetFont(int pixelSize, uint32_t colour) {
  ApplyFont(widget_, pixelSize);
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Text, QColor::fromRgb(colour));
  widget_->setPalette(pal);
}

// ---- TButton, TBitBtn

TButton::TButton(QWidget* parent, int left, int top, int width, int height,
                 std::string_view caption)
    : TControl(new QPushButton(FromLatin1(caption), parent)) {
  auto* b = static_cast<QPushButton*>(widget_);
  b->setAutoDefault(false);
  Place(b, left, top, width, height);
  QObject::connect(b, &QPushButton::clicked, [this] {
    if (OnClick) OnClick();
  });
}
std::string TButton::Caption() const {
  return ToLatin1(static_cast<QPushButton*>(widget_)->text());
}
void TButton::SetCaption(std::string_view caption) {
  static_cast<QPushButton*>(widget_)->setText(FromLatin1(caption));
}
void TButton::Click() {
  static_cast<QPushButton*>(widget_)->click();
}

TBitBtn::TBitBtn(QWidget* parent, int left, int top, int width, int height,
                 std::string_view caption, Kind kind)
    : TButton(parent, left, top, width, height, caption), kind_(kind) {
  auto* b = static_cast<QPushButton*>(widget_);
  b->setIcon(b->style()->standardIcon(kind == Kind::Ok ? QStyle::SP_DialogOkButton
                                                       : QStyle::SP_DialogCancelButton));
}

// ---- TLabel

TLabel::TLabel(QWidget* parent, int left, int top, std::string_view caption)
    : TControl(new QLabel(FromLatin1(caption), parent)) {
  widget_->move(left, top);
  widget_->adjustSize();
}
std::string TLabel::Caption() const {
  return ToLatin1(static_cast<QLabel*>(widget_)->text());
}
void TLabel::SetColours(uint32_t background, uint32_t text) {
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, QColor::fromRgb(background));
  pal.setColor(QPalette::WindowText, QColor::fromRgb(text));
  widget_->setPalette(pal);
  widget_->setAutoFillBackground(true);
}

// ---- TPanel

TPanel::TPanel(QWidget* parent, int left, int top, int width, int height)
    : TControl(new QFrame(parent)) {
  auto* f = static_cast<QFrame*>(widget_);
  f->setFrameStyle(QFrame::Panel | QFrame::Raised);
  f->setLineWidth(1);
  f->setAutoFillBackground(true);
  Place(f, left, top, width, height);
}

// ---- TRadioGroup

struct TRadioGroup::Impl {
  QButtonGroup* group = nullptr;
  std::vector<QRadioButton*> buttons;
};

TRadioGroup::TRadioGroup(QWidget* parent, int left, int top, int width, int height,
                         std::string_view caption, const std::vector<std::string>& items,
                         int itemIndex)
    : TControl(new QGroupBox(FromLatin1(caption), parent)), impl_(std::make_shared<Impl>()) {
  auto* box = static_cast<QGroupBox*>(widget_);
  Place(box, left, top, width, height);
  impl_->group = new QButtonGroup(box);
  // One column, the items sharing the height inside the frame evenly, as the classic radio group
  // lays them out; a layout would ask for more room than the tabled size gives.
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.rect = QRect(0, 0, width, height);
  QRect inside =
      box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
  const int count = std::max<int>(1, static_cast<int>(items.size()));
  const int itemHeight = std::max(1, inside.height() / count);
  const int firstTop = inside.top() + (inside.height() - itemHeight * count) / 2;
  for (size_t i = 0; i < items.size(); ++i) {
    auto* rb = new QRadioButton(FromLatin1(items[i]), box);
    ApplyFont(rb, kFontPixels);
    rb->setGeometry(inside.left() + 4, firstTop + static_cast<int>(i) * itemHeight,
                    inside.width() - 4, itemHeight);
    impl_->group->addButton(rb, static_cast<int>(i));
    impl_->buttons.push_back(rb);
  }
  SetItemIndex(itemIndex);
  QObject::connect(impl_->group, &QButtonGroup::idClicked, [this](int) {
    if (OnClick) OnClick();
  });
}
std::string TRadioGroup::Caption() const {
  return ToLatin1(static_cast<QGroupBox*>(widget_)->title());
}
std::vector<std::string> TRadioGroup::Items() const {
  std::vector<std::string> out;
  for (auto* b : impl_->buttons) out.push_back(ToLatin1(b->text()));
  return out;
}
int TRadioGroup::ItemIndex() const {
  return impl_->group->checkedId();
}
void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(impl_->buttons.size())) {
    impl_->buttons[index]->setChecked(true);
    return;
  }
  // An exclusive group will not uncheck its last button; lift exclusivity for a moment.
  impl_->group->setExclusive(false);
  for (auto* b : impl_->buttons) b->setChecked(false);
  impl_->group->setExclusive(true);
}
void TRadioGroup::ClickItem(int index) {
  if (index >= 0 && index < static_cast<int>(impl_->buttons.size())) impl_->buttons[index]->click();
}

// ---- TTrackBar

TTrackBar::TTrackBar(QWidget* parent, int left, int top, int width, int height, int min, int max,
                     int position)
    : TControl(new QSlider(Qt::Horizontal, parent)) {
  auto* s = static_cast<QSlider*>(widget_);
  s->setRange(min, max);
  s->setValue(position);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(1);
  s->setSingleStep(1);
  s->setPageStep(1);
  Place(s, left, top, width, height);
  QObject::connect(s, &QSlider::valueChanged, [this](int) {
    if (OnChange) OnChange();
  });
}
int TTrackBar::Min() const {
  return static_cast<QSlider*>(widget_)->minimum();
}
int TTrackBar::Max() const {
  return static_cast<QSlider*>(widget_)->maximum();
}
int TTrackBar::Position() const {
  return static_cast<QSlider*>(widget_)->value();
}
void TTrackBar::SetPosition(int position) {
  static_cast<QSlider*>(widget_)->setValue(position);
}
int TTrackBar::TickInterval() const {
  return static_cast<QSlider*>(widget_)->tickInterval();
}

// ---- TImage

TImage::TImage(QWidget* parent, int left, int top, int width, int height)
    : TControl(new ImageView(parent)), surface_(std::make_unique<PixelSurface>(width, height)) {
  static_cast<ImageView*>(widget_)->SetSurface(surface_.get());
  Place(widget_, left, top, width, height);
}
TImage::~TImage() {
  // The view paints from the surface: it must not outlive it.
  delete widget_;
}
void TImage::Invalidate() {
  widget_->update();
}
void TImage::Repaint() {
  widget_->repaint();
}
void TImage::SetCrossCursor() {
  widget_->setCursor(Qt::CrossCursor);
}

// ---- TTimer

TTimer::TTimer(int intervalMs, bool enabled) : timer_(new QTimer()) {
  // A coarse timer may fire early by a few percent; the period must not be shortened.
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(std::max(intervalMs, kTimerFloorMs));
  timer_->setProperty("quintorInterval", intervalMs);
  QObject::connect(timer_, &QTimer::timeout, [this] {
    if (OnTimer) OnTimer();
  });
  if (enabled) timer_->start();
}
TTimer::~TTimer() {
  delete timer_;
}
int TTimer::Interval() const {
  return timer_->property("quintorInterval").toInt();
}
void TTimer::SetInterval(int ms) {
  timer_->setProperty("quintorInterval", ms);
  timer_->setInterval(std::max(ms, kTimerFloorMs));
}
bool TTimer::Enabled() const {
  return timer_->isActive();
}
void TTimer::SetEnabled(bool enabled) {
  if (enabled) {
    timer_->start();  // (re)starts the period
  } else {
    timer_->stop();
  }
}

// ---- TMenuItem

TMenuItem::TMenuItem(QAction* action) : action_(action) {
  QObject::connect(action_, &QAction::triggered, [this] {
    if (OnClick) OnClick();
  });
}
std::string TMenuItem::Caption() const {
  return ToLatin1(action_->text());
}
bool TMenuItem::Enabled() const {
  return action_->isEnabled();
}
void TMenuItem::SetEnabled(bool enabled) {
  action_->setEnabled(enabled);
}
void TMenuItem::Click() {
  if (action_->isEnabled()) action_->trigger();
}

// ---- TMainMenu

std::vector<std::string> TMainMenu::Captions() const {
  std::vector<std::string> out;
  for (QAction* action : bar_->actions()) out.push_back(ToLatin1(action->text()));
  return out;
}

// ---- TForm

namespace {

// Raises the form's activation and close events.
class FormWindow : public QMainWindow {
 public:
  explicit FormWindow(TForm* form) : form_(form) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate && form_->OnActivate) form_->OnActivate();
    return QMainWindow::event(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (form_->OnClose) form_->OnClose();
    e->accept();
  }

 private:
  TForm* form_;
};

}  // namespace

TForm::TForm(std::string_view caption, int left, int top, int outerWidth, int outerHeight,
             int clientWidth, int clientHeight)
    : window_(new FormWindow(this)),
      left_(left),
      top_(top),
      outerWidth_(outerWidth),
      outerHeight_(outerHeight),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight) {
  // A program with a window tells the operator things in boxes.
  SetMessagePresenter(&ShowQtMessageBox);
  window_->setWindowTitle(FromLatin1(caption));
  ApplyFont(window_, kFontPixels);
  ApplyFont(window_->menuBar(), kFontPixels);
  auto* scroll = new QScrollArea(window_);
  scroll->setFrameShape(QFrame::NoFrame);
  // The client keeps its size; a larger window shows empty space, a smaller one scroll bars.
  scroll->setWidgetResizable(false);
  scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes round the controls only
  client_ = new QWidget();
  client_->setFixedSize(clientWidth, clientHeight);
  ApplyFont(client_, kFontPixels);
  scroll->setWidget(client_);
  window_->setCentralWidget(scroll);
  mainMenu_ = std::make_unique<TMainMenu>(window_->menuBar());
  window_->move(left_, top_);
  window_->resize(clientWidth_, clientHeight_);
}

TForm::~TForm() {
  delete window_;
}

std::string TForm::Caption() const {
  return ToLatin1(window_->windowTitle());
}

TMenuItem* TForm::AddMenu(std::string_view caption) {
  QMenu* menu = window_->menuBar()->addMenu(FromLatin1(caption));
  menuItems_.push_back(std::make_unique<TMenuItem>(menu->menuAction()));
  return menuItems_.back().get();
}

TMenuItem* TForm::AddMenuCommand(TMenuItem* menu, std::string_view caption) {
  menuItems_.push_back(
      std::make_unique<TMenuItem>(menu->Action()->menu()->addAction(FromLatin1(caption))));
  return menuItems_.back().get();
}

TMenuItem* TForm::AddBarCommand(std::string_view caption) {
  menuItems_.push_back(
      std::make_unique<TMenuItem>(window_->menuBar()->addAction(FromLatin1(caption))));
  return menuItems_.back().get();
}

void TForm::SetIcon(const PixelSurface& image) {
  QImage picture(reinterpret_cast<const uchar*>(image.Data()), image.Width(), image.Height(),
                 image.Width() * 4, QImage::Format_RGB32);
  window_->setWindowIcon(QIcon(QPixmap::fromImage(picture.copy())));
}

void TForm::Show() {
  // The frame belongs to the window manager and is only known once the window is on screen; the
  // inside is made just large enough for the menu bar (now that it holds its items) and the
  // controls, so a newcomer sees every control without scroll bars.
  int menuHeight = window_->menuBar()->heightForWidth(clientWidth_);
  if (menuHeight <= 0) menuHeight = window_->menuBar()->sizeHint().height();
  window_->resize(clientWidth_, clientHeight_ + menuHeight);
  window_->move(left_, top_);
  window_->show();
  window_->activateWindow();
  if (activeControl_) activeControl_->SetFocus();
  // Some window managers (or none, under a bare X server) never activate the window; the
  // activation handler still has to run once the loop starts.
  QTimer::singleShot(0, window_, [this] {
    if (OnActivate) OnActivate();
  });
}

void TForm::Close() {
  window_->close();
}

void TForm::SetTabOrder(const std::vector<TControl*>& controls) {
  // Chained leaf by leaf: Qt reorders a container's children unpredictably when it is handed
  // the container itself.
  std::vector<QWidget*> leaves;
  for (TControl* control : controls) {
    QWidget* w = control->Widget();
    if (w->focusPolicy() & Qt::TabFocus) {
      leaves.push_back(w);
      continue;
    }
    for (QWidget* part : w->findChildren<QWidget*>()) {
      if (part->focusPolicy() & Qt::TabFocus) leaves.push_back(part);
    }
  }
  for (size_t i = 1; i < leaves.size(); ++i) QWidget::setTabOrder(leaves[i - 1], leaves[i]);
}

void TForm::SetActiveControl(TControl* control) {
  activeControl_ = control;
  if (control) control->SetFocus();
}

TControl* TForm::ActiveControl() const {
  return activeControl_;
}

// ---- application

namespace {
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  char c = 1;
  ssize_t n = write(signalPipe[1], &c, 1);
  (void)n;
}
}  // namespace

int RunApplication(int argc, char** argv, const std::function<TForm*()>& makeMainWindow) {
  try {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quintor2"));
    QApplication::setOrganizationName(QStringLiteral("quintor2"));
    QApplication::setDesktopFileName(QStringLiteral("org.quintor.Quintor2"));
    TForm* form = makeMainWindow();

    // Termination signals close the window the ordinary way, so its close handler releases the
    // transmitter before the program ends.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
      auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
      QObject::connect(notifier, &QSocketNotifier::activated, [form] {
        char buf[16];
        while (read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        form->Close();
      });
      struct sigaction sa = {};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGINT, &sa, nullptr);
      sigaction(SIGTERM, &sa, nullptr);
      sigaction(SIGHUP, &sa, nullptr);
    }

    form->Show();
    app.exec();
  } catch (const std::exception& e) {
    // The toolkit's standard report of an exception that escaped; the program then ends normally.
    fprintf(stderr, "quintor2: %s\n", e.what());
  }
  return 0;
}

void ProcessEvents() {
  QApplication::processEvents();
}
