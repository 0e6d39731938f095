// SPDX-License-Identifier: GPL-3.0-or-later
// The window's tests that receive: the clock made before the window (whose end still reads it), and
// audio played through the scripted card and the window's own timers, the clock a block on each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/state.h"
#include "tests/station/reception_test_support.h"
#include "tests/support/harness.h"
#include "ui/form1.h"

struct ClockFirst {
  TestUtcClock clock;
};

inline void PlayThroughWindow(TestUtcClock& clock, ScriptedAudioInput& input,
                              const std::vector<int16_t>& audio) {
  for (size_t at = 0; at + kBlockLength <= audio.size(); at += kBlockLength) {
    clock.Advance(0.256);
    ASSERT_TRUE(input.DeliverBlock(&audio[at]));
    Form1->Timer3Timer();
    Form1->Timer1Timer();
  }
}
