// SPDX-License-Identifier: GPL-3.0-or-later
// Makes a recording as a receiver would hear it: a WAV written by `quintor2 encode` through the
// test channel (noise, offset, clock error, fading), for trying the receivers by hand.
// Usage: channel_tool IN.wav OUT.wav [--snr DB] [--offset HZ] [--ppm PPM] [--doppler HZ]
//                     [--lead S] [--tail S] [--seed N]
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/channel.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: channel_tool IN.wav OUT.wav [--snr DB] [--offset HZ] [--ppm PPM] "
                 "[--doppler HZ] [--lead S] [--tail S] [--seed N]\n");
    return 2;
  }
  ChannelConfig config;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (option == "--snr") config.snrDb = value;
    else if (option == "--offset") config.offsetHz = value;
    else if (option == "--ppm") config.clockPpm = value;
    else if (option == "--doppler") config.dopplerHz = value;
    else if (option == "--lead") config.leadSeconds = value;
    else if (option == "--tail") config.tailSeconds = value;
    else if (option == "--seed") config.seed = static_cast<uint64_t>(value);
    else {
      std::fprintf(stderr, "channel_tool: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  SF_INFO info{};
  SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
  if (!in || info.samplerate != 8000 || info.channels != 1) {
    std::fprintf(stderr, "channel_tool: %s is not an 8000 Hz mono recording\n", argv[1]);
    return 1;
  }
  std::vector<int16_t> audio(static_cast<size_t>(info.frames));
  sf_read_short(in, audio.data(), info.frames);
  sf_close(in);

  const Channel channel(config);
  const std::vector<int16_t> heard = ToPcm16(channel.Transmit(audio));
  SF_INFO out{};
  out.samplerate = 8000;
  out.channels = 1;
  out.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(argv[2], SFM_WRITE, &out);
  if (!file || sf_write_short(file, heard.data(), static_cast<sf_count_t>(heard.size())) !=
                   static_cast<sf_count_t>(heard.size())) {
    std::fprintf(stderr, "channel_tool: cannot write %s\n", argv[2]);
    return 1;
  }
  sf_close(file);
  std::printf("%s\n", channel.Describe().c_str());
  return 0;
}
