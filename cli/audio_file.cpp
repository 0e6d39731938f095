// SPDX-License-Identifier: GPL-3.0-or-later
// FLAC is read through libFLAC and every other format through libsndfile's float scaling, mixed
// and converted to 8000 Hz by the RateConverter; a 16-bit file at 8000 Hz comes back bit for bit.
#include "cli/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/command_line.h"
#include "cli/flac_stream.h"
#include "cli/output_file.h"
#include "core/rate_converter.h"

namespace {
constexpr int kRate = 8000;
constexpr size_t kChunkFrames = 65536;  // input frames read at a time: few system calls
// No format packs more frames than this into a byte (FLAC's digital silence, the best case, about
// 300): a header claiming more is not believed, and the file is read as a stream.
constexpr uint64_t kMostFramesPerByte = 4096;
// A WAV data length at least this large is a writer's "unknown" (arecord's 0x7fffffff, a pipe's
// 0xffffffff), not a length that was cut short.
constexpr long long kUnknownWavLength = 0x7fff0000;

// Finite but huge input can still overflow a mix or the converter to infinity or NaN: those
// are clamped or silenced here, never cast as they are.
int16_t ToSample(float v) {
  float scaled = std::nearbyint(v * 32768.0f);
  if (std::isnan(scaled)) return 0;
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// The first `want` bytes of a pipe, left in it for the next reader (fewer at its end). Waits for
// the writer's first bytes as a read would.
std::string PeekPipe(int fd, size_t want) {
  std::string seen;
  int scratch[2];
  if (pipe2(scratch, O_CLOEXEC) != 0) return seen;
  for (;;) {
    ssize_t n = tee(fd, scratch[1], want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or not a pipe (a socket)
    seen.resize(static_cast<size_t>(n));
    if (read(scratch[0], seen.data(), seen.size()) != n || seen.size() >= want) break;
    usleep(10000);  // a short first write: the rest is on its way
  }
  close(scratch[0]);
  close(scratch[1]);
  return seen;
}

// The first bytes of a file from where fd stands, which it keeps.
std::string PeekFile(int fd, size_t want) {
  std::string seen(want, '\0');
  const off_t at = lseek(fd, 0, SEEK_CUR);
  const ssize_t n = at < 0 ? -1 : pread(fd, seen.data(), want, at);
  seen.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return seen;
}

// True when libsndfile found a WAV's data chunk longer than the file: the file was cut. (Its log
// is the only place that length is kept; libsndfile reads what is there.)
bool WavCutShort(SNDFILE* file) {
  char log[8192];
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  for (const char* line = log; line && *line; line = std::strchr(line, '\n')) {
    if (*line == '\n') ++line;
    long long claimed = 0, there = 0;
    if (std::sscanf(line, "data : %lld (should be %lld)", &claimed, &there) == 2) {
      return claimed > there && claimed < kUnknownWavLength;
    }
  }
  return false;
}

std::string Seconds(uint64_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / rate);
  return text;
}

}  // namespace

struct AudioFileReader::Impl {
  std::string path;  // as messages show it
  std::string error;
  SNDFILE* file = nullptr;  // every format but FLAC
  std::unique_ptr<FlacStream> flac;
  int fd = -1;  // the input's own descriptor, when not standard input
  bool ownsFd = false;
  int rate = 0, channels = 0;
  uint64_t fileBytes = 0;     // a regular file's size; 0 for a stream
  uint64_t headerFrames = 0;  // the length the header names, when it is believed
  RateConverter converter;
  uint64_t framesRead = 0;
  uint64_t nonFinite = 0;
  bool inputDone = false;
  // Damage libsndfile met, or a failure after some audio, where the reading stopped (in input
  // frames).
  bool stopped = false;
  uint64_t stoppedAt = 0;
  std::vector<float> floats;  // interleaved input
  std::vector<float> mono;    // mixed input waiting for the converter
  size_t monoStart = 0;
  std::vector<float> converted;

  ~Impl() {
    if (file) sf_close(file);
    flac.reset();
    if (ownsFd) close(fd);
  }

