// SPDX-License-Identifier: GPL-3.0-or-later
// Which output device the engine plays to: PortAudio's, unless a test has put another in place.
// The engine reaches it only through CurrentAudioOutput().
#include "platform/audio.h"
#include "platform/portaudio/pa_output.h"

namespace {
AudioOutput* chosenOutput = nullptr;
}

AudioOutput& CurrentAudioOutput() {
  return chosenOutput ? *chosenOutput : PortAudioOutput();
}

void UseAudioOutput(AudioOutput* output) {
  chosenOutput = output;
}
