// SPDX-License-Identifier: GPL-3.0-or-later
// The window toolkit as the engine sees it: the few control operations the program uses, with no
// Qt types in sight. platform/qt/ implements them over Qt 6 Widgets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels.h"

class QWidget;
class QTimer;
class QAction;
class QMenu;
class QMenuBar;
class QMainWindow;
class QLabel;

// Base of every visible control. Geometry is in the parent's client coordinates, pixels.
class TControl {
 public:
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  void SetEnabled(bool enabled);
  bool Enabled() const;
  void SetVisible(bool visible);
  bool Visible() const;  // the control's own visibility flag, whether or not the window is shown
  void SetFocus();
  bool Focused() const;
  // Shown and enabled, together with every parent up to the window (the window itself may be
  // hidden): the control could take the focus.
  bool CanFocus() const;
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  // The tooltip the pointer shows over the control; "" for none.
  void SetHint(std::string_view hint);
  std::string Hint() const;
  QWidget* Widget() const { return widget_; }

 protected:
  explicit TControl(QWidget* widget);
  QWidget* widget_;
};

// Text is single-byte (Latin-1); a line break is one '\n'.
class TMemo : public TControl {
 public:
  TMemo(QWidget* parent, int left, int top, int width, int height);
  ~TMemo() override;
  std::string Text() const;
  void SetText(std::string_view text);
  void Clear();
  int GetTextLen() const;
  int SelStart() const;       // caret position
  void SetSelStart(int pos);  // moves the caret, dropping the selection
  int SelLength() const;
  void SetSelLength(int length);  // selects from the caret
  std::string SelText() const;
  void SelectAll();
  void InsertAtCaret(std::string_view text);  // replaces the selection; caret ends after the text
  void CopyToClipboard();
  void PasteFromClipboard();
  void SetFont(int pixelSize, uint32_t colour);  // colour 0x00RRGGBB
  // Read-only for the operator: no typing, pasting or dropping, while selecting and copying
  // still work; the program's own calls still change the text.
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const;
  // Adds text at the end whatever the caret: a caret at the end without a selection stays at the
  // end and in view; anywhere else the caret and selection stay on the text they were on.
  void Append(std::string_view text);
  // Removes and returns the first count characters; the caret and selection stay on their text.
  std::string TakeFront(int count);
  // Shows the first line, wherever the caret is.
  void ScrollToStart();

  // Called for every character typed or composed before the memo takes it, whatever modifier
  // held (Alt+letter included); set key to 0 to swallow it. Enter arrives as 13, Ctrl+Enter as 10.
  std::function<void(char& key)> OnKeyPress;
  // Called with text the operator pastes (Ctrl+V, context menu, drop) before it is inserted.
  std::function<void(std::string& text)> OnPaste;
  std::function<void()> OnDblClick;
  // Called after every change of the text, by the operator or the program.
  std::function<void()> OnChange;

 private:
  // The editor's way back to the memo, cleared when the memo goes before its editor.
  std::shared_ptr<TMemo*> self_;
};

class TButton : public TControl {
 public:
  TButton(QWidget* parent, int left, int top, int width, int height, std::string_view caption);
  std::string Caption() const;
  void SetCaption(std::string_view caption);
  void Click();  // as if the operator clicked it (does nothing while disabled)
  std::function<void()> OnClick;
};

// A button with a glyph; Ok kind shows a check mark, Cancel kind a cross.
class TBitBtn : public TButton {
 public:
  enum class Kind { Ok, Cancel };
  TBitBtn(QWidget* parent, int left, int top, int width, int height, std::string_view caption,
          Kind kind);
  Kind ButtonKind() const { return kind_; }

 private:
  Kind kind_;
};

class TLabel : public TControl {
 public:
  TLabel(QWidget* parent, int left, int top, std::string_view caption);
  std::string Caption() const;
  void SetColours(uint32_t background, uint32_t text);
};

class TPanel : public TControl {
 public:
  TPanel(QWidget* parent, int left, int top, int width, int height);
  QWidget* Client() const { return widget_; }  // parent for the panel's own controls
};

class TRadioGroup : public TControl {
 public:
  TRadioGroup(QWidget* parent, int left, int top, int width, int height, std::string_view caption,
              const std::vector<std::string>& items, int itemIndex);
  std::string Caption() const;
  std::vector<std::string> Items() const;
  int ItemIndex() const;         // -1 when nothing is selected
  void SetItemIndex(int index);  // -1 clears the selection; does not raise OnClick
  void ClickItem(int index);     // as if the operator clicked item index
  std::function<void()> OnClick;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class TTrackBar : public TControl {
 public:
  TTrackBar(QWidget* parent, int left, int top, int width, int height, int min, int max,
            int position);
  int Min() const;
  int Max() const;
  int Position() const;
  void SetPosition(int position);  // raises OnChange when the position changes
  int TickInterval() const;
  void SetTickInterval(int interval);  // a tick mark every interval steps
  std::function<void()> OnChange;
};

class TImage : public TControl {
 public:
  TImage(QWidget* parent, int left, int top, int width, int height);
  ~TImage() override;
  PixelSurface& Canvas() { return *surface_; }
  const PixelSurface& Canvas() const { return *surface_; }
  void Invalidate();  // repaint when the event loop next runs
  void Repaint();     // repaint now, synchronously
  void SetCrossCursor();

