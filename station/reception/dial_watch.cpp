// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/reception/dial_watch.h"

#include <chrono>
#include <utility>

#include "station/reception/dial.h"

DialWatch::DialWatch(DialSettings settings, AsyncRig* shared, MakeRig makeRig, Now now)
    : settings_(std::move(settings)),
      shared_(shared),
      makeRig_(std::move(makeRig)),
      now_(std::move(now)) {}

DialWatch::~DialWatch() {
  if (shared_) shared_->WatchFrequency(false);
  // Our own rig's worker may still be held by a rig that does not answer; the worker keeps the
  // rig it uses, so it is left to the process's end rather than waited on here.
  if (own_) {
    own_->Close(std::chrono::milliseconds(200));
    if (!own_->WaitIdle(std::chrono::milliseconds(200))) {
      (void)rig_.release();
      (void)own_.release();
    }
  }
}

void DialWatch::Start() {
  if (!settings_.fromRig) return;
  if (shared_) {
    shared_->WatchFrequency(true);
    return;
  }
  if (!makeRig_) return;
  rig_ = makeRig_();
  if (!rig_) return;
  own_ = std::make_unique<AsyncRig>();
  std::string error;
  // The answer, or its failure, comes back through Poll: the loop never waits on the rig.
  AsyncRig::Timing timing = own_->GetTiming();
  timing.wait = std::chrono::milliseconds(0);
  own_->SetTiming(timing);
  own_->WatchFrequency(true);
  own_->Open(*rig_, settings_.rigModel, settings_.rigPort, settings_.rigSpeed, error);
  nextOpen_ = now_() + kReopenEvery;
}

std::vector<std::string> DialWatch::Poll() {
  std::vector<std::string> said;
  if (!settings_.fromRig) return said;
  AsyncRig* rig = shared_ ? shared_ : own_.get();
  if (!rig) return said;
  if (own_) {
    for (const AsyncRig::Event& e : own_->Poll()) {
      if (e.kind == AsyncRig::Event::Kind::OpenFailed && !toldLost_) {
        said.push_back("dial: cannot open the rig on " + settings_.rigPort + ": " + e.error +
                       "; frequency unknown");
        toldLost_ = true;
      }
    }
    // A lost link is reopened by the worker; an open that failed is tried again here.
    if (own_->State() == AsyncRig::Link::Closed && now_() >= nextOpen_) {
      std::string error;
      own_->Open(*rig_, settings_.rigModel, settings_.rigPort, settings_.rigSpeed, error);
      nextOpen_ = now_() + kReopenEvery;
    }
  }
  const bool known = rig->Frequency().has_value();
  if (known && !known_ && toldLost_) {
    said.push_back("dial: the rig answers again, " + FrequencyText(rig->Frequency()));
    toldLost_ = false;
  } else if (!known && known_ && !toldLost_) {
    said.push_back("dial: the rig does not answer; frequency unknown");
    toldLost_ = true;
  }
  known_ = known;
  return said;
}

Dial DialWatch::Current() const {
  Dial d;
  d.lsb = settings_.lsb;
  if (settings_.fromRig) {
    d.configured = true;
    const AsyncRig* rig = shared_ ? shared_ : own_.get();
    if (rig) d.hz = rig->Frequency();
  } else if (settings_.manualHz > 0) {
    d.configured = true;
    d.hz = settings_.manualHz;
  }
  return d;
}
