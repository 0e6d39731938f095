// SPDX-License-Identifier: GPL-3.0-or-later
// The real capture device: the operator's chosen input (or the default) through PortAudio, mono
// 16-bit, filling the engine's buffers in order and reporting each full one from a reader thread.
#pragma once

#include "platform/audio.h"

// The one PortAudio capture device of the program (never destroyed: PortAudio is terminated at
// exit and closes any stream still open).
AudioInput& PortAudioInputDevice();
