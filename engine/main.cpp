// Program entry: the window program, run by the toolkit's application object.
#include "platform/toolkit.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
  return RunApplication(argc, argv, []() -> TForm* {
    Form1 = new TForm1();
    return Form1;
  });
}
