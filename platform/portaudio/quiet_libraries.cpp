// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portaudio/quiet_libraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdlib>

namespace {

void IgnoreAlsa(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJack(const char*) {}

}  // namespace

void QuietSoundLibraries() {
  const char* debug = std::getenv("QUINTOR2_SOUND_DEBUG");
  if (debug && *debug) return;
  snd_lib_error_set_handler(&IgnoreAlsa);
  jack_set_error_function(&IgnoreJack);
  jack_set_info_function(&IgnoreJack);
}
