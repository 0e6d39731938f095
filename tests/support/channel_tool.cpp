// SPDX-License-Identifier: GPL-3.0-or-later
// Makes a recording as a receiver would hear it: a WAV written by `quintor2 encode` through the
// test channel (noise, offset, clock error, fading), for trying the receivers by hand.
// Usage: channel_tool IN.wav OUT.wav [--snr DB] [--offset HZ] [--ppm PPM] [--doppler HZ]
//                     [--lead S] [--tail S] [--seed N] [--carrier HZ,DB] [--clicks PER_S]
//                     [--click-db DB] [--cw-id CALL] [--then WAV,AT_S,DB] [--morse TEXT,HZ,AT_S,DB]
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/channel.h"

namespace {

// Parses the option pairs into one ChannelConfig, then loads the main recording, appends a Morse
// identification if one was asked for, passes the samples through Channel::Transmit and writes the
// result as 16-bit mono at 8000 Hz. ReadWav loads both the main input and each --then recording
// and refuses any other rate or channel count, so nothing here has to resample. A refused option
// ends the run with status 2 before the output is opened; a refused main input or a failed write
// gives 1.
bool ReadWav(const char* path, std::vector<int16_t>& audio) {
  SF_INFO info{};
  SNDFILE* in = sf_open(path, SFM_READ, &info);
  if (!in || info.samplerate != 8000 || info.channels != 1) {
    std::fprintf(stderr, "channel_tool: %s is not an 8000 Hz mono recording\n", path);
    if (in) sf_close(in);
    return false;
  }
  // One channel was checked above, so the frame count is also the sample count.
  audio.assign(static_cast<size_t>(info.frames), 0);
  sf_read_short(in, audio.data(), info.frames);
  sf_close(in);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: channel_tool IN.wav OUT.wav [--snr DB] [--offset HZ] [--ppm PPM] "
                 "[--doppler HZ] [--lead S] [--tail S] [--seed N] [--carrier HZ,DB] "
                 "[--clicks PER_S] [--click-db DB] [--cw-id CALL] [--then WAV,AT_S,DB] "
                 "[--morse TEXT,HZ,AT_S,DB]\n");
    return 2;
  }
  ChannelConfig config;
  std::string cwIdCall;
  // Each option takes exactly one value, so the loop steps by two, and i + 1 < argc keeps argv[i +
  // 1] in range.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    // Converted before the option is known: atof gives 0 for plain text, and the branches that
    // need text read argv[i + 1] themselves.
    const double value = std::atof(argv[i + 1]);
    if (option == "--carrier") {
      ChannelCarrier c;
      if (std::sscanf(argv[i + 1], "%lf,%lf", &c.hz, &c.levelDb) != 2) {
        std::fprintf(stderr, "channel_tool: --carrier wants HZ,DB\n");
        return 2;
      }
      config.carriers.push_back(c);
      continue;
    }
    if (option == "--then") {
      // WAV,AT,DB: the file name may hold commas, the numbers are the last two fields.
      const std::string v = argv[i + 1];
      // For "a,b.wav,12.5,-6", b is the comma before -6 and a the one before 12.5, which leaves
      // "a,b.wav" as the name. With no comma at all, a is npos and the option is refused.
      const size_t b = v.rfind(','), a = b == std::string::npos ? b : v.rfind(',', b - 1);
      ChannelPart part;
      if (a == std::string::npos || !ReadWav(v.substr(0, a).c_str(), part.audio)) return 2;
      // atof stops at the comma after the time, so the number is parsed in place.
      part.atSeconds = std::atof(v.c_str() + a + 1);
      part.levelDb = std::atof(v.c_str() + b + 1);
      config.parts.push_back(std::move(part));
      continue;
    }
    if (option == "--morse") {
      char text[64];
      double hz = 0;
      ChannelPart part;
      // The text ends at the first comma and fits text[64] with its terminator. A longer one fails
      // to match the comma after 63 characters, so the count is not 4.
      if (std::sscanf(argv[i + 1], "%63[^,],%lf,%lf,%lf", text, &hz, &part.atSeconds,
                      &part.levelDb) != 4) {
        std::fprintf(stderr, "channel_tool: --morse wants TEXT,HZ,AT_S,DB\n");
        return 2;
      }
      part.audio = MorseAudio(text, static_cast<float>(hz));
      config.parts.push_back(std::move(part));
      continue;
    }
    if (option == "--cw-id") {
      cwIdCall = argv[i + 1];
      continue;
    }
    if (option == "--snr")
      config.snrDb = value;
    else if (option == "--offset")
      config.offsetHz = value;
    else if (option == "--ppm")
      config.clockPpm = value;
    else if (option == "--doppler")
      config.dopplerHz = value;
    else if (option == "--lead")
      config.leadSeconds = value;
    else if (option == "--tail")
      config.tailSeconds = value;
    else if (option == "--seed")
      config.seed = static_cast<uint64_t>(value);
    else if (option == "--clicks")
      config.clicksPerSecond = value;
    else if (option == "--click-db")
      config.clickOverNoiseDb = value;
    else {
      std::fprintf(stderr, "channel_tool: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  std::vector<int16_t> audio;
  if (!ReadWav(argv[1], audio)) return 1;
  if (!cwIdCall.empty()) {
    const std::vector<int16_t> id = MorseId(cwIdCall);
    // Added before the channel runs, so the identification goes through the same Transmit call as
    // the recording it follows.
    audio.insert(audio.end(), id.begin(), id.end());
  }

  const Channel channel(config);
  const std::vector<int16_t> heard = ToPcm16(channel.Transmit(audio));
  SF_INFO out{};
  out.samplerate = 8000;
  out.channels = 1;
  out.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(argv[2], SFM_WRITE, &out);
  // In a mono file sf_write_short returns one item per sample, so a smaller count means a partial
  // write and is treated like a failed open.
  if (!file || sf_write_short(file, heard.data(), static_cast<sf_count_t>(heard.size())) !=
                   static_cast<sf_count_t>(heard.size())) {
    std::fprintf(stderr, "channel_tool: cannot write %s\n", argv[2]);
    return 1;
  }
  sf_close(file);
  std::printf("%s\n", channel.Describe().c_str());
  return 0;
}
