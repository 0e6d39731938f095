// SPDX-License-Identifier: GPL-3.0-or-later
// The sound libraries under PortAudio print their own diagnostics on stderr: on a machine with
// no card or no JACK server, 80 to 100 lines at every start even when sound works.
#pragma once

// Sends ALSA's and JACK's library messages nowhere, and PortAudio's own failed-check lines
// ("Expression '...' failed in 'src/hostapi/...'"), before PortAudio first probes the devices,
// unless QUINTOR2_SOUND_DEBUG is set in the environment (to see them when sound does not work).
// Our own messages are not affected. Once per process; later calls do nothing.
void QuietSoundLibraries();
