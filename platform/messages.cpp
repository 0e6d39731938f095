// SPDX-License-Identifier: GPL-3.0-or-later
// Where a message or a question goes: a test's recorder, the window's box, or, when the program
// runs without a window, standard error (a question is then answered no).
#include <cstdio>

#include "platform/dialogs.h"

namespace {
std::function<void(const MessageBoxCall&)> messageSink;
void (*messagePresenter)(const MessageBoxCall&) = nullptr;
std::function<bool(const QuestionCall&)> questionSink;
bool (*questionPresenter)(const QuestionCall&) = nullptr;
}  // namespace

void SetQuestionSink(std::function<bool(const QuestionCall&)> sink) {
  questionSink = std::move(sink);
}

void SetQuestionPresenter(bool (*presenter)(const QuestionCall&)) {
  questionPresenter = presenter;
}

bool AskQuestion(const std::string& title, const std::string& text) {
  const QuestionCall call{title, text};
  if (questionSink) return questionSink(call);
  if (questionPresenter) return questionPresenter(call);
  return false;
}

void SetMessageBoxSink(std::function<void(const MessageBoxCall&)> sink) {
  messageSink = std::move(sink);
}

void SetMessagePresenter(void (*presenter)(const MessageBoxCall&)) {
  messagePresenter = presenter;
}

void ShowMessageBox(const std::string& title, const std::string& text, MessageIcon icon,
                    bool modal) {
  const MessageBoxCall call{title, text, icon, modal};
  if (messageSink) {
    messageSink(call);
  } else if (messagePresenter) {
    messagePresenter(call);
  } else {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
}
