// SPDX-License-Identifier: GPL-3.0-or-later
// How a backend finds its device and rate: the operator's choice looked up by name, the default in
// its place when it is gone, and a rate of the device's own when it refuses the engine's.
#pragma once

#include <string>
#include <vector>

#include "platform/audio_devices.h"
#include "platform/portaudio/sound_system.h"

struct StreamPlan {
  int device = -1;
  AudioDeviceInfo info;
  double rate = 0;      // engineRate when the device takes it, else the device's own
  bool pinned = false;  // the operator's choice, found by name (not the default in its place)
};

// Picks the device and rate for the next open in direction, through CurrentSoundSystem(). False
// when nothing can be opened: failure then names the device with the sound system's reason, or is
// empty when there is no device at all. May show the warning for a chosen device that is gone.
bool PlanStream(AudioDirection direction, double engineRate, StreamPlan* plan,
                std::string* failure);

// The backends say what they have open (nullptr: closed), for OpenedAudioInput/Output.
void NoteOpened(AudioDirection direction, const StreamPlan* plan);

// "name": reason, the second line under the engine's failure message.
std::string DeviceFailure(const std::string& name, const std::string& reason);
