// SPDX-License-Identifier: GPL-3.0-or-later
// How far a scheduled slot has gone on the air: its text through the Hell stream, then the Morse
// identification, then the last blocks out of the sound card; the same for the window's schedule
// and the headless beacon, so both end a slot at the same moment a person would press Tx OFF.
#pragma once

#include <cstdint>

#include "station/reception/schedule.h"

class SlotProgress {
 public:
  // Tx ON has taken for a slot: the text is in the transmit buffer; an identification at the
  // start begins now.
  void Begin(CwIdPlace id);
  // Called with every step of the caller while the slot is on: textLeft says whether the
  // transmit buffer still holds some of it. True once the whole slot is out: time for Tx OFF.
  bool Follow(bool textLeft);
  // The slot ended otherwise (Tx OFF, a time-out, a lost stream).
  void Cancel() { phase_ = Phase::Idle; }
  bool Active() const { return phase_ != Phase::Idle; }

 private:
  enum class Phase { Idle, Text, Identification, Tail };
  Phase phase_ = Phase::Idle;
  CwIdPlace id_ = CwIdPlace::End;
  bool markSet_ = false;
  uint32_t mark_ = 0;      // TxWriteCount after the slot's last character
  uint64_t tailFrom_ = 0;  // blocks returned when the last sound was handed over
};
