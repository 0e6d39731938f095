// SPDX-License-Identifier: GPL-3.0-or-later
// The window program, started by `quintor2` without a command: the main window and its message
// loop.
#include "platform/toolkit.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
  return RunApplication(argc, argv, []() -> TForm* {
    Form1 = new TForm1();
    return Form1;
  });
}
