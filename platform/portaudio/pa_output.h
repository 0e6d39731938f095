// The sound card's default output through PortAudio: mono 16-bit buffers played in the order
// queued, each reported from PortAudio's callback thread once its last sample has been taken.
#pragma once

#include "platform/audio.h"

AudioOutput& PortAudioOutput();
