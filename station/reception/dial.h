// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's dial frequency and sideband as last known, and the radio frequency of what is
// heard on it: the dial plus the tones' centre on the upper sideband, less it on the lower.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "core/deep/receiver.h"
#include "station/reception/utc_clock.h"

struct Dial {
  bool configured = false;   // a rig is read or a frequency was set; else records carry none
  std::optional<double> hz;  // the dial now; none while the rig is lost or not yet read
  bool lsb = false;          // lower sideband: the tones sit below the dial
  bool operator==(const Dial&) const = default;
};

// The centre of the mark and space tones in the audio, as the deep receiver finds them.
double ToneCentreHz(const deep::Readouts& readouts);
// The radio frequency of a tone at toneHz in the audio; none while the dial is unknown.
std::optional<double> RadioHz(const Dial& dial, double toneHz);
// "14.070750 MHz" (to the hertz), or "frequency unknown".
std::string FrequencyText(std::optional<double> hz);
// What a record says of the frequency heard: "" when no dial is configured, else FrequencyText.
std::string RecordFrequency(const Dial& dial, const deep::Readouts& readouts);

// The dial over the last hours, so that a line finished after the dial moved (or the rig went
// away) carries the frequency it was heard on.
class DialHistory {
 public:
  // The dial from `from` on.
  void Set(const Dial& dial, UtcTime from);
  // The dial at t: the one set last at or before t (the oldest kept, before them all).
  Dial At(UtcTime t) const;
  const Dial& Now() const { return changes_.empty() ? none_ : changes_.back().dial; }

 private:
  struct Change {
    UtcTime from;
    Dial dial;
  };
  std::deque<Change> changes_;
  Dial none_;
};
