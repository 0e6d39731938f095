// Message boxes and the help opener. Tests replace both with recorders so nothing ever blocks.
#pragma once

#include <functional>
#include <string>

enum class MessageIcon { None, Warning, Error, Information };

// Titles the program's messages use.
inline constexpr const char* kCwProgramTitle = "OSTRAK CW Program";
inline constexpr const char* kQuintoraTitle = "OSTRAK Quintora Program";

// Shows a message box with an OK button and waits until it is closed. Warning and failure boxes
// are modal to the main window (modal = true), so no switch can begin while one is open.
void ShowMessageBox(const std::string& title, const std::string& text, MessageIcon icon,
                    bool modal = true);

// Opens a local file in the desktop's viewer without waiting; false if it could not be handed over.
bool OpenLocalFile(const std::string& path);

// Test seams: while set, these receive the calls instead of the real dialogs.
struct MessageBoxCall {
  std::string title, text;
  MessageIcon icon;
  bool modal;
};
void SetMessageBoxSink(std::function<void(const MessageBoxCall&)> sink);  // empty: real boxes
void SetFileOpenerSink(std::function<bool(const std::string& path)> sink);
