// One PortAudio initialisation for the whole program.
#include "platform/portaudio/pa_system.h"

#include <portaudio.h>

#include <cstdlib>

bool EnsurePortAudio() {
  static const bool ready = [] {
    if (Pa_Initialize() != paNoError) return false;
    std::atexit([] { Pa_Terminate(); });
    return true;
  }();
  return ready;
}
