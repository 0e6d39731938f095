// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's chosen output (or the default) through PortAudio: mono 16-bit buffers played in
// the order queued, each reported from PortAudio's callback thread once its last sample is taken.
#pragma once

#include "platform/audio.h"

AudioOutput& PortAudioOutput();
