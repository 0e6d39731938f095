// SPDX-License-Identifier: GPL-3.0-or-later
// Every format read through libsndfile's float scaling, mixed and converted to 8000 Hz by
// libsamplerate; a 16-bit file at 8000 Hz comes back bit for bit, as it was played.
#include "cli/audio_file.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_file.h"

namespace {
constexpr int kRate = 8000;
constexpr size_t kChunkFrames = 65536;  // input frames read at a time: few system calls

// Finite but huge input can still overflow a mix or the converter to infinity or NaN: those
// are clamped or silenced here, never cast as they are.
int16_t ToSample(float v) {
  float scaled = std::nearbyint(v * 32768.0f);
  if (std::isnan(scaled)) return 0;
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// FLAC over a pipe or FIFO, which libsndfile cannot read there itself: having recognised the
// format it seeks back to the start, which a pipe cannot do. Through this virtual file it can:
// the first bytes are kept, later forward seeks read and drop, and past kHeadBytes the stream is
// read straight through. (Other formats go to libsndfile's own pipe reading, which, unlike a
// virtual file, does not look for chunks after the audio and so never reads the stream ahead.)
struct StreamSource {
  static constexpr size_t kHeadBytes = 1 << 20;
  int fd = -1;
  std::vector<char> head;  // bytes 0.. of the stream while it is still kept whole
  sf_count_t pos = 0, pulled = 0;

  bool Whole() const { return static_cast<sf_count_t>(head.size()) == pulled; }

  sf_count_t Pull(char* out, sf_count_t n) {
    sf_count_t got = 0;
    while (got < n) {
      ssize_t r = read(fd, out + got, static_cast<size_t>(n - got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    if (Whole() && head.size() + static_cast<size_t>(got) <= kHeadBytes) {
      head.insert(head.end(), out, out + got);
    } else if (!head.empty()) {
      std::vector<char>().swap(head);  // no way back any more
    }
    pulled += got;
    return got;
  }

  static sf_count_t Length(void*) { return SF_COUNT_MAX; }  // as libsndfile takes a pipe's
  static sf_count_t Tell(void* user) { return static_cast<StreamSource*>(user)->pos; }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

  static sf_count_t ReadAt(void* data, sf_count_t n, void* user) {
    StreamSource& s = *static_cast<StreamSource*>(user);
    char* out = static_cast<char*>(data);
    sf_count_t done = 0;
    while (done < n) {
      if (s.pos < s.pulled) {  // served again from the kept start
        if (!s.Whole()) break;
        sf_count_t k = std::min(n - done, s.pulled - s.pos);
        std::memcpy(out + done, s.head.data() + s.pos, static_cast<size_t>(k));
        s.pos += k;
        done += k;
        continue;
      }
      sf_count_t got = s.Pull(out + done, n - done);
      if (got <= 0) break;
      s.pos += got;
      done += got;
    }
    return done;
  }

  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    StreamSource& s = *static_cast<StreamSource*>(user);
    sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.pos + offset : -1;
    if (target < 0) return -1;
    if (target <= s.pulled) {
      if (target < s.pulled && !s.Whole()) return -1;
      s.pos = target;
      return target;
    }
    s.pos = s.pulled;
    std::vector<char> skipped(static_cast<size_t>(std::min<sf_count_t>(target - s.pulled, 65536)));
    while (s.pulled < target) {
      sf_count_t want =
          std::min<sf_count_t>(target - s.pulled, static_cast<sf_count_t>(skipped.size()));
      if (s.Pull(skipped.data(), want) <= 0) break;
    }
    s.pos = s.pulled;
    return s.pos;
  }
};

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

}  // namespace

struct AudioFileReader::Impl {
  std::string path;  // as messages show it
  std::string error;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  int streamFd = -1;
  bool ownsStreamFd = false;
  StreamSource stream;
  SRC_STATE* converter = nullptr;
  sf_count_t framesRead = 0;
  uint64_t nonFinite = 0;
  bool inputDone = false;
  std::vector<float> floats;  // interleaved input
  std::vector<int16_t> shorts;  // interleaved 16-bit input, read as it is stored
  std::vector<float> mono;    // mixed input waiting for the converter
  size_t monoStart = 0;
  std::vector<float> converted;

  ~Impl() {
    if (converter) src_delete(converter);
    if (file) sf_close(file);
    if (ownsStreamFd) close(streamFd);
  }

  // The next input frames as floats, NaN and infinity made silence; 0 at the end, -1 on error.
  sf_count_t ReadFloats(sf_count_t frames) {
    floats.resize(static_cast<size_t>(frames) * info.channels);
    sf_count_t got = sf_readf_float(file, floats.data(), frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) {
      error = "cannot read " + path + ": " + sf_strerror(file);
      return -1;
    }
    for (size_t i = 0; i < static_cast<size_t>(got) * info.channels; ++i) {
      if (!std::isfinite(floats[i])) {
        floats[i] = 0.0f;
        ++nonFinite;
      }
    }
    framesRead += got;
    return got;
  }

  bool OpenStream(int fd) {
    streamFd = fd;
    if (PeekPipe(fd, 4) != "fLaC") {
      file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
      return file != nullptr;
    }
    stream.fd = fd;
    SF_VIRTUAL_IO io{StreamSource::Length, StreamSource::Seek, StreamSource::ReadAt,
                     StreamSource::Write, StreamSource::Tell};
    file = sf_open_virtual(&io, SFM_READ, &info, &stream);
    info.seekable = SF_FALSE;  // libsndfile takes every virtual file for seekable
    return file != nullptr;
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
  bool opened;
  if (stream) {
    int fd = STDIN_FILENO;
    if (!standard) {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer, as cat would
      if (fd < 0) {
        error = cannot + Reason(errno);
        return false;
      }
      d.ownsStreamFd = true;
    }
    opened = d.OpenStream(fd);
  } else if (standard) {
    d.file = sf_open_fd(STDIN_FILENO, SFM_READ, &d.info, SF_FALSE);
    opened = d.file != nullptr;
  } else {
    d.file = sf_open(path.c_str(), SFM_READ, &d.info);
    opened = d.file != nullptr;
  }
  if (!opened) {
    error = cannot + sf_strerror(nullptr);
    return false;
  }
  if (d.info.channels < 1) {
    error = cannot + "no audio in it";
    return false;
  }
  if (d.info.samplerate < kLowestRate || d.info.samplerate > kHighestRate) {
    error = cannot + "sample rate " + std::to_string(d.info.samplerate) + " Hz not supported (" +
            std::to_string(kLowestRate) + "–" + std::to_string(kHighestRate) + ")";
    return false;
  }
  if (d.info.seekable && d.info.frames == 0) {
    error = d.path + " holds no audio";
    return false;
  }
  if (d.info.samplerate != kRate) {
    int err = 0;
    d.converter = src_new(SRC_SINC_FASTEST, 1, &err);
    if (!d.converter) {
      error = std::string("cannot convert the sample rate: ") + src_strerror(err);
      return false;
    }
  }
  return true;
}

long AudioFileReader::Read(int16_t* out, size_t count) {
  Impl& d = *impl_;
  const int channels = d.info.channels;
  if (!d.converter && (d.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
    // 16-bit samples are taken as they are stored: the same values the scaled reading gives,
    // without a trip through floating point for every sample of a long recording.
    const sf_count_t frames = static_cast<sf_count_t>(std::min(count, kChunkFrames));
    d.shorts.resize(static_cast<size_t>(frames) * channels);
    const sf_count_t got = sf_readf_short(d.file, d.shorts.data(), frames);
    if (got < frames && sf_error(d.file) != SF_ERR_NO_ERROR) {
      d.error = "cannot read " + d.path + ": " + sf_strerror(d.file);
      return -1;
    }
    d.framesRead += got;
    if (channels == 1) {
      std::copy(d.shorts.begin(), d.shorts.begin() + got, out);
      return static_cast<long>(got);
    }
    for (sf_count_t i = 0; i < got; ++i) {
      long sum = 0;
      for (int c = 0; c < channels; ++c) sum += d.shorts[i * channels + c];
      out[i] = static_cast<int16_t>(sum / channels);
    }
    return static_cast<long>(got);
  }
  if (!d.converter) {
    // Each channel scaled on its own and mixed as integers, as a 16-bit file always was.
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
    SRC_DATA data{};
    data.data_in = d.mono.data() + d.monoStart;
    data.input_frames = static_cast<long>(d.mono.size() - d.monoStart);
    data.data_out = d.converted.data() + produced;
    data.output_frames = static_cast<long>(count - produced);
    data.src_ratio = static_cast<double>(kRate) / d.info.samplerate;
    data.end_of_input = d.inputDone ? 1 : 0;
    if (int err = src_process(d.converter, &data); err != 0) {
      d.error = "cannot read " + d.path + ": " + src_strerror(err);
      return -1;
    }
    d.monoStart += static_cast<size_t>(data.input_frames_used);
    produced += static_cast<size_t>(data.output_frames_gen);
    if (d.inputDone && data.output_frames_gen == 0 && d.monoStart == d.mono.size()) break;
  }
  for (size_t i = 0; i < produced; ++i) out[i] = ToSample(d.converted[i]);
  return static_cast<long>(produced);
}

const std::string& AudioFileReader::Error() const {
  return impl_->error;
}

bool AudioFileReader::KnownLength() const {
  return impl_->info.seekable && impl_->info.frames > 0;
}

uint64_t AudioFileReader::ExpectedSamples() const {
  if (!KnownLength()) return 0;
  return static_cast<uint64_t>(static_cast<double>(impl_->info.frames) * kRate /
                               impl_->info.samplerate);
}

double AudioFileReader::Progress() const {
  if (!KnownLength()) return 0.0;
  return std::min(1.0, static_cast<double>(impl_->framesRead) / impl_->info.frames);
}

uint64_t AudioFileReader::NonFiniteSamples() const {
  return impl_->nonFinite;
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
