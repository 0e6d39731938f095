// SPDX-License-Identifier: GPL-3.0-or-later
// The window's event handlers: each one a call into the code that does the work.
#include "core/state.h"
#include "core/text_entry.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "receiver/receive.h"
#include "station/rig_keying.h"
#include "station/startup.h"
#include "station/status_line.h"
#include "station/switching.h"
#include "transmitter/playback.h"
#include "ui/devices.h"
#include "ui/form1.h"
#include "ui/hints.h"
#include "ui/log_qso_dialog.h"
#include "ui/logbook.h"
#include "ui/macros.h"
#include "ui/reception.h"
#include "ui/schedule.h"
#include "ui/schedule_dialog.h"
#include "ui/setup_panel.h"
#include "ui/window_commands.h"

void TForm1::FormActivate() {
  // The toolkit reports activation every time the window regains the focus; start once.
  if (started_) return;
  started_ = true;
  RunStartupSequence();
  UpdateStatusLine();
}

void TForm1::Timer1Timer() {
  AnalyseNextBlock();
}
void TForm1::Timer2Timer() {
  PollOutput();
  // After the refill: either switches to receive, which must not be followed by a refill. A lost
  // sound stream first, as it is the more urgent.
  CheckOutputStream();
  CheckTransmitTimeout();
}
void TForm1::Timer3Timer() {
  MoveReadyBuffer();
  WatchCapture();
}
void TForm1::Exit1Click() {
  Close();
}
void TForm1::About1Click() {
  ShowAboutBox();
}
void TForm1::Help1Click() {
  OpenHelpPage();
}
void TForm1::SetUp1Click() {
  OpenSetupPanel();
}
void TForm1::BitBtn1Click() {
  SaveStationConfig();
}
void TForm1::BitBtn2Click() {
  CancelSetupPanel();
}
void TForm1::Memo3KeyPress(char& key) {
  FilterCapitalKey(key);
}
void TForm1::Memo4KeyPress(char& key) {
  FilterTransmitKey(key);
  // A key the operator means (the filter lets it through) pauses a schedule between slots.
  if (ScheduledSending* s = CurrentScheduledSending(); s && key != 0) s->OperatorTyped();
}
void TForm1::Button1Click() {
  // Before the switch: the schedule hears of the operator's Tx ON or Tx OFF.
  if (ScheduledSending* s = CurrentScheduledSending()) s->TxButtonPressed();
  SwitchTransmitReceive();
  // Once a run: a station without its call may transmit, but should hear of Set Up.
  if (Transmitting.load() && !setUpReminded_ && !CallsignSet()) {
    setUpReminded_ = true;
    RemindToRunSetUp();
  }
  UpdateStatusLine();
}
void TForm1::TrackBar1Change() {
  SetWaterfallGain();
  UpdateSliderHints();
  Memo4->SetFocus();
}
void TForm1::Button8Click() {
  InsertQrzMacro();
}
void TForm1::Button7Click() {
  InsertCqMacro();
}
void TForm1::Memo6KeyPress(char& key) {
  FilterCapitalKey(key);
}
void TForm1::Button10Click() {
  InsertReplyMacro();
}
void TForm1::Memo6DblClick() {
  Memo6->Clear();
}
void TForm1::Button11Click() {
  StartCwId();
}
void TForm1::TrackBar2Change() {
  SetDisplayGain();
  UpdateSliderHints();
  Memo4->SetFocus();
}
void TForm1::RadioGroup2Click() {
  SetToneBands();
}
void TForm1::Devices1Click() {
  OpenDevicesDialog();
}
void TForm1::Timer4Timer() {
  PollRigLink();
  if (Logbook* book = CurrentLogbook()) book->Tick();
  UpdateStatusLine();
}
bool TForm1::FormCloseQuery() {
  return MayCloseWindow();
}

void TForm1::UpdateStatusLine() {
  StatusFacts facts = CurrentStatus(Memo4->Text());
  if (const ScheduledSending* s = CurrentScheduledSending()) facts.schedule = s->Status();
  SetStatusText(StatusLineText(facts));
  // The reception's clock, which is the tests' when they set one; Timer4's half second keeps
  // it within a second.
  WindowReception* reception = CurrentReception();
  SetStatusClockText(
      UtcClockText(reception ? reception->Session().Now() : std::chrono::system_clock::now()));
}

void TForm1::UpdateSliderHints() {
  TrackBar1->SetHint(WaterfallSensitivityHint(TrackBar1->Position()));
  TrackBar2->SetHint(DisplaySensitivityHint(TrackBar2->Position()));
}
void TForm1::Reception1Click() {
  OpenReceptionWindow();
}
void TForm1::Schedule1Click() {
  OpenScheduleDialog();
}
void TForm1::LogQso1Click() {
  OpenLogQsoDialog();
}
