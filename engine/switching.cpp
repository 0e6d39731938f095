// Tx ON and Tx OFF. Every step runs on the user-interface thread; the order of the steps is what
// keeps a keyed transmitter from ever carrying anything but our own playback.
#include "engine/switching.h"

#include "engine/ptt.h"
#include "engine/state.h"
#include "receiver/capture.h"
#include "receiver/ready_queue.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

namespace {
// A switch waiting on one of its message boxes is still under way; no other may begin meanwhile.
bool Switching = false;
}  // namespace

void SwitchTransmitReceive() {
  if (Switching) return;
  Switching = true;
  if (Form1->Button1->Caption() == "Tx ON") {
    Form1->Button1->SetCaption("Tx OFF");
    StartTransmit();
  } else {
    Form1->Button1->SetCaption("Tx ON");
    StopTransmit();
  }
  Switching = false;
}

void StartTransmit() {
  Transmitting.store(1, std::memory_order_release);
  Form1->SetActiveControl(Form1->Memo4.get());
  Form1->Timer2->SetEnabled(true);
  Form1->Timer1->SetEnabled(false);
  Form1->Timer3->SetEnabled(false);
  Form1->Button11->SetEnabled(true);
  Form1->SetUp1->SetEnabled(false);
  CloseAudioInput();
  TxReadCount = 0;
  TxWriteCount = 0;
  // No device is open here, so nothing can set a flag behind our back: the refill starts in step
  // with this transmission's buffer 0, whatever the last transmission left.
  ResetOutputFlags();
  OpenAudioOutput(SampleRate);
  if (PttOpen) KeyPtt();
}

void StopTransmit() {
  // Cleared first, so the buffers that stopping hands back mark nothing for refill.
  Transmitting.store(0, std::memory_order_release);
  Form1->SetActiveControl(Form1->Memo4.get());
  CloseAudioOutput();
  // An identification cut short is over: the next transmission starts with Hell.
  CwIdActive = 0;
  Form1->Timer2->SetEnabled(false);
  Form1->Button11->SetEnabled(false);
  Form1->SetUp1->SetEnabled(true);
  Form1->Timer1->SetEnabled(true);
  Form1->Timer3->SetEnabled(true);
  // The numbers of the buffers capture returned when it closed at Tx ON.
  ClearReadyQueue();
  OpenAudioInput(SampleRate);
  if (PttOpen) UnkeyPtt();
}