  // The input stops here: what came before stands; a failure before any audio is the error.
  sf_count_t StopAt(const std::string& reason) {
    if (framesRead == 0) {
      error = "cannot read " + path + ": " + reason;
      return -1;
    }
    stopped = true;
    stoppedAt = framesRead;
    return 0;
  }

  // The next input frames as floats, NaN and infinity made silence; 0 at the end, -1 on error.
  sf_count_t ReadFloats(sf_count_t frames) {
    if (stopped) return 0;
    floats.resize(static_cast<size_t>(frames) * channels);
    sf_count_t got;
    if (flac) {
      std::string reason;
      got = flac->Read(floats.data(), static_cast<size_t>(frames), reason);
      if (got < 0) return StopAt(reason);
    } else {
      got = sf_readf_float(file, floats.data(), frames);
      if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) {
        if (got <= 0) return StopAt(sf_strerror(file));
        stopped = true;
        stoppedAt = framesRead + static_cast<uint64_t>(got);
      } else if (got == 0 && fileBytes > 0 && WavCutShort(file)) {
        stopped = true;
        stoppedAt = framesRead;
      }
      for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i) {
        if (!std::isfinite(floats[i])) {
          floats[i] = 0.0f;
          ++nonFinite;
        }
      }
    }
    framesRead += static_cast<uint64_t>(got);
    return got;
  }

  // FLAC from fd, which stands at its start; size 0 for a stream.
  bool OpenFlac(int from, uint64_t size, std::string& reason) {
    flac = std::make_unique<FlacStream>();
    if (!flac->Open(from, size, reason)) return false;
    rate = flac->Rate();
    channels = flac->Channels();
    if (size > 0 && flac->HeaderFrames() <= size * kMostFramesPerByte) {
      headerFrames = flac->HeaderFrames();
    }
    return true;
  }

  bool OpenSndfile(SNDFILE* opened, const SF_INFO& info) {
    file = opened;
    rate = info.samplerate;
    channels = info.channels;
    if (info.seekable && info.frames != SF_COUNT_MAX &&
        (fileBytes == 0 || static_cast<uint64_t>(info.frames) <= fileBytes * kMostFramesPerByte)) {
      headerFrames = static_cast<uint64_t>(info.frames);
    }
    return file != nullptr;
  }

  // A FIFO or pipe: FLAC to libFLAC, anything else to libsndfile's own pipe reading.
  bool OpenStream(int from, std::string& reason) {
    if (PeekPipe(from, 4) == "fLaC") return OpenFlac(from, 0, reason);
    SF_INFO info{};
    SNDFILE* opened = sf_open_fd(from, SFM_READ, &info, SF_FALSE);
    reason = sf_strerror(nullptr);
    return opened && OpenSndfile(opened, info);
  }

  // A regular file, by path or as standard input. FLAC goes to libFLAC, also behind an ID3 tag,
  // which hides it from the first bytes but not from libsndfile.
  bool OpenFile(const std::string& name, bool standard, std::string& reason) {
    int from = STDIN_FILENO;
    if (!standard) {
      fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        reason = Reason(errno);
        return false;
      }
      ownsFd = true;
      from = fd;
    }
    const off_t start = lseek(from, 0, SEEK_CUR);
    if (PeekFile(from, 4) == "fLaC") return OpenFlac(from, fileBytes, reason);
    SF_INFO info{};
    SNDFILE* opened = sf_open_fd(from, SFM_READ, &info, SF_FALSE);
    if (!opened) {
      reason = sf_strerror(nullptr);
      return false;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && start >= 0 &&
        lseek(from, start, SEEK_SET) == start) {
      sf_close(opened);
      return OpenFlac(from, fileBytes, reason);
    }
    if (info.seekable && info.frames == 0) {
      sf_close(opened);
      reason = "";  // the caller's own words
      return false;
    }
    return OpenSndfile(opened, info);
  }
};

