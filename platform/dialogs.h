// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes, questions and the help opener. Tests replace them with recorders so nothing ever
// blocks. The messages themselves need no toolkit; the boxes and the opener are the window's.
#pragma once

#include <functional>
#include <string>

enum class MessageIcon { None, Warning, Error, Information };

// Titles the program's messages use.
inline constexpr const char* kCwProgramTitle = "OSTRAK CW Program";
inline constexpr const char* kQuintoraTitle = "OSTRAK Quintora Program";

// Shows a message box with an OK button and waits until it is closed. Warning and failure boxes
// are modal to the main window (modal = true), so no switch can begin while one is open. Without
// a window (no presenter set) the message goes to standard error as "title: text".
void ShowMessageBox(const std::string& title, const std::string& text, MessageIcon icon,
                    bool modal = true);

// Asks a yes-or-no question in a box modal to the main window and waits for the answer. No is the
// default button and Esc's answer, so a slip of the keyboard changes nothing. Without a window (no
// presenter set) the answer is no.
bool AskQuestion(const std::string& title, const std::string& text);

// Opens a local file in the desktop's viewer without waiting (no shell, no command line); false if
// it could not be handed over.
bool OpenLocalFile(const std::string& path);

// Full path of a file installed in the program's data folder (quintor2/ under the desktop's data
// directories, or the share folder beside the program's own bin folder); "" if there is none.
std::string FindInstalledDataFile(const std::string& name);

// Test seams: while set, these receive the calls instead of the real dialogs.
struct MessageBoxCall {
  std::string title, text;
  MessageIcon icon;
  bool modal;
  bool operator==(const MessageBoxCall&) const = default;
};
void SetMessageBoxSink(std::function<void(const MessageBoxCall&)> sink);  // empty: real boxes
struct QuestionCall {
  std::string title, text;
  bool operator==(const QuestionCall&) const = default;
};
// The sink answers in the operator's place; empty: real boxes.
void SetQuestionSink(std::function<bool(const QuestionCall&)> sink);
// How messages and questions reach the operator when no test sink is set: the window sets its
// boxes.
void SetMessagePresenter(void (*presenter)(const MessageBoxCall&));
void SetQuestionPresenter(bool (*presenter)(const QuestionCall&));
// The toolkit's message and question boxes, which the window sets as presenters.
void ShowQtMessageBox(const MessageBoxCall& call);
bool AskQtQuestion(const QuestionCall& call);
void SetFileOpenerSink(std::function<bool(const std::string& path)> sink);
