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

// Every device PortAudio offers (empty without a sound system).
std::vector<AudioDeviceInfo> ListAudioDevices();
// The devices the next OpenAudioInput / OpenAudioOutput use; an empty name is the system default.
void ChooseAudioDevices(const AudioDeviceChoice& input, const AudioDeviceChoice& output);