AudioFileReader::AudioFileReader() : impl_(std::make_unique<Impl>()) {}
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::Open(const std::string& path, std::string& error) {
  Impl& d = *impl_;
  d.path = ShownPath(path, false);
  const std::string cannot = "cannot read " + d.path + ": ";
  struct stat st {};
  const bool standard = IsStandardStream(path);
  if (standard ? fstat(STDIN_FILENO, &st) != 0 : stat(path.c_str(), &st) != 0) {
    error = cannot + Reason(errno);
    return false;
  }
  if (standard && isatty(STDIN_FILENO)) {
    error = cannot + "it is a terminal (pipe a recording into it)";
    return false;
  }
  const bool stream = S_ISFIFO(st.st_mode) || (standard && S_ISSOCK(st.st_mode));
  if (!S_ISREG(st.st_mode) && !stream) {
    error = cannot + KindReason(st.st_mode);
    return false;
  }
  std::string reason;
  bool opened;
  if (stream) {
    int fd = STDIN_FILENO;
    if (!standard) {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer, as cat would
      if (fd < 0) {
        error = cannot + Reason(errno);
        return false;
      }
      d.fd = fd;
      d.ownsFd = true;
    }
    opened = d.OpenStream(fd, reason);
  } else {
    d.fileBytes = static_cast<uint64_t>(st.st_size);
    opened = d.OpenFile(path, standard, reason);
    if (!opened && reason.empty()) {
      error = d.path + " holds no audio";
      return false;
    }
  }
  if (!opened) {
    error = cannot + reason;
    return false;
  }
  if (d.channels < 1) {
    error = cannot + "no audio in it";
    return false;
  }
  if (d.rate < kLowestRate || d.rate > kHighestRate) {
    error = cannot + "sample rate " + std::to_string(d.rate) + " Hz not supported (" +
            std::to_string(kLowestRate) + "–" + std::to_string(kHighestRate) + ")";
    return false;
  }
  if (d.rate != kRate && !d.converter.Setup(d.rate, kRate, kChunkFrames, &reason)) {
    error = "cannot convert the sample rate: " + reason;
    return false;
  }
  return true;
}

long AudioFileReader::Read(int16_t* out, size_t count) {
  Impl& d = *impl_;
  const int channels = d.channels;
  if (!d.converter.Active()) {
    // Each channel scaled on its own and mixed as integers, so 16-bit samples come back exactly.
    sf_count_t got = d.ReadFloats(static_cast<sf_count_t>(std::min(count, kChunkFrames)));
    if (got < 0) return -1;
    for (sf_count_t i = 0; i < got; ++i) {
      long sum = 0;
      for (int c = 0; c < channels; ++c) sum += ToSample(d.floats[i * channels + c]);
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
      sf_count_t got = d.ReadFloats(kChunkFrames);
      if (got < 0) return -1;
      d.mono.resize(static_cast<size_t>(got));
      d.monoStart = 0;
      for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += d.floats[i * channels + c];
        d.mono[i] = sum / channels;
      }
      if (got == 0) d.inputDone = true;
    }
    const RateConverter::Counts c =
        d.converter.Convert(d.mono.data() + d.monoStart, d.mono.size() - d.monoStart,
                            d.converted.data() + produced, count - produced, d.inputDone);
    d.monoStart += c.used;
    produced += c.made;
    if (d.inputDone && c.made == 0 && d.monoStart == d.mono.size()) break;
  }
  for (size_t i = 0; i < produced; ++i) out[i] = ToSample(d.converted[i]);
  return static_cast<long>(produced);
}

const std::string& AudioFileReader::Error() const {
  return impl_->error;
}

bool AudioFileReader::KnownLength() const {
  return impl_->headerFrames > 0;
}

uint64_t AudioFileReader::ExpectedSamples() const {
  if (!KnownLength()) return 0;
  return static_cast<uint64_t>(static_cast<double>(impl_->headerFrames) * kRate / impl_->rate);
}

double AudioFileReader::Progress() const {
  const Impl& d = *impl_;
  if (d.flac) return d.flac->Progress();
  if (!KnownLength()) return 0.0;
  return std::min(1.0, static_cast<double>(d.framesRead) / static_cast<double>(d.headerFrames));
}

