// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's sound devices: looked up by name at every open, never by number, since both
// PortAudio's numbers and ALSA's card numbers change from one boot or plug-in to the next.
#include "platform/portaudio/pa_devices.h"

#include <mutex>

#include "platform/dialogs.h"

namespace {

struct Direction {
  AudioDeviceChoice choice;
  bool warned = false;  // the choice's absence has been reported
  bool held = false;    // the choice has been open: when it goes, it is waited for
  OpenAudioDevice opened;
};

std::mutex lock;
Direction directions[2];

Direction& Of(AudioDirection direction) {
  return directions[direction == AudioDirection::Input ? 0 : 1];
}

// ALSA's hardware names end in their card and device numbers, "USB Audio CODEC: - (hw:1,0)";
// without them the name survives the card being numbered differently.
std::string WithoutCardNumber(const std::string& name) {
  const size_t at = name.rfind(" (hw:");
  if (at == std::string::npos || name.back() != ')') return name;
  return name.substr(0, at);
}

bool Usable(const AudioDeviceInfo& device, AudioDirection direction) {
  return direction == AudioDirection::Input ? device.canInput && InputRefusal(device).empty()
                                            : device.canOutput;
}

}  // namespace

std::string InputRefusal(const AudioDeviceInfo& device) {
  if (device.hostApi != kJackHostApi) return {};
  return "JACK is not offered for input: PortAudio's reading of a JACK capture overruns its "
         "buffer. Record through the ALSA device of PipeWire or PulseAudio (\"pipewire\", "
         "\"pulse\" or \"default\") instead.";
}

int FindAudioDevice(const std::vector<AudioDeviceInfo>& devices, const AudioDeviceChoice& choice,
                    AudioDirection direction) {
  if (choice.name.empty()) return -1;
  auto sameApi = [&](const AudioDeviceInfo& d) {
    return choice.hostApi.empty() || d.hostApi == choice.hostApi;
  };
  for (size_t i = 0; i < devices.size(); ++i) {
    const AudioDeviceInfo& d = devices[i];
    if (Usable(d, direction) && sameApi(d) && d.name == choice.name) return static_cast<int>(i);
  }
  const std::string stable = WithoutCardNumber(choice.name);
  if (stable == choice.name) return -1;
  for (size_t i = 0; i < devices.size(); ++i) {
    const AudioDeviceInfo& d = devices[i];
    if (Usable(d, direction) && sameApi(d) && WithoutCardNumber(d.name) == stable) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string DeviceFailure(const std::string& name, const std::string& reason) {
  return "\"" + name + "\": " + reason;
}

bool PlanStream(AudioDirection direction, double engineRate, StreamPlan* plan,
                std::string* failure) {
  SoundSystem& system = CurrentSoundSystem();
  failure->clear();
  const std::vector<AudioDeviceInfo> devices = system.Devices();
  AudioDeviceChoice choice;
  bool warn = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    choice = Of(direction).choice;
  }
  int device = -1;
  if (!choice.name.empty()) {
    device = FindAudioDevice(devices, choice, direction);
    if (device < 0) {
      std::lock_guard<std::mutex> hold(lock);
      if (Of(direction).held) {
        *failure = DeviceFailure(choice.name, "the device is not present");
        return false;
      }
      warn = !Of(direction).warned;
      Of(direction).warned = true;
    }
  }
  if (warn) {
    // Shown before anything is opened, so the engine is as it would be for its own failure box.
    const char* which = direction == AudioDirection::Input ? "input" : "output";
    std::string why = "is not present";
    if (direction == AudioDirection::Input) {
      for (const AudioDeviceInfo& d : devices) {
        if (d.name == choice.name && d.hostApi == choice.hostApi && !InputRefusal(d).empty()) {
          why = "cannot be used";
        }
      }
    }
    ShowMessageBox(kCwProgramTitle,
                   std::string("Audio ") + which + " device \"" + choice.name + "\" " + why +
                       ": using the system default",
                   MessageIcon::Warning);
  }
  plan->pinned = device >= 0;
  if (device < 0) device = system.DefaultDevice(direction);
  if (device < 0 || device >= static_cast<int>(devices.size())) {
    // No device at all: the sound server's reason, when there is one, under the default's name.
    const std::string why = system.Absence(direction);
    if (!why.empty()) *failure = DeviceFailure(kSystemDefaultName, why);
    return false;
  }
  if (direction == AudioDirection::Input && !InputRefusal(devices[device]).empty()) {
    *failure = DeviceFailure(devices[device].name, InputRefusal(devices[device]));
    return false;
  }

  plan->device = device;
  plan->info = devices[device];
  FormatCheck check = system.Check(device, direction, engineRate);
  if (check.result == FormatCheck::Supported) {
    plan->rate = engineRate;
    return true;
  }
  if (check.result == FormatCheck::RateRefused) {
    // The lowest first: the converter's work grows with the ratio, and 16000 is plenty for a
    // receiver that looks no higher than 4000 Hz. The device's own rate last (JACK takes no other).
    for (double rate : {16000.0, 48000.0, 44100.0, plan->info.defaultRate}) {
      if (rate <= 0 || rate == engineRate) continue;
      FormatCheck other = system.Check(device, direction, rate);
      if (other.result == FormatCheck::Supported) {
        plan->rate = rate;
        return true;
      }
      if (other.result == FormatCheck::Failed) {
        check = other;
        break;
      }
    }
  }
  *failure = DeviceFailure(plan->info.name, check.reason);
  return false;
}

void NoteOpened(AudioDirection direction, const StreamPlan* plan) {
  std::lock_guard<std::mutex> hold(lock);
  OpenAudioDevice& opened = Of(direction).opened;
  opened = plan ? OpenAudioDevice{plan->info.name, plan->info.hostApi, plan->rate,
                                  plan->info.description}
                : OpenAudioDevice{};
  if (plan && plan->pinned) Of(direction).held = true;
}

std::vector<AudioDeviceInfo> ListAudioDevices() {
  std::vector<AudioDeviceInfo> devices = CurrentSoundSystem().Devices();
  std::erase_if(devices, [](const AudioDeviceInfo& d) { return d.name.empty(); });
  return devices;
}

void ChooseAudioDevices(const AudioDeviceChoice& input, const AudioDeviceChoice& output) {
  std::lock_guard<std::mutex> hold(lock);
  // The same choice again (settings saved for another reason) does not repeat the warning.
  for (auto [direction, choice] :
       {std::pair{AudioDirection::Input, &input}, std::pair{AudioDirection::Output, &output}}) {
    Direction& d = Of(direction);
    if (d.choice == *choice) continue;
    d.choice = *choice;
    d.warned = false;
    d.held = false;
  }
}

OpenAudioDevice OpenedAudioInput() {
  std::lock_guard<std::mutex> hold(lock);
  return Of(AudioDirection::Input).opened;
}

OpenAudioDevice OpenedAudioOutput() {
  std::lock_guard<std::mutex> hold(lock);
  return Of(AudioDirection::Output).opened;
}
