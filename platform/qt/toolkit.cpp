// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the application around it: the frame, its menus and tab order, and the
// message loop that signals end the ordinary way. The controls are in controls.cpp, memo.cpp,
// image.cpp and timer_menu.cpp beside this file.
#include "platform/toolkit.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/dialogs.h"
#include "platform/qt/qt_support.h"

// ---- TForm

namespace {

// Raises the form's activation and close events, and asks before closing unless forced.
class FormWindow : public QMainWindow {
 public:
  explicit FormWindow(TForm* form) : form_(form) {}
  bool forced = false;  // set for good by ForceClose: the close goes ahead whatever was answered
  bool asking = false;  // OnCloseQuery is waiting for the operator

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate && form_->OnActivate) form_->OnActivate();
    return QMainWindow::event(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!forced && form_->OnCloseQuery) {
      asking = true;
      const bool mayClose = form_->OnCloseQuery();
      asking = false;
      // A signal may have forced the close while the question was open.
      if (!mayClose && !forced) {
        e->ignore();
        return;
      }
    }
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
  SetQuestionPresenter(&AskQtQuestion);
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
  // The status line is a label of its own rather than the bar's messages, which menus' status
  // tips would wipe out. No size grip: the window is sized by its frame like any other.
  QStatusBar* bar = window_->statusBar();
  bar->setSizeGripEnabled(false);
  ApplyFont(bar, kFontPixels);
  status_ = new QLabel(bar);
  ApplyFont(status_, kFontPixels);
  // However long the text, it never makes the window wider: it is cut at the right instead.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(status_, 1);
  // On the right, where a long status text never pushes it out of sight.
  statusClock_ = new QLabel(bar);
  ApplyFont(statusClock_, kFontPixels);
  bar->addPermanentWidget(statusClock_);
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
  // inside is made just large enough for the menu bar (now that it holds its items), the
  // controls and the status line, so a newcomer sees every control without scroll bars.
  int menuHeight = window_->menuBar()->heightForWidth(clientWidth_);
  if (menuHeight <= 0) menuHeight = window_->menuBar()->sizeHint().height();
  const int statusHeight = window_->statusBar()->sizeHint().height();
  window_->resize(clientWidth_, clientHeight_ + menuHeight + statusHeight);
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

void TForm::ForceClose() {
  auto* w = static_cast<FormWindow*>(window_);
  w->forced = true;
  if (w->asking) {
    // A close under way waits on its question: closing the question answers "no", and that close
    // then goes ahead, as a second close would not while the first is running.
    if (QWidget* question = QApplication::activeModalWidget()) question->close();
    return;
  }
  w->close();
}

void TForm::SetStatusText(std::string_view text) {
  const QString q = FromLatin1(text);
  if (status_->text() != q) status_->setText(q);
}

std::string TForm::StatusText() const {
  return ToLatin1(status_->text());
}

void TForm::SetStatusClockText(std::string_view text) {
  const QString q = FromLatin1(text);
  if (statusClock_->text() != q) statusClock_->setText(q);
}

std::string TForm::StatusClockText() const {
  return ToLatin1(statusClock_->text());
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
TForm* closingForm = nullptr;  // the main window until its close handler has run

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

    // Termination signals close the window without asking, so its close handler releases the
    // transmitter before the program ends: nobody may be there to answer.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
      auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
      QObject::connect(notifier, &QSocketNotifier::activated, [form] {
        char buf[16];
        while (read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        form->ForceClose();
      });
      struct sigaction sa = {};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      // Every signal that would end the program unasked: none may leave the transmitter keyed.
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                      SIGPROF, SIGXCPU, SIGXFSZ}) {
        sigaction(sig, &sa, nullptr);
      }
    }
    // A rig link that drops must be an error to handle, not the end of the program.
    signal(SIGPIPE, SIG_IGN);
    // The toolkit ends the program with exit() when the display goes away; the close handler
    // still runs then, once.
    closingForm = form;
    std::atexit([] {
      if (TForm* f = closingForm) {
        closingForm = nullptr;
        if (f->OnClose) f->OnClose();
      }
    });

    form->Show();
    app.exec();
    closingForm = nullptr;
  } catch (const std::exception& e) {
    // The toolkit's standard report of an exception that escaped; the program then ends normally.
    fprintf(stderr, "quintor2: %s\n", e.what());
  }
  return 0;
}

void ProcessEvents() {
  QApplication::processEvents();
}
