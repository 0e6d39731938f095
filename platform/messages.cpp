// Where a message goes: a test's recorder, the window's box, or standard error when the program
// runs without a window.
#include <cstdio>

#include "platform/dialogs.h"

namespace {
std::function<void(const MessageBoxCall&)> messageSink;
void (*messagePresenter)(const MessageBoxCall&) = nullptr;
}  // namespace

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
