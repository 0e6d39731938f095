// SPDX-License-Identifier: GPL-3.0-or-later
// The receive flow: each captured block, once capture runs, through the analysis onto the
// window's waterfall and Hell lines.
#pragma once

// Timer1's work: the next unread CaptureRing block onto the window's images, once capture has
// started; nothing when the ring is empty. One block per call.
void AnalyseNextBlock();
