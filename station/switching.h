// SPDX-License-Identifier: GPL-3.0-or-later
// Switching between receive and transmit with Button1: devices, timers, buttons and PTT, each in
// its turn, so the transmitter is keyed only once playback runs and released last.
#pragma once

#include <chrono>
#include <functional>
#include <string>

// Button1's click: the caption names the way the click goes, and changes before the switch.
void SwitchTransmitReceive();
void StartTransmit();
void StopTransmit();

// The transmit time-out: after this many minutes of one transmission the program switches to
// receive by itself, as Tx OFF does, and says why. 0 turns it off.
void SetTransmitTimeout(int minutes);
int TransmitTimeout();
// Run with every Timer2 tick: switches to receive once the time-out has passed.
void CheckTransmitTimeout();
// The message that tells the operator why the transmission ended.
std::string TransmitTimeoutText(int minutes);

// Run with every Timer2 tick: a transmission whose sound stream has died (the sound system says
// so), stalled once running (no buffer back for kOutputStallTime plus the host's latency) or never
// started (no buffer back within kOutputStartTime of the open) is released at once, switched to
// receive as Tx OFF does, and the operator told why, naming the device. Capture, whose server is
// likely gone too, is then left to its own retries without a second box.
void CheckOutputStream();
// Four blocks of 0.256 s: two are queued, so a running device returns one every block.
inline constexpr std::chrono::milliseconds kOutputStallTime{1024};
// A sound server whose sink idles with a long latency (PulseAudio's null and timer-scheduled
// sinks: up to two seconds) takes the first sound only at its next wake-up; twice that is a
// stream that will not start.
inline constexpr std::chrono::seconds kOutputStartTime{4};
inline constexpr const char* kOutputStoppedText = "Audio Output Device Stopped";

// The clock the time-out and the stream watch are measured by; tests put their own in its place
// (empty: the steady clock).
using TransmitClock = std::function<std::chrono::steady_clock::time_point()>;
void UseTransmitClock(TransmitClock clock);
// How long the transmission under way has lasted, by the transmit clock; zero in receive.
std::chrono::steady_clock::duration TransmitElapsed();
