// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's words from the engine's state. Times are counted in blocks of the Hell stream
// (0.256 s each), so what it says is what the sound card will take, not an estimate.
#include "station/status_line.h"

#include <algorithm>
#include <cstdio>

#include "core/encoder.h"
#include "core/state.h"
#include "receiver/capture.h"
#include "station/ptt.h"
#include "station/rig_keying.h"
#include "station/switching.h"

namespace {
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kRigLostText = ", rig not answering (reconnecting)";
constexpr milliseconds kBlockTime{kBlockLength * 1000 / kSampleRate};  // 256 ms

// Rounded up: "0:00 left" never shows while something is still to go.
seconds CeilSeconds(milliseconds t) {
  return std::chrono::ceil<seconds>(t);
}
}  // namespace

std::string ClockText(seconds time) {
  const long long total = std::max<long long>(0, time.count());
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string UtcClockText(std::chrono::system_clock::time_point now) {
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::hh_mm_ss<seconds> t(std::chrono::floor<seconds>(now - day));
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d UTC", static_cast<int>(t.hours().count()),
                static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()));
  return text;
}

std::string ScheduleStatusText(const ScheduleStatus& s) {
  if (s.paused) return "Schedule paused";
  const auto day = std::chrono::floor<std::chrono::days>(s.nextStart);
  const std::chrono::hh_mm_ss<seconds> t(std::chrono::floor<seconds>(s.nextStart - day));
  char start[16];
  std::snprintf(start, sizeof start, "%02d:%02d:%02d", static_cast<int>(t.hours().count()),
                static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()));
  std::string text = std::string("Next slot ") + start + " UTC (in " +
                     ClockText(CeilSeconds(std::max(milliseconds{0}, s.startsIn))) + "), ";
  text += s.count > 0 ? std::to_string(s.number) + " of " + std::to_string(s.count)
                      : "slot " + std::to_string(s.number);
  return text;
}

std::string StatusLineText(const StatusFacts& facts) {
  const std::string left = ClockText(CeilSeconds(kBlockTime * facts.blocksLeft));
  if (!facts.transmitting) {
    std::string text = facts.soundInput ? "Receiving" : "Not receiving: no sound input";
    if (!facts.soundInput && facts.inputRetryIn) {
      text =
          "Not receiving: no audio, trying again in " + ClockText(CeilSeconds(*facts.inputRetryIn));
    }
    if (facts.blocksLeft > 0) text += ", " + left + " of text queued";
    if (facts.rigLost) text += kRigLostText;
    if (facts.schedule) text += ". " + ScheduleStatusText(*facts.schedule);
    return text;
  }
  std::string text = "Transmitting for " + ClockText(std::chrono::floor<seconds>(facts.onAir));
  if (facts.identifying) text += ", CW ID";
  text += facts.blocksLeft > 0 ? ", " + left + " left" : ", buffer empty";
  if (facts.timeoutMinutes > 0) {
    const milliseconds rest = std::chrono::minutes(facts.timeoutMinutes) - facts.onAir;
    text += ", time-out in " + ClockText(CeilSeconds(rest));
  }
  if (facts.rigLost) text += kRigLostText;
  // Last: a transmission that goes out unkeyed (a port or rig that would not open) says so.
  if (!facts.ptt.empty()) text += ", " + facts.ptt;
  return text;
}

StatusFacts CurrentStatus(std::string_view queued) {
  StatusFacts facts;
  facts.transmitting = Transmitting.load(std::memory_order_acquire) != 0;
  facts.blocksLeft = HellTextBlocks(queued);
  facts.timeoutMinutes = TransmitTimeout();
  facts.rigLost = RigLinkLost();
  if (!facts.transmitting) {
    facts.soundInput = InputBlock != nullptr;
    facts.inputRetryIn = CaptureRetryIn();
    return facts;
  }
  facts.onAir = std::chrono::duration_cast<milliseconds>(TransmitElapsed());
  facts.ptt = PttStateText();
  // The character under way, its blocks not yet handed to the sound card; with an empty buffer
  // that is the idle space, which is no text.
  if (facts.blocksLeft > 0 && TxWriteCount > TxReadCount) {
    facts.blocksLeft += (TxWriteCount - TxReadCount + kBlockLength - 1) / kBlockLength;
  }
  if (CwIdActive) {
    facts.identifying = true;
    // The Hell stream waits while the identification plays.
    if (CwIdBlockIndex <= CwIdLastBlock) facts.blocksLeft += CwIdLastBlock + 1 - CwIdBlockIndex;
  }
  return facts;
}
