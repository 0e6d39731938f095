// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/slot_progress.h"

#include "core/state.h"
#include "transmitter/playback.h"

namespace {
// Two blocks: what the sound card still holds when the last one is handed over.
constexpr uint64_t kTailBlocks = 2;
}  // namespace

void SlotProgress::Begin(CwIdPlace id) {
  id_ = id;
  markSet_ = false;
  phase_ = Phase::Text;
  if (id == CwIdPlace::StartAndEnd) StartCwId();
}

bool SlotProgress::Follow(bool textLeft) {
  switch (phase_) {
    case Phase::Text:
      if (textLeft) break;
      if (!markSet_) {
        // The stream holds a whole character or more ahead, so the idle space that follows the
        // text is added only once this last character is nearly out: long after this step.
        markSet_ = true;
        mark_ = TxWriteCount;
      }
      // The Hell stream has reached the end of the last character, and no identification (the
      // one at the start) holds it.
      if (static_cast<int32_t>(TxReadCount - mark_) < 0 || CwIdActive) break;
      if (id_ != CwIdPlace::None) {
        StartCwId();
        phase_ = Phase::Identification;
      } else {
        phase_ = Phase::Tail;
        tailFrom_ = OutputBlocksReturned();
      }
      break;
    case Phase::Identification:
      if (CwIdActive) break;
      phase_ = Phase::Tail;
      tailFrom_ = OutputBlocksReturned();
      break;
    case Phase::Tail:
      if (OutputBlocksReturned() < tailFrom_ + kTailBlocks) break;
      phase_ = Phase::Idle;
      return true;
    case Phase::Idle:
      break;
  }
  return false;
}
