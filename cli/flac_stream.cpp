// SPDX-License-Identifier: GPL-3.0-or-later
// libFLAC keeps going where libsndfile's FLAC reader gives up: after a lost sync or a frame whose
// checksum fails it looks for the next good frame, and fills the frames it lost with silence.
#include "cli/flac_stream.h"

#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// The bytes kept after the last good frame: more than the decoder's own buffer (8 KiB), so the
// frame's end is still among them when the decoder has moved on.
constexpr size_t kTailBytes = 65536;
// Bytes after the last frame that start no frame and are fewer than this are a writer's header
// update (27 from libsndfile onto a pipe), not damage.
constexpr size_t kAppendedBytes = 1024;

FLAC__StreamDecoder* Decoder(void* p) {
  return static_cast<FLAC__StreamDecoder*>(p);
}
}  // namespace

struct FlacStream::Callbacks {
  static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                            size_t* bytes, void* user) {
    FlacStream& s = *static_cast<FlacStream*>(user);
    for (;;) {
      const ssize_t n = read(s.fd_, buffer, *bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        s.readError_ = std::strerror(errno);
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
      }
      *bytes = static_cast<size_t>(n);
      s.consumed_ += static_cast<uint64_t>(n);
      s.tail_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      if (s.tail_.size() > kTailBytes) {  // a long stretch without a frame: its start is lost
        const size_t drop = s.tail_.size() - kTailBytes;
        s.tail_.erase(0, drop);
        s.tailStart_ += drop;
        s.tailAtFrameEnd_ = false;
      }
      return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
  }

  static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                            void* user) {
    *offset = static_cast<FlacStream*>(user)->consumed_;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* user) {
    FlacStream& s = *static_cast<FlacStream*>(user);
    const unsigned length = frame->header.blocksize;
    // A frame may in principle carry other channels than the stream: the stream's are kept.
    const unsigned channels = std::min<unsigned>(frame->header.channels, s.channels_);
    const unsigned bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : s.bits_;
    const float scale = 1.0f / static_cast<float>(uint64_t{1} << (bits - 1));
    // One step of the decoder can bring several frames: the silence for lost ones, then the next.
    const size_t at = s.frame_.size();
    s.frame_.resize(at + static_cast<size_t>(length) * s.channels_, 0.0f);
    for (unsigned c = 0; c < channels; ++c) {
      for (unsigned i = 0; i < length; ++i) {
        s.frame_[at + static_cast<size_t>(i) * s.channels_ + c] =
            static_cast<float>(buffer[c][i]) * scale;
      }
    }
    s.decoded_ += length;
    s.framesSinceDamage_ += length;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user) {
    FlacStream& s = *static_cast<FlacStream*>(user);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    s.rate_ = static_cast<int>(m->data.stream_info.sample_rate);
    s.channels_ = static_cast<int>(m->data.stream_info.channels);
    s.bits_ = static_cast<int>(m->data.stream_info.bits_per_sample);
    s.headerFrames_ = m->data.stream_info.total_samples;
    s.metadata_ = true;
  }

  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
    static_cast<FlacStream*>(user)->NoteDamage();
  }
};

FlacStream::FlacStream() = default;

FlacStream::~FlacStream() {
  if (decoder_) FLAC__stream_decoder_delete(Decoder(decoder_));
}

