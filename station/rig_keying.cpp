// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the rig's worker: the messages, and the one link the program has.
#include "station/rig_keying.h"

#include <algorithm>
#include <string>

#include "core/window.h"
#include "platform/dialogs.h"
#include "platform/rig.h"

namespace {

std::string Name;  // the open rig's, for messages

// A box about the rig is open: its loop runs the window's timers, and whatever else the same
// failure brings (the loss behind a refused switch) is not stacked on it.
bool BoxOpen = false;
// The operator has been told of this loss; until the rig answers again, a switch it cannot take
// is said by the status line alone.
bool LossTold = false;

void RigBox(const std::string& text) {
  if (BoxOpen) return;
  BoxOpen = true;
  // The box waits for the operator: the status line says meanwhile what holds now (receiving,
  // after a Tx OFF whose unkey the rig did not take), not what held before the switch.
  if (HasCurrentWindow()) CurrentWindow().RefreshStatusLine();
  ShowMessageBox(kQuintoraTitle, text, MessageIcon::Warning);
  BoxOpen = false;
}

void SwitchFailed() {
  if (LossTold && RigLinkLost()) return;
  RigBox("Cannot switch PTT on " + Name);
}

void OpenFailed(const std::string& error) {
  RigBox("Cannot open rig " + Name + ": " + error);
}

}  // namespace

AsyncRig& RigLink() {
  // Never destroyed: at the end of the program its worker may still wait on a silent rig.
  static AsyncRig* link = [] {
    auto* l = new AsyncRig;
    AsyncRig::Timing t = l->GetTiming();
    t.wait = kRigWait;
    l->SetTiming(t);
    return l;
  }();
  return *link;
}

void SetRigWait(std::chrono::milliseconds wait) {
  AsyncRig::Timing t = RigLink().GetTiming();
  t.wait = wait;
  RigLink().SetTiming(t);
}

void OpenRigLink(int model, const std::string& port, int speed, const std::string& name) {
  // The worker closes whatever was open before it opens this one.
  Name = name;
  LossTold = false;
  std::string error;
  const AsyncRig::Result opened = RigLink().Open(CurrentRig(), model, port, speed, error);
  if (opened == AsyncRig::Result::Failed) {
    OpenFailed(error);
    return;
  }
  // Whatever keyed the rig before us (a crash, another program) is let go: we start receiving.
  // A rig that will not take the command is better known now than at the first Tx ON. Still
  // opening, the unkey follows the open on the worker.
  SwitchRigLink(false);
}

void SwitchRigLink(bool on) {
  if (RigLink().SetPtt(on) == AsyncRig::Result::Failed) SwitchFailed();
}

void CloseRigLink() {
  AsyncRig& link = RigLink();
  if (link.State() == AsyncRig::Link::Closed) return;
  link.Close(link.GetTiming().wait);
}

void FinishRigLink() {
  AsyncRig& link = RigLink();
  if (link.State() == AsyncRig::Link::Closed) return;
  link.Close(std::max(kRigExitWait, link.GetTiming().wait));
}

bool RigLinkOpen() {
  const AsyncRig::Link state = RigLink().State();
  return state == AsyncRig::Link::Open || state == AsyncRig::Link::Opening;
}

bool RigLinkLost() {
  return RigLink().State() == AsyncRig::Link::Lost;
}

void PollRigLink() {
  // A box shown from here runs the window's loop, and with it this timer again.
  static bool busy = false;
  if (busy) return;
  busy = true;
  for (const AsyncRig::Event& e : RigLink().Poll()) {
    switch (e.kind) {
      case AsyncRig::Event::Kind::OpenFailed:
        OpenFailed(e.error);
        break;
      case AsyncRig::Event::Kind::PttFailed:
        SwitchFailed();
        break;
      case AsyncRig::Event::Kind::Lost:
        // Said once per loss, and not over a box already open about this rig.
        LossTold = true;
        RigBox("Lost the link to rig " + Name + "; reconnecting. Devices, OK tries at once.");
        break;
      case AsyncRig::Event::Kind::Reconnected:
        LossTold = false;
        break;  // the status line says it
    }
  }
  busy = false;
}
