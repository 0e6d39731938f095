// Timer1's step of the receive flow: one block a tick, the timer paused while it works.
#include "receiver/receive.h"

#include "core/analysis.h"
#include "core/state.h"
#include "core/window.h"

void AnalyseNextBlock() {
  if (!CaptureStarted.load(std::memory_order_relaxed)) return;
  if (CaptureWriteCount == CaptureReadCount) return;
  FlowWindow& window = CurrentWindow();
  window.SetTimerEnabled(FlowWindow::Timer::Analysis, false);
  AnalyseBlock(CaptureRing[CaptureReadCount & (kCaptureSlots - 1)], window.View());
  ++CaptureReadCount;
  window.WaterfallPainted();
  window.SetTimerEnabled(FlowWindow::Timer::Analysis, true);
}