bool FlacStream::Open(int fd, uint64_t size, std::string& reason) {
  fd_ = fd;
  size_ = size;
  decoder_ = FLAC__stream_decoder_new();
  if (!decoder_) {
    reason = "out of memory";
    return false;
  }
  // Without a seek callback the decoder reads straight through, as from a pipe; telling where it
  // is lets it say where the last good frame ended.
  if (FLAC__stream_decoder_init_stream(Decoder(decoder_), Callbacks::Read, nullptr, Callbacks::Tell,
                                       nullptr, nullptr, Callbacks::Write, Callbacks::Metadata,
                                       Callbacks::Error,
                                       this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    reason = "cannot start the FLAC decoder";
    return false;
  }
  const bool read = FLAC__stream_decoder_process_until_end_of_metadata(Decoder(decoder_));
  if (!readError_.empty()) {
    reason = readError_;
    return false;
  }
  if (!read || !metadata_ || channels_ < 1 || bits_ < 4 || bits_ > 32) {
    reason = "its FLAC header is damaged";
    return false;
  }
  // Damage met in the metadata blocks after the header does not touch the audio.
  places_ = 0;
  framesSinceDamage_ = 0;
  KeepTailFromDecoded();
  return true;
}

void FlacStream::KeepTailFromDecoded() {
  FLAC__uint64 at = 0;
  tailAtFrameEnd_ = FLAC__stream_decoder_get_decode_position(Decoder(decoder_), &at) &&
                    at >= tailStart_ && at - tailStart_ <= tail_.size();
  if (!tailAtFrameEnd_) return;
  tail_.erase(0, static_cast<size_t>(at - tailStart_));
  tailStart_ = at;
}

void FlacStream::NoteDamage() {
  // Errors in a row, with no frame between, are one damaged place.
  if (places_ > 0 && framesSinceDamage_ == 0) return;
  if (places_ == 0) firstDamage_ = decoded_;
  previousDamage_ = lastDamage_;
  lastDamage_ = decoded_;
  ++places_;
  framesSinceDamage_ = 0;
}

void FlacStream::AtEnd() {
  ended_ = true;
  // What follows the last good frame: the start of a frame the end cut off (which the decoder
  // may pass over without a word), or bytes that start none. Those are no lost audio: a writer
  // that could not seek back (libsndfile onto a pipe) appends its header's last update there.
  const bool cutFrame = tailAtFrameEnd_ && tail_.size() >= 2 &&
                        static_cast<unsigned char>(tail_[0]) == 0xff &&
                        (static_cast<unsigned char>(tail_[1]) & 0xfe) == 0xf8;
  const bool appended = tailAtFrameEnd_ && !cutFrame && tail_.size() < kAppendedBytes;
  const bool damagedAtEnd = places_ > 0 && framesSinceDamage_ == 0;
  if (damagedAtEnd && appended && lastDamage_ == decoded_) {
    if (--places_ == 0) {
      firstDamage_ = lastDamage_ = 0;
    } else {
      lastDamage_ = previousDamage_;
    }
    framesSinceDamage_ = 1;  // what came before the appended bytes stands
  } else if (!damagedAtEnd && (cutFrame || headerFrames_ > decoded_)) {
    // Cut inside a frame, or at a frame's edge before the length the header names.
    NoteDamage();
  }
  endsInDamage_ = places_ > 0 && framesSinceDamage_ == 0;
}

long FlacStream::Read(float* out, size_t frames, std::string& reason) {
  const size_t channels = static_cast<size_t>(channels_);
  while (frameStart_ * channels >= frame_.size()) {
    if (ended_) return 0;
    frame_.clear();
    frameStart_ = 0;
    const bool going = FLAC__stream_decoder_process_single(Decoder(decoder_));
    if (!readError_.empty()) {
      reason = readError_;
      return -1;
    }
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(Decoder(decoder_));
    if (!frame_.empty()) KeepTailFromDecoded();
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
      AtEnd();
    } else if (!going) {
      reason = FLAC__StreamDecoderStateString[state];
      return -1;
    }
  }
  const size_t n = std::min(frames, frame_.size() / channels - frameStart_);
  std::copy_n(frame_.begin() + static_cast<long>(frameStart_ * channels), n * channels, out);
  frameStart_ += n;
  return static_cast<long>(n);
}

double FlacStream::Progress() const {
  if (size_ == 0) return 0.0;
  return std::min(1.0, static_cast<double>(consumed_) / static_cast<double>(size_));
}
