// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the reception tests: a test clock moved by hand, a message through the test channel,
// and an archive's files, pictures and audio read back the way a person or `read` would.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "station/reception/reception.h"
#include "station/reception/utc_clock.h"
#include "tests/support/channel.h"

// 2026-12-17T06:10:03Z
inline constexpr int64_t kMorning = 1797487803;

// A clock the test moves on by hand.
struct TestUtcClock {
  UtcTime now = UtcFromSeconds(kMorning);
  UtcClock Clock() {
    return [this] { return now; };
  }
  void Advance(double seconds) {
    now += std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
  }
};

// text as the transmitter sends it, through a channel at snrDb with `lead` and `tail` seconds of
// noise around it, as 16-bit samples (a whole number of blocks).
inline std::vector<int16_t> NoisyMessage(const std::string& text, double snrDb, double lead,
                                         double tail, uint64_t seed = 7) {
  ChannelConfig c;
  c.snrDb = snrDb;
  c.leadSeconds = lead;
  c.tailSeconds = tail;
  c.seed = seed;
  std::vector<int16_t> pcm = ToPcm16(Channel(c).Transmit(EncodeText(text)));
  pcm.resize(pcm.size() / 2048 * 2048);
  return pcm;
}

// Feeds audio to a session a block at a time, the clock moving on by a block before each.
inline void Feed(ReceptionSession& session, TestUtcClock& clock,
                 const std::vector<int16_t>& audio) {
  for (size_t at = 0; at + 2048 <= audio.size(); at += 2048) {
    clock.Advance(0.256);
    session.Block(&audio[at], 2048);
  }
}

// Every file under folder, by its path relative to folder, sorted.
inline std::vector<std::string> FilesUnder(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file())
      out.push_back(std::filesystem::relative(it->path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline QImage LoadPicture(const std::filesystem::path& path) {
  return QImage(QString::fromStdString(path.string()), "PNG");
}

// The samples of a sound file (any format libsndfile reads), empty if it cannot be read.
inline std::vector<int16_t> ReadSamples(const std::filesystem::path& path, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<int16_t> out(static_cast<size_t>(info.frames * info.channels));
  out.resize(
      static_cast<size_t>(sf_read_short(f, out.data(), static_cast<sf_count_t>(out.size()))));
  sf_close(f);
  if (rate) *rate = info.samplerate;
  return out;
}

// The length a sound file's header gives, in frames (-1 when libsndfile cannot open it): what a
// reader that trusts the header allocates and reads.
inline int64_t HeaderFrames(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return -1;
  sf_close(f);
  return info.frames;
}

// Seconds since 1970 of a stamp "2026-12-17T06:10:03Z"; -1 if it is not one.
inline int64_t ParseStamp(const std::string& stamp) {
  std::tm tm{};
  if (stamp.size() != 20 || !strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return -1;
  return timegm(&tm);
}
