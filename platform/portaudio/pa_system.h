// SPDX-License-Identifier: GPL-3.0-or-later
// PortAudio is initialised once, on first use by either direction, and terminated at exit.
#pragma once

// True when PortAudio is ready; false if it could not be initialised (no sound system at all).
bool EnsurePortAudio();
