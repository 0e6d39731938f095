// Reading through libsndfile with channel mixing and libsamplerate conversion to 8000 Hz;
// 8000 Hz input is read as integers, untouched, so an encoded file decodes bit for bit.
#include "cli/audio_file.h"

#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/replace_file.h"

namespace {
constexpr int kRate = 8000;
constexpr size_t kChunkFrames = 4096;  // input frames read at a time

int16_t ToSample(float v) {
  float scaled = std::nearbyint(v * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}
}  // namespace

struct AudioFileReader::Impl {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  SRC_STATE* converter = nullptr;
  sf_count_t framesRead = 0;
  bool inputDone = false;
  std::vector<short> shorts;  // interleaved input, 8000 Hz path
  std::vector<float> floats;  // interleaved input, converting path
  std::vector<float> mono;    // mixed input waiting for the converter
  size_t monoStart = 0;
  std::vector<float> converted;

  ~Impl() {
    if (converter) src_delete(converter);
    if (file) sf_close(file);
  }
};

AudioFileReader::AudioFileReader() : impl_(std::make_unique<Impl>()) {}
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": no such file";
    return false;
  }
  impl_->file = sf_open(path.c_str(), SFM_READ, &impl_->info);
  if (!impl_->file) {
    error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (impl_->info.channels < 1 || impl_->info.samplerate < 1) {
    error = "cannot read " + path + ": no audio in it";
    return false;
  }
  if (impl_->info.frames == 0) {
    error = path + " holds no audio";
    return false;
  }
  if (impl_->info.samplerate != kRate) {
    int err = 0;
    impl_->converter = src_new(SRC_SINC_FASTEST, 1, &err);
    if (!impl_->converter) {
      error = std::string("cannot convert the sample rate: ") + src_strerror(err);
      return false;
    }
  }
  return true;
}

long AudioFileReader::Read(int16_t* out, size_t count) {
  Impl& d = *impl_;
  const int channels = d.info.channels;
  if (!d.converter) {
    d.shorts.resize(count * channels);
    sf_count_t got = sf_readf_short(d.file, d.shorts.data(), static_cast<sf_count_t>(count));
    if (got < 0) return -1;
    d.framesRead += got;
    for (sf_count_t i = 0; i < got; ++i) {
      long sum = 0;
      for (int c = 0; c < channels; ++c) sum += d.shorts[i * channels + c];
      out[i] = static_cast<int16_t>(sum / channels);
    }
    return static_cast<long>(got);
  }
  // Converting path: feed mixed input to the converter until `count` samples come out or the
  // input is exhausted and the converter drained.
  size_t produced = 0;
  d.converted.resize(count);
  while (produced < count) {
    if (d.monoStart == d.mono.size() && !d.inputDone) {
      d.floats.resize(kChunkFrames * channels);
      sf_count_t got = sf_readf_float(d.file, d.floats.data(), kChunkFrames);
      if (got < 0) return -1;
      d.framesRead += got;
      d.mono.resize(static_cast<size_t>(got));
      d.monoStart = 0;
      for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += d.floats[i * channels + c];
        d.mono[i] = sum / channels;
      }
      if (got == 0) d.inputDone = true;
    }
    SRC_DATA data{};
    data.data_in = d.mono.data() + d.monoStart;
    data.input_frames = static_cast<long>(d.mono.size() - d.monoStart);
    data.data_out = d.converted.data() + produced;
    data.output_frames = static_cast<long>(count - produced);
    data.src_ratio = static_cast<double>(kRate) / d.info.samplerate;
    data.end_of_input = d.inputDone ? 1 : 0;
    if (src_process(d.converter, &data) != 0) return -1;
    d.monoStart += static_cast<size_t>(data.input_frames_used);
    produced += static_cast<size_t>(data.output_frames_gen);
    if (d.inputDone && data.output_frames_gen == 0 && d.monoStart == d.mono.size()) break;
  }
  for (size_t i = 0; i < produced; ++i) out[i] = ToSample(d.converted[i]);
  return static_cast<long>(produced);
}

double AudioFileReader::Progress() const {
  if (impl_->info.frames <= 0) return 1.0;
  return std::min(1.0, static_cast<double>(impl_->framesRead) / impl_->info.frames);
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
  return ReplaceFile(
      path,
      [&](int fd, const std::string&) {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);  // closes fd when done
        if (!file) {
          close(fd);
          return false;
        }
        sf_count_t n = static_cast<sf_count_t>(samples.size());
        bool ok = sf_write_short(file, samples.data(), n) == n;
        return sf_close(file) == 0 && ok;
      },
      error);
}
