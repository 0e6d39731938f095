// The real capture device: PortAudio's default input, mono 16-bit, filling the engine's buffers in
// the order they were added and reporting each full one from a reader thread of its own.
#pragma once

#include "platform/audio.h"

// The one PortAudio capture device of the program (never destroyed: PortAudio is terminated at
// exit and closes any stream still open).
AudioInput& PortAudioInputDevice();
