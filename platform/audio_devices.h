// SPDX-License-Identifier: GPL-3.0-or-later
// The sound devices an operator can choose between, and the choice the next open uses. Devices
// are named, never numbered: card numbers move between boots.
#pragma once

#include <string>
#include <vector>

#include "platform/machine_settings.h"

struct AudioDeviceInfo {
  std::string name;     // the device's name in its sound system, as choices keep it
  std::string hostApi;  // the sound system it belongs to (PulseAudio, ALSA, JACK, ...)
  bool canInput = false;
  bool canOutput = false;
  double defaultRate = 0;
  std::string description = {};  // the sound server's words for it ("Monitor of ..."), or ""
};

enum class AudioDirection { Input, Output };

inline constexpr const char* kJackHostApi = "JACK Audio Connection Kit";
// What messages call the device used when none is chosen.
inline constexpr const char* kSystemDefaultName = "System default";
// The sound server reached through its own protocol: PulseAudio, or PipeWire's pulse server.
inline constexpr const char* kPulseHostApi = "PulseAudio";
// Why the program will not record from device, or empty when it will. PortAudio's reading of a
// JACK capture writes past the buffer it is given, so JACK is for output only; JACK's sound is
// still recorded through PipeWire's or PulseAudio's ALSA devices.
std::string InputRefusal(const AudioDeviceInfo& device);

// Every device on offer (empty without a sound system): the sound server's sinks and sources
// (monitors included) as it has them now, then PortAudio's, as PortAudio found them when it
// started (an ALSA card plugged in later shows there after a restart of the program).
std::vector<AudioDeviceInfo> ListAudioDevices();
// The devices the next OpenAudioInput / OpenAudioOutput use; an empty name is the system default.
// A device that is open keeps running until it is closed.
//
// At each open the chosen device is looked up by name and sound system (an ALSA name whose card
// number has changed still matches). One that is not there is replaced by the system default,
// with a warning naming it once per choice; but once it has been opened, a chosen device that goes
// (unplugged, its server module unloaded) is waited for by name: opens fail, naming it, until it
// is back, so sound never quietly moves to another card. A device that refuses 8000 samples per
// second is opened at a rate of its own and converted, so the engine sees no difference.
void ChooseAudioDevices(const AudioDeviceChoice& input, const AudioDeviceChoice& output);

// The place of the chosen device in devices, usable in that direction (for input, not refused);
// -1 if it is not there or the choice is the default. Name and sound system must match; an empty
// sound system matches any, and an ALSA hardware name matches whatever card number it has today.
int FindAudioDevice(const std::vector<AudioDeviceInfo>& devices, const AudioDeviceChoice& choice,
                    AudioDirection direction);

// What the PortAudio input or output has open now: the device and the rate it runs at (8000, or
// the rate converted from). An empty name when closed.
struct OpenAudioDevice {
  std::string name, hostApi;
  double rate = 0;
  std::string description;  // the sound server's words for it, or ""
};
OpenAudioDevice OpenedAudioInput();
OpenAudioDevice OpenedAudioOutput();
