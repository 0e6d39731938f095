// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's sound devices: the sound server's own, through its protocol, while a server
// answers, then PortAudio's; and the sound system the backends use, this one unless a test's.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/portaudio/sound_system.h"
#include "platform/pulse/pulse_system.h"

namespace {

// The server's devices take the first places of the list, PortAudio's the rest; a place is
// handed to the system it came from with the server's count taken off.
class MachineSystem final : public SoundSystem {
 public:
  std::vector<AudioDeviceInfo> Devices() override {
    std::vector<AudioDeviceInfo> devices = PulseSoundSystem().Devices();
    const int served = static_cast<int>(devices.size());
    std::vector<AudioDeviceInfo> more = PortAudioSoundSystem().Devices();
    devices.insert(devices.end(), more.begin(), more.end());
    served_.store(served);
    return devices;
  }

  // "System default" stays on PortAudio's default (through ALSA, the same server on a desktop),
  // the path long proven for keyed transmissions; the server's own protocol serves the devices
  // chosen by name. None while the server is frozen: PortAudio's default is most likely it.
  int DefaultDevice(AudioDirection direction) override {
    const int served = served_.load();
    if (served == 0 && SoundServerFrozen()) return -1;
    const int device = PortAudioSoundSystem().DefaultDevice(direction);
    return device < 0 ? -1 : device + served;
  }

  std::string Absence(AudioDirection direction) override {
    return PulseSoundSystem().Absence(direction);
  }

  FormatCheck Check(int device, AudioDirection direction, double rate) override {
    int place = device;
    return Of(&place).Check(place, direction, rate);
  }

  std::unique_ptr<SoundStream> OpenCapture(int device, double rate, unsigned long framesPerBuffer,
                                           double latency, bool pinned,
                                           std::string* reason) override {
    int place = device;
    return Of(&place).OpenCapture(place, rate, framesPerBuffer, latency, pinned, reason);
  }

  std::unique_ptr<SoundStream> OpenPlayback(int device, double rate, unsigned long framesPerBuffer,
                                            double latency, bool pinned, PlaybackFill fill,
                                            void* context, std::string* reason) override {
    int place = device;
    return Of(&place).OpenPlayback(place, rate, framesPerBuffer, latency, pinned, fill, context,
                                   reason);
  }

 private:
  SoundSystem& Of(int* place) {
    const int served = served_.load();
    if (*place < served) return PulseSoundSystem();
    *place -= served;
    return PortAudioSoundSystem();
  }

  std::atomic<int> served_{0};  // how many of the last list's places are the server's
};

SoundSystem* chosenSystem = nullptr;

}  // namespace

SoundSystem& MachineSoundSystem() {
  static MachineSystem* const system = new MachineSystem();
  return *system;
}

SoundSystem& CurrentSoundSystem() {
  return chosenSystem ? *chosenSystem : MachineSoundSystem();
}

void UseSoundSystem(SoundSystem* system) {
  chosenSystem = system;
}
