// SPDX-License-Identifier: GPL-3.0-or-later
// Timer1's step of the receive flow: one block a tick, the timer paused while it works.
#include "receiver/receive.h"

#include "core/analysis.h"
#include "core/state.h"
#include "core/window.h"
#include "receiver/receive_tap.h"

void AnalyseNextBlock() {
  if (!CaptureStarted.load(std::memory_order_relaxed)) return;
  if (CaptureWriteCount == CaptureReadCount) return;
  FlowWindow& window = CurrentWindow();
  window.SetTimerEnabled(FlowWindow::Timer::Analysis, false);
  const int16_t* block = CaptureRing[CaptureReadCount & (kCaptureSlots - 1)];
  ReceiveView view = window.View();
  ReceiveTap* tap = CurrentReceiveTap();
  if (tap) {
    // The window's own line handling first, then the tap sees the finished line.
    PixelSurface& previous = view.PreviousLine;
    view.LineDone = [done = std::move(view.LineDone), tap, &previous] {
      if (done) done();
      tap->LineCompleted(previous);
    };
  }
  AnalyseBlock(block, view);
  ++CaptureReadCount;
  if (tap) tap->BlockAnalysed(block, kBlockLength);
  window.WaterfallPainted();
  window.SetTimerEnabled(FlowWindow::Timer::Analysis, true);
}