 private:
  std::unique_ptr<PixelSurface> surface_;
};

// A timer whose ticks arrive on the user-interface thread. Disabling and enabling restarts the
// period, so a handler that pauses its own timer while it works gets its next tick one period
// after it ends.
// Periods below kTimerFloorMs are stretched to it: the handlers only need a period well below one
// audio block (256 ms), and every wake-up of the event loop costs CPU: at 10 ms the two receive
// timers alone took a percent of a core.
inline constexpr int kTimerFloorMs = 40;
class TTimer {
 public:
  TTimer(int intervalMs, bool enabled);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  int Interval() const;
  void SetInterval(int ms);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  std::function<void()> OnTimer;

 private:
  QTimer* timer_;
};

class TMenuItem {
 public:
  // caption with '&' before the Alt mnemonic letter
  explicit TMenuItem(QAction* action);
  std::string Caption() const;
  bool Enabled() const;
  void SetEnabled(bool enabled);
  void Click();  // as if chosen from the menu (does nothing while disabled)
  QAction* Action() const { return action_; }
  std::function<void()> OnClick;

 private:
  QAction* action_;
};

// The menu bar of the main window.
class TMainMenu {
 public:
  explicit TMainMenu(QMenuBar* bar) : bar_(bar) {}
  std::vector<std::string> Captions() const;  // the bar's items left to right, '&' kept
  QMenuBar* Bar() const { return bar_; }

 private:
  QMenuBar* bar_;
};

// The main window: a sizeable frame whose client area scrolls when smaller than its controls.
// Resizing moves and stretches nothing. Window managers draw frames and title bars of their own
// sizes, so the designed outer size (547 x 354 with the classic 4-pixel border and one-line title)
// cannot be kept everywhere without cutting into the controls. What is kept is the client area:
// the window opens with its inside (menu bar, client and status line) exactly large enough for
// every control, with its frame's top left corner at (left, top); the frame adds what it adds.
// (Wayland lets no program place its window; there only the size holds.)
class TForm {
 public:
  TForm(std::string_view caption, int left, int top, int outerWidth, int outerHeight,
        int clientWidth, int clientHeight);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  QWidget* Client() const { return client_; }  // parent of the controls
  TMainMenu* MainMenu() const { return mainMenu_.get(); }
  QMainWindow* Window() const { return window_; }
  std::string Caption() const;
  // Menu building: a drop-down with its commands, or a command on the bar itself.
  TMenuItem* AddMenu(std::string_view caption);
  TMenuItem* AddMenuCommand(TMenuItem* menu, std::string_view caption);
  TMenuItem* AddBarCommand(std::string_view caption);
  int DesignOuterWidth() const { return outerWidth_; }
  int DesignOuterHeight() const { return outerHeight_; }
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  void SetIcon(const PixelSurface& image);  // the window's icon, also used for its boxes
  void Show();
  // Closes the window as the operator does: OnCloseQuery may keep it open.
  void Close();
  // Closes the window without asking (the termination signals).
  void ForceClose();
  // The status line under the client area: one line of text that moves no control.
  void SetStatusText(std::string_view text);
  std::string StatusText() const;
  // A short text at the status line's right end (the UTC clock), apart from the line's words.
  void SetStatusClockText(std::string_view text);
  std::string StatusClockText() const;
  // The keyboard's tab order, first to last, wrapping round. A control that does not take the
  // focus itself (a radio group) stands for its own focusable parts.
  void SetTabOrder(const std::vector<TControl*>& controls);
  void SetActiveControl(TControl* control);  // focus, remembered if the window is not yet shown
  TControl* ActiveControl() const;
  // Raised each time the window becomes active; the form decides what runs once.
  std::function<void()> OnActivate;
  // Asked before the window closes, except by ForceClose; false keeps it open.
  std::function<bool()> OnCloseQuery;
  // Raised when the window closes, by any path, before it is gone.
  std::function<void()> OnClose;

 private:
  QMainWindow* window_;
  QWidget* client_;
  int left_, top_, outerWidth_, outerHeight_, clientWidth_, clientHeight_;
  TControl* activeControl_ = nullptr;
  QLabel* status_;
  QLabel* statusClock_;
  std::unique_ptr<TMainMenu> mainMenu_;
  std::vector<std::unique_ptr<TMenuItem>> menuItems_;
};

// Runs the application: creates the toolkit's application object, makes and shows the main window,
// runs the message loop until it closes, and returns the exit code. SIGINT, SIGTERM and SIGHUP
// close the main window without asking (ForceClose), so its OnClose still runs.
int RunApplication(int argc, char** argv, const std::function<TForm*()>& makeMainWindow);
// Runs pending events (tests drive the window this way).
void ProcessEvents();
