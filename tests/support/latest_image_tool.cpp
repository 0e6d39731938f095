// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the archive's latest images from a recording, as `listen` would have made them hearing it
// from a given UTC time on (the deep receiver's; the classic lines need the sound card's path).
// Usage: latest_image_tool IN.wav ARCHIVE_DIR [--start SECONDS_SINCE_1970] [--every MIN]
//                          [--call CALL] [--locator LOC] [--dial HZ]
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "station/reception/archive.h"
#include "station/reception/reception.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: latest_image_tool IN.wav ARCHIVE_DIR [--start SECONDS] [--every MIN] "
                 "[--call CALL] [--locator LOC] [--dial HZ]\n");
    return 2;
  }
  ArchiveOptions options;
  options.folder = argv[2];
  options.imageMinutes = 10;
  int64_t start = 1797487803;  // 2026-12-17T06:10:03Z
  Dial dial;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--start") {
      start = std::atoll(value.c_str());
    } else if (option == "--every") {
      options.imageMinutes = std::atoi(value.c_str());
    } else if (option == "--call") {
      options.call = value;
    } else if (option == "--locator") {
      options.locator = value;
    } else if (option == "--dial") {
      dial = {true, std::atof(value.c_str()), false};
    } else {
      std::fprintf(stderr, "latest_image_tool: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  SF_INFO info{};
  SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
  if (!in || info.samplerate != 8000 || info.channels != 1) {
    std::fprintf(stderr, "latest_image_tool: %s is not a mono 8000 Hz recording\n", argv[1]);
    return 1;
  }
  // The clock moves a block at a time, as a live input's would.
  UtcTime now = UtcFromSeconds(start);
  ReceptionSession session([&] { return now; });
  Archive archive(options, [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
  archive.SetDial(dial);
  session.AddSink(&archive);
  std::vector<int16_t> block(2048);
  while (sf_read_short(in, block.data(), static_cast<sf_count_t>(block.size())) ==
         static_cast<sf_count_t>(block.size())) {
    now += std::chrono::milliseconds(256);
    session.Block(block.data(), block.size());
  }
  sf_close(in);
  session.Finish(nullptr);
  return archive.Failed() ? 1 : 0;
}
