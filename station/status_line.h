// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the status line under the window: time on the air, time the queued text takes and
// the time-out while transmitting; in receive, whether sound comes in and the text typed ahead.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A schedule under way, as the status line tells it between slots.
struct ScheduleStatus {
  bool paused = false;
  std::chrono::system_clock::time_point nextStart{};  // UTC
  std::chrono::milliseconds startsIn{0};
  int number = 1;  // the next slot's, from 1
  int count = 0;   // slots in all; 0: until stopped
};

struct StatusFacts {
  bool transmitting = false;
  bool soundInput = true;  // capture open (receive only)
  // Capture lost or failed, and tried again by itself after this long (receive only).
  std::optional<std::chrono::milliseconds> inputRetryIn{};
  std::chrono::milliseconds onAir{0};  // since Tx ON
  uint64_t blocksLeft = 0;             // the text queued and under way, and CW ID
  bool identifying = false;            // the Morse identification is playing
  int timeoutMinutes = 0;              // 0: no time-out
  bool rigLost = false;                // the rig keyed by CAT stopped answering
  std::string ptt{};                   // what keys the transmitter ("PTT: COM1 keyed"); "" unsaid
  std::optional<ScheduleStatus> schedule{};  // receive only
};

// The line for those facts, for example "Transmitting for 0:12, 5:48 left, time-out in 9:48,
// PTT: COM1 DTR+RTS keyed"; between scheduled slots "Receiving. Next slot 10:12:30 UTC (in
// 3:12), 4 of 12".
std::string StatusLineText(const StatusFacts& facts);
// The facts now: the engine's state, the transmit clock, and queued, the transmit buffer's text.
StatusFacts CurrentStatus(std::string_view queued);
// The clock at the status line's right, to the second: "11:36:59 UTC".
std::string UtcClockText(std::chrono::system_clock::time_point now);
// Minutes and seconds ("5:48"), with hours in front from an hour on ("1:02:03").
std::string ClockText(std::chrono::seconds time);
// "Next slot 10:12:30 UTC (in 3:12), 4 of 12" ("slot 4" when the count is open), or "Schedule
// paused".
std::string ScheduleStatusText(const ScheduleStatus& status);
