// SPDX-License-Identifier: GPL-3.0-or-later
// Which capture device the engine uses: the PortAudio one, unless a test has put another in its
// place. The engine reaches it only through CurrentAudioInput().
#include "platform/audio.h"
#include "platform/portaudio/pa_input.h"

namespace {
AudioInput* chosenInput = nullptr;
}  // namespace

AudioInput& CurrentAudioInput() {
  return chosenInput ? *chosenInput : PortAudioInputDevice();
}

void UseAudioInput(AudioInput* input) {
  chosenInput = input;
}
