// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the sound libraries' own diagnostics nowhere: ALSA's and JACK's through their handlers,
// PortAudio's by the lines it writes, since its library exports no way to hand them over.
#include "platform/portaudio/quiet_libraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void IgnoreAlsa(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJack(const char*) {}

// PortAudio's failed checks, one line each: "Expression '...' failed in 'src/hostapi/...', line:
// N". A frozen sound server gives about a dozen per outage and more at every reopening.
bool IsPortAudioDiagnostic(std::string_view line) {
  return line.starts_with("Expression '") && line.find("' failed in 'src/") != line.npos;
}

// Standard error a line at a time, without PortAudio's lines. Everything else goes on as it came.
struct Filter {
  std::string line;  // the part of a line not yet ended
};

bool WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t FilterWrite(void* cookie, const char* data, size_t size) {
  auto* filter = static_cast<Filter*>(cookie);
  for (size_t at = 0; at < size;) {
    const char* end = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
    const size_t next = end ? static_cast<size_t>(end - data) + 1 : size;
    filter->line.append(data + at, next - at);
    at = next;
    if (!end) {
      // A line that long is no diagnostic of PortAudio's; it goes on without waiting.
      if (filter->line.size() < 4096) continue;
    } else if (IsPortAudioDiagnostic(filter->line)) {
      filter->line.clear();
      continue;
    }
    WriteAll(filter->line.data(), filter->line.size());
    filter->line.clear();
  }
  return static_cast<ssize_t>(size);
}

// Standard error through the filter, for every library in the process that writes to it.
void FilterStandardError() {
  static Filter* const filter = new Filter();  // lives as long as the stream
  cookie_io_functions_t io = {};
  io.write = &FilterWrite;
  FILE* filtered = fopencookie(filter, "w", io);
  if (!filtered) return;
  setvbuf(filtered, nullptr, _IOLBF, 0);
  std::fflush(stderr);
  stderr = filtered;
}

}  // namespace

void QuietSoundLibraries() {
  static bool quiet = false;
  if (quiet) return;
  const char* debug = std::getenv("QUINTOR2_SOUND_DEBUG");
  if (debug && *debug) return;
  quiet = true;
  snd_lib_error_set_handler(&IgnoreAlsa);
  jack_set_error_function(&IgnoreJack);
  jack_set_info_function(&IgnoreJack);
  FilterStandardError();
}
