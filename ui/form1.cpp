// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the main window: every control at its fixed place, the menu, the timers, the tab order,
// the tooltips and the status line, and the wiring of each event to its handler.
#include "ui/form1.h"

#include <QWidget>

#include "core/text_entry.h"
#include "platform/dialog_keys.h"
#include "station/startup.h"
#include "ui/hints.h"
#include "ui/logbook.h"
#include "ui/program_icon.h"
#include "ui/reception.h"
#include "ui/schedule.h"

TForm1* Form1 = nullptr;

namespace {
// Client area covered by the controls; the outer window is 547 x 354 with frame, title and menu.
constexpr int kClientWidth = 539;
constexpr int kClientHeight = 308;
// The active title-bar colour of the classic desktop, behind "SETUP OPTIONS".
constexpr uint32_t kActiveCaption = Rgb(10, 36, 106);
}  // namespace

TForm1::TForm1() : TForm("OSTRAK QUINTOR 2 V1.0", 53, 113, 547, 354, kClientWidth, kClientHeight) {
  QWidget* c = Client();
  SetIcon(DrawProgramIcon());

  Timer1 = std::make_unique<TTimer>(2, true);
  Image1 = std::make_unique<TImage>(c, 0, 16, 512, 20);
  Image1->SetCrossCursor();

  MainMenu1 = MainMenu();
  File1 = AddMenu("&File");
  Exit1 = AddMenuCommand(File1, "E&xit");
  SetUp1 = AddBarCommand("&Set Up");
  Devices1 = AddBarCommand("&Devices");
  Schedule1 = AddBarCommand("S&chedule");
  Reception1 = AddBarCommand("&Reception");
  LogQso1 = AddBarCommand("&Log QSO");
  Help1 = AddBarCommand("&Help");
  About1 = AddBarCommand("&About");

  Label9 = std::make_unique<TLabel>(c, 424, 40, "Waterfall Sens.");
  Label10 = std::make_unique<TLabel>(c, 424, 252, "Other Station");
  Label4 = std::make_unique<TLabel>(c, 0, 240, "Transmit Buffer");
  Label6 = std::make_unique<TLabel>(c, 480, 0, "1300Hz");
  Image3 = std::make_unique<TImage>(c, 2, 128, 512, 24);
  Label11 = std::make_unique<TLabel>(c, 312, 40, "Main Display Sens.");
  Image2 = std::make_unique<TImage>(c, 2, 99, 512, 24);
  Label3 = std::make_unique<TLabel>(c, 0, 0, "300Hz");
  Label5 = std::make_unique<TLabel>(c, 88, 0, "500Hz");
  Label7 = std::make_unique<TLabel>(c, 344, 0, "1000Hz");
  Label8 = std::make_unique<TLabel>(c, 0, 184, "Sent Data");

  Memo4 = std::make_unique<TMemo>(c, 0, 256, 265, 49);
  Button1 = std::make_unique<TButton>(c, 264, 280, 57, 25, "Tx ON");

  Panel1 = std::make_unique<TPanel>(c, 88, 0, 137, 177);
  QWidget* p = Panel1->Client();
  Label1 = std::make_unique<TLabel>(p, -80, -8, "SETUP OPTIONS");
  Label1->SetColours(kActiveCaption, kWhite);
  Label2 = std::make_unique<TLabel>(p, 8, 8, "Enter Callsign");
  BitBtn1 = std::make_unique<TBitBtn>(p, 8, 144, 49, 25, "OK", TBitBtn::Kind::Ok);
  BitBtn2 = std::make_unique<TBitBtn>(p, 64, 144, 65, 25, "Cancel", TBitBtn::Kind::Cancel);
  Memo3 = std::make_unique<TMemo>(p, 24, 24, 81, 17);
  RadioGroup1 = std::make_unique<TRadioGroup>(
      p, 24, 48, 73, 89, "PTT Function",
      std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "NONE"}, 4);
  Panel1->SetEnabled(false);
  Panel1->SetVisible(false);

  TrackBar1 = std::make_unique<TTrackBar>(c, 424, 64, 57, 25, 1, 5, 3);
  Button7 = std::make_unique<TButton>(c, 320, 256, 49, 25, "CQ");
  Button8 = std::make_unique<TButton>(c, 368, 256, 49, 25, "QRZ");
  Memo6 = std::make_unique<TMemo>(c, 424, 268, 97, 17);
  Button10 = std::make_unique<TButton>(c, 368, 280, 49, 25, "Macro1");
  Button11 = std::make_unique<TButton>(c, 320, 280, 49, 25, "CW ID");
  TrackBar2 = std::make_unique<TTrackBar>(c, 320, 64, 57, 25, 0, 1000, 300);
  // A tick at every step would draw 1001 of them as one grey bar.
  TrackBar2->SetTickInterval(100);
  Memo1 = std::make_unique<TMemo>(c, 0, 200, 265, 41);
  Memo1->SetFont(11, kRed);
  // Sent Data shows what went on the air; only the transmitter writes into it.
  Memo1->SetReadOnly(true);
  RadioGroup2 = std::make_unique<TRadioGroup>(
      c, 408, 160, 73, 65, "BandWidth", std::vector<std::string>{"10 Hz", "25 Hz", "50Hz"}, 1);

  Timer2 = std::make_unique<TTimer>(10, false);
  Timer3 = std::make_unique<TTimer>(2, true);
  Timer4 = std::make_unique<TTimer>(500, true);

  Button1->SetHint(kTxHint);
  Button7->SetHint(kCqHint);
  Button8->SetHint(kQrzHint);
  Button10->SetHint(kReplyHint);
  Button11->SetHint(kCwIdHint);
  BitBtn1->SetHint(kSetupOkHint);
  BitBtn2->SetHint(kSetupCancelHint);
  Memo6->SetHint(kOtherStationHint);
  UpdateSliderHints();

  // Images and labels lie below the controls that are windows of their own.
  for (TControl* lowered : std::initializer_list<TControl*>{
           Image1.get(), Image2.get(), Image3.get(), Label3.get(), Label4.get(), Label5.get(),
           Label6.get(), Label7.get(), Label8.get(), Label9.get(), Label10.get(), Label11.get()}) {
    lowered->Widget()->lower();
  }

  // Keyboard tab order. The panel's controls come first, as the operator fills them in: call
  // sign, port, OK, Cancel; while the panel is shown Tab goes round these alone.
  SetTabOrder({Memo3.get(), RadioGroup1.get(), BitBtn1.get(), BitBtn2.get(), Memo4.get(),
               Button1.get(), TrackBar1.get(), Button7.get(), Button8.get(), Memo6.get(),
               Button10.get(), Button11.get(), TrackBar2.get(), Memo1.get(), RadioGroup2.get()});

  // Events.
  OnActivate = [this] { FormActivate(); };
  Timer1->OnTimer = [this] { Timer1Timer(); };
  Timer2->OnTimer = [this] { Timer2Timer(); };
  Timer3->OnTimer = [this] { Timer3Timer(); };
  Timer4->OnTimer = [this] { Timer4Timer(); };
  Exit1->OnClick = [this] { Exit1Click(); };
  About1->OnClick = [this] { About1Click(); };
  Help1->OnClick = [this] { Help1Click(); };
  SetUp1->OnClick = [this] { SetUp1Click(); };
  Devices1->OnClick = [this] { Devices1Click(); };
  Reception1->OnClick = [this] { Reception1Click(); };
  Schedule1->OnClick = [this] { Schedule1Click(); };
  LogQso1->OnClick = [this] { LogQso1Click(); };
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  BitBtn2->OnClick = [this] { BitBtn2Click(); };
  Memo3->OnKeyPress = [this](char& key) { Memo3KeyPress(key); };
  Memo4->OnKeyPress = [this](char& key) { Memo4KeyPress(key); };
  Button1->OnClick = [this] { Button1Click(); };
  TrackBar1->OnChange = [this] { TrackBar1Change(); };
  Button8->OnClick = [this] { Button8Click(); };
  Button7->OnClick = [this] { Button7Click(); };
  Memo6->OnKeyPress = [this](char& key) { Memo6KeyPress(key); };
  Button10->OnClick = [this] { Button10Click(); };
  Memo6->OnDblClick = [this] { Memo6DblClick(); };
  Button11->OnClick = [this] { Button11Click(); };
  TrackBar2->OnChange = [this] { TrackBar2Change(); };
  RadioGroup2->OnClick = [this] { RadioGroup2Click(); };
  // Pasted text reaches the air only in capitals, like typed text; the own call also goes into
  // the one-line station file. (The other station's call is made capitals by Macro1.)
  Memo4->OnPaste = [](std::string& text) {
    CapitalisePastedText(text);
    if (ScheduledSending* s = CurrentScheduledSending(); s && !text.empty()) s->OperatorTyped();
  };
  Memo3->OnPaste = [](std::string& text) { CapitaliseCallsignText(text); };
  // The time left follows the buffer as the operator types and as characters go.
  Memo4->OnChange = [this] { UpdateStatusLine(); };

  // While the setup panel is shown it has the keyboard: Tab goes round it, Enter means OK and
  // Esc means Cancel.
  InstallDialogKeys(*this, Panel1.get(), BitBtn1.get(), BitBtn2.get());
  OnCloseQuery = [this] { return FormCloseQuery(); };
  OnClose = [] { ShutdownEngine(); };
  UpdateStatusLine();
  SetActiveControl(Memo4.get());
  SetCurrentWindow(this);
  // The deep receiver, history and archive beside the analysis; after OnClose, which it extends.
  AttachReception(*this);
  AttachScheduledSending(*this);
  // After the reception, whose lines it reads.
  AttachLogbook(*this);
}

TForm1::~TForm1() {
  // Stop the timers first: no handler may run on a half-destroyed window.
  Timer1.reset();
  Timer2.reset();
  Timer3.reset();
  Timer4.reset();
  DetachLogbook(*this);
  DetachScheduledSending();
  DetachReception(*this);
  if (Form1 == this) Form1 = nullptr;
  if (HasCurrentWindow() && &CurrentWindow() == this) SetCurrentWindow(nullptr);
}
