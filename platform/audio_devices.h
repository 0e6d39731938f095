// SPDX-License-Identifier: GPL-3.0-or-later
// The sound devices an operator can choose between, and the choice the next open uses. Devices
// are named, never numbered: card numbers move between boots.
#pragma once

#include <string>
#include <vector>

#include "platform/machine_settings.h"

struct AudioDeviceInfo {
  std::string name;     // PortAudio's device name
  std::string hostApi;  // the sound system it belongs to (ALSA, JACK, ...)
  bool canInput = false;
  bool canOutput = false;
  double defaultRate = 0;
};

enum class AudioDirection { Input, Output };

inline constexpr const char* kJackHostApi = "JACK Audio Connection Kit";
// Why the program will not record from device, or empty when it will. PortAudio's reading of a
// JACK capture writes past the buffer it is given, so JACK is for output only; JACK's sound is
// still recorded through PipeWire's or PulseAudio's ALSA devices.
std::string InputRefusal(const AudioDeviceInfo& device);

// Every device PortAudio offers (empty without a sound system). The list is the one PortAudio
// found when it started: a card plugged in later shows after a restart of the program.
std::vector<AudioDeviceInfo> ListAudioDevices();
// The devices the next OpenAudioInput / OpenAudioOutput use; an empty name is the system default.
// A device that is open keeps running until it is closed.
//
// At each open the chosen device is looked up by name and sound system (an ALSA name whose card
// number has changed still matches). One that is no longer there is replaced by the system default,
// with a warning naming it once per choice. A device that refuses 8000 samples per second is opened
// at a rate of its own and converted, so the engine sees no difference.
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
};
OpenAudioDevice OpenedAudioInput();
OpenAudioDevice OpenedAudioOutput();
