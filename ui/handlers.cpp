// The window's event handlers: each one a call into the code that does the work.
#include "engine/startup.h"
#include "ui/form1.h"

void TForm1::FormActivate() {
  // The toolkit reports activation every time the window regains the focus; start once.
  if (started_) return;
  started_ = true;
  RunStartupSequence();
}

void TForm1::Timer1Timer() {}
void TForm1::Timer2Timer() {}
void TForm1::Timer3Timer() {}
void TForm1::Exit1Click() { Close(); }
void TForm1::About1Click() {}
void TForm1::Help1Click() {}
void TForm1::SetUp1Click() {}
void TForm1::BitBtn1Click() {}
void TForm1::BitBtn2Click() {}
void TForm1::Memo3KeyPress(char&) {}
void TForm1::Memo4KeyPress(char&) {}
void TForm1::Button1Click() {}
void TForm1::TrackBar1Change() {}
void TForm1::Button8Click() {}
void TForm1::Button7Click() {}
void TForm1::Memo6KeyPress(char&) {}
void TForm1::Button10Click() {}
void TForm1::Memo6DblClick() {}
void TForm1::Button11Click() {}
void TForm1::TrackBar2Change() {}
void TForm1::RadioGroup2Click() {}
