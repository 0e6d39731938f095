// Program entry: the window with no arguments, the offline commands (encode, decode) with some.
#include "cli/offline.h"
#include "platform/toolkit.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
  if (IsOfflineCommand(argc, argv)) return RunOfflineCommand(argc, argv);
  return RunApplication(argc, argv, []() -> TForm* {
    Form1 = new TForm1();
    return Form1;
  });
}