uint64_t AudioFileReader::NonFiniteSamples() const {
  return impl_->nonFinite;
}

std::string AudioFileReader::DamageWarning() const {
  const Impl& d = *impl_;
  int places = 0;
  uint64_t first = 0, last = 0;
  bool ends = false;
  if (d.flac) {
    places = d.flac->DamagedPlaces();
    first = d.flac->FirstDamage();
    last = d.flac->LastDamage();
    ends = d.flac->EndsInDamage();
  }
  if (d.stopped && !ends) {  // a failure that ended the input after the decoder's own damage
    if (places == 0) first = d.stoppedAt;
    last = d.stoppedAt;
    ++places;
    ends = true;
  }
  if (places == 0) return "";
  const std::string at = Seconds(first, d.rate);
  if (places == 1) {
    return d.path + " is damaged at " + at + "; read what came before" + (ends ? "" : " and after");
  }
  return d.path + " is damaged in " + std::to_string(places) + " places, the first at " + at +
         (ends ? ", the last at " + Seconds(last, d.rate) + "; read what came before and between"
               : "; read what came before, between and after");
}

std::string LessThanABlock(const std::string& path) {
  return ShownPath(path, false) + " holds less than one block (0.256 s) of audio";
}

int WavContainerFor(uint64_t frames) {
  return frames <= kMaxWavFrames ? SF_FORMAT_WAV : SF_FORMAT_RF64;
}

WavWriter::~WavWriter() {
  if (file_) sf_close(file_);
}

bool WavWriter::Open(int fd, bool stream, uint64_t frames, std::string& reason) {
  fd_ = fd;
  stream_ = stream;
  expected_ = frames;
  written_ = 0;
  if (stream) {
    if (frames > kMaxWavFrames) {
      reason = "more audio than a WAV file on standard output can hold (4 GiB)";
      return false;
    }
    // RIFF, then the format (PCM, 1 channel, 8000 Hz, 16000 bytes/s, 2-byte frames, 16 bits),
    // then the data: all little-endian.
    const uint32_t data = static_cast<uint32_t>(frames * 2);
    uint8_t header[44];
    auto put32 = [&](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](int at, uint16_t v) {
      header[at] = static_cast<uint8_t>(v);
      header[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, data);
    return WriteAll(header, sizeof header, reason);
  }
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = WavContainerFor(frames) | SF_FORMAT_PCM_16;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    reason = sf_strerror(nullptr);
    return false;
  }
  return true;
}

bool WavWriter::WriteAll(const void* data, size_t bytes, std::string& reason) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = Reason(errno);
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool WavWriter::Write(const int16_t* samples, size_t count, std::string& reason) {
  written_ += count;
  if (written_ > expected_) {
    reason = "more audio than announced";
    return false;
  }
  if (stream_) {
    uint8_t bytes[4096];
    for (size_t done = 0; done < count;) {
      size_t n = std::min(count - done, sizeof bytes / 2);
      for (size_t i = 0; i < n; ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[done + i]);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      if (!WriteAll(bytes, 2 * n, reason)) return false;
      done += n;
    }
    return true;
  }
  const sf_count_t n = static_cast<sf_count_t>(count);
  if (sf_write_short(file_, samples, n) != n) {
    reason = sf_strerror(file_);
    return false;
  }
  return true;
}

bool WavWriter::Close(std::string& reason) {
  bool ok = written_ == expected_;
  if (!ok) reason = "less audio than announced";
  if (file_) {
    if (sf_close(file_) != 0 && ok) {
      reason = sf_strerror(nullptr);
      ok = false;
    }
    file_ = nullptr;
  }
  return ok;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
  OutputFile file;
  WavWriter wav;
  std::string reason;
  if (!file.Open(path, error)) return false;
  if (!wav.Open(file.Fd(), file.IsStandardOutput(), samples.size(), reason) ||
      !wav.Write(samples.data(), samples.size(), reason) || !wav.Close(reason)) {
    error = "cannot write " + ShownPath(path, true) + ": " + reason;
    return false;
  }
  return CommitOutputs({&file}, error);
}
