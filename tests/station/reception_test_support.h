// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the reception tests: a test clock moved by hand, a message through the test channel,
// and an archive's files, pictures and audio read back the way a person or `read` would.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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

// A PNG as libpng reads it whole: every row decoded, its text chunks wherever they are.
struct PngPicture {
  bool ok = false;  // false: libpng failed somewhere, the rest empty
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row after row
  std::map<std::string, std::string> texts;
  uint32_t Pixel(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

namespace png_reading {
struct Source {
  const std::string* bytes;
  size_t at;
};
inline void Read(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->at + count > source->bytes->size()) png_error(png, "cut short");
  std::copy_n(source->bytes->data() + source->at, count, out);
  source->at += count;
}
inline void Quiet(png_structp, png_const_charp) {}
}  // namespace png_reading

// bytes: a whole file as read at one moment.
inline PngPicture DecodePng(const std::string& bytes) {
  PngPicture out;
  // Everything with a destructor is made before the setjmp; libpng's errors come back to it.
  png_reading::Source source{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_reading::Quiet,
                                           png_reading::Quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return out;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngPicture{};
  }
  png_set_read_fn(png, &source, png_reading::Read);
  png_read_png(png, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_STRIP_ALPHA, nullptr);
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const bool rgb = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB;
  png_bytepp rows = png_get_rows(png, info);
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  out.ok = rgb;
  out.width = width;
  out.height = height;
  for (uint32_t y = 0; rgb && y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const png_byte* p = rows[y] + 3 * x;
      out.pixels.push_back((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
  }
  for (int i = 0; i < count; ++i)
    out.texts[text[i].key] = std::string(text[i].text, text[i].text_length);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

inline PngPicture ReadPng(const std::filesystem::path& path) {
  return DecodePng(ReadText(path));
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
