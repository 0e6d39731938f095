// SPDX-License-Identifier: GPL-3.0-or-later
// The About box, the help page, the question before closing and the Set Up reminder. The page is
// shown in the program's own help window; nothing is handed to a shell or a command line.
#include "ui/window_commands.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/state.h"
#include "platform/dialogs.h"
#include "ui/help_window.h"

#ifndef QUINTOR_SOURCE_HELP_DIR
#define QUINTOR_SOURCE_HELP_DIR ""  // the build sets it to the source tree's docs folder
#endif

namespace {
std::string sourceHelpFolder = QUINTOR_SOURCE_HELP_DIR;

bool IsPage(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}
}  // namespace

void ShowAboutBox() {
  // Not modal: reading it must not stop a switch to transmit.
  ShowMessageBox(kAboutTitle, kAboutText, MessageIcon::None, false);
}

void SetSourceHelpFolder(std::string folder) {
  sourceHelpFolder = std::move(folder);
}

std::string SourceHelpFolder() {
  return sourceHelpFolder;
}

std::string HelpPagePath() {
  // An operator who starts the program from the desktop menu has no page in the working
  // directory; the installed copy serves then. A program built and run from its source tree
  // (scripts/run) is installed nowhere: its tree's page serves last.
  std::error_code error;
  std::filesystem::path local = std::filesystem::absolute(kHelpPageName, error);
  if (!error && IsPage(local)) return local.string();
  std::string installed = FindInstalledDataFile(kHelpPageName);
  if (!installed.empty()) return installed;
  if (!sourceHelpFolder.empty()) {
    std::filesystem::path source = std::filesystem::path(sourceHelpFolder) / kHelpPageName;
    if (IsPage(source)) return source.string();
  }
  return "";
}

void OpenHelpPage() {
  // Not modal, like About: reading the help must not stop a switch. The page is shown in the
  // program's own window, so no browser or desktop opener is needed.
  std::string page = HelpPagePath();
  if (page.empty()) {
    ShowMessageBox(kQuintoraTitle, kHelpNotFoundText, MessageIcon::Information, false);
  } else if (!ShowHelpWindow(page)) {
    ShowMessageBox(kQuintoraTitle, kHelpNotOpenedText + page, MessageIcon::Warning, false);
  }
}

bool MayCloseWindow() {
  if (!Transmitting.load(std::memory_order_acquire)) return true;
  return AskQuestion(kQuintoraTitle, kCloseWhileTransmittingText);
}

bool CallsignSet() {
  return Callsign[0] != '\0' && std::strcmp(Callsign, "NOCALL") != 0;
}

void RemindToRunSetUp() {
  // Not modal: Tx OFF must stay within reach while the operator reads it.
  ShowMessageBox(kQuintoraTitle, kSetUpReminderText, MessageIcon::Information, false);
}
