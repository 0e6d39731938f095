// The About box and the help page. The page is handed to the desktop as a file, never through a
// shell or a command line, so no text of ours is ever run.
#include "ui/window_commands.h"

#include <filesystem>
#include <system_error>

#include "platform/dialogs.h"

void ShowAboutBox() {
  // Not modal: reading it must not stop a switch to transmit.
  ShowMessageBox(kAboutTitle, kAboutText, MessageIcon::None, false);
}

std::string HelpPagePath() {
  // An operator who starts the program from the desktop menu has no page in the working
  // directory; the installed copy serves then.
  std::error_code error;
  std::filesystem::path local = std::filesystem::absolute(kHelpPageName, error);
  if (!error && std::filesystem::is_regular_file(local, error)) return local.string();
  return FindInstalledDataFile(kHelpPageName);
}

void OpenHelpPage() {
  std::string page = HelpPagePath();
  if (!page.empty()) OpenLocalFile(page);
}
