// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server through its own protocol (libpulse: PulseAudio, or PipeWire's pulse server):
// its sinks and sources by name, and streams on them with latencies of our own choosing.
#pragma once

#include "platform/portaudio/sound_system.h"

// The server as a sound system. Devices() is empty while no server answers (none runs, or it
// has frozen); the program never starts one. Every wait on the server is bounded, as PortAudio's.
SoundSystem& PulseSoundSystem();

// Whether a server was reached but has stopped answering (frozen, swapped out): what else would
// reach it (ALSA's pulse device) would wait on it too.
bool SoundServerFrozen();
