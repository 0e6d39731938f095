// SPDX-License-Identifier: GPL-3.0-or-later
// libFLAC finds the frames (each checked by its CRC) and rewrites the header block in place; the
// encoder writes a frame with one write call, so a writer's stop leaves at most one frame in part.
#include "platform/flac_mend.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The file as both libFLAC interfaces read it: by position, through pread and pwrite, so the
// descriptor's own offset is never moved.
struct Io {
  int fd;
  int64_t pos = 0;
  // Set by Read and IoWrite when a system call fails, 0 otherwise. MendFlac uses it to tell a disk
  // that cannot be read from a frame that does not decode.
  int errnum = 0;
  // The decoder's account of the frame it last handed out.
  bool frame = false, error = false;
  uint32_t blocksize = 0;
  bool streamInfo = false;
  // As the header gives it, samples per channel; 0 stands for unknown in FLAC.
  uint64_t headerSamples = 0;
};

// On failure the result is -1 and errno is still fstat's, which MendFlac passes on.
int64_t Size(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Serves the decoder directly and the metadata interface through IoRead. A short read is fine: the
// count goes back in bytes and pos moves by the same amount.
FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                   void* data) {
  Io& io = *static_cast<Io*>(data);
  ssize_t n;
  do n = pread(io.fd, buffer, *bytes, io.pos);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    io.errnum = errno;
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  *bytes = static_cast<size_t>(n);
  io.pos += n;
  // pread gives 0 only at or past the end of the file, since a failure has already returned above.
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 to, void* data) {
  static_cast<Io*>(data)->pos = static_cast<int64_t>(to);
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

// This is how far the file has been read, which runs ahead of what is decoded; libFLAC takes its
// unread buffer off it to give the decode position.
FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* at, void* data) {
  *at = static_cast<FLAC__uint64>(static_cast<Io*>(data)->pos);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                       void* data) {
  const int64_t size = Size(static_cast<Io*>(data)->fd);
  if (size < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  *length = static_cast<FLAC__uint64>(size);
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

// If the size cannot be had, -1 makes this true, so reading ends instead of going on without a
// limit.
FLAC__bool Eof(const FLAC__StreamDecoder*, void* data) {
  const Io& io = *static_cast<Io*>(data);
  return io.pos >= Size(io.fd);
}

// The decoded sound is dropped. What counts is that a frame came out and how many samples per
// channel it holds.
FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const[], void* data) {
  Io& io = *static_cast<Io*>(data);
  io.frame = true;
  io.blocksize = frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
  Io& io = *static_cast<Io*>(data);
  if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  io.streamInfo = true;
  io.headerSamples = m->data.stream_info.total_samples;
}

// The decoder may search on past damage for a later frame, so the flag is what lets MendFlac stop
// at the first bad one.
void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  static_cast<Io*>(data)->error = true;
}

// The metadata interface's callbacks, stdio-like, over the same Io.
size_t IoRead(void* ptr, size_t size, size_t count, FLAC__IOHandle h) {
  size_t bytes = size * count;
  if (Read(nullptr, static_cast<FLAC__byte*>(ptr), &bytes, h) ==
      FLAC__STREAM_DECODER_READ_STATUS_ABORT)
    return 0;
  // Whole items only, as fread counts them; the test on size avoids a division by zero.
  return size ? bytes / size : 0;
}

size_t IoWrite(const void* ptr, size_t size, size_t count, FLAC__IOHandle h) {
  Io& io = *static_cast<Io*>(h);
  const char* p = static_cast<const char*>(ptr);
  size_t left = size * count;
  while (left > 0) {
    const ssize_t n = pwrite(io.fd, p, left, io.pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so EIO stands in and the loop ends rather than
      // spinning.
      io.errnum = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
    io.pos += n;
  }
  // With 10 items of 4 bytes and a failure after 22 bytes, left is 18 and the result is 5 whole
  // items.
  return size ? (size * count - left) / size : 0;
}

int IoSeek(FLAC__IOHandle h, FLAC__int64 offset, int whence) {
  Io& io = *static_cast<Io*>(h);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io.pos : Size(io.fd);
  // Catches both a failed Size (-1) and a target before the start: from 100, an offset of -120 is
  // refused and pos stays put.
  if (base < 0 || base + offset < 0) return -1;
  io.pos = base + offset;
  return 0;
}

FLAC__int64 IoTell(FLAC__IOHandle h) {
  return static_cast<Io*>(h)->pos;
}

int IoEof(FLAC__IOHandle h) {
  return Eof(nullptr, h) ? 1 : 0;
}

// The header's STREAMINFO gets the length kept; its MD5 is set to "unknown", since the one the
// writer may have put there was for other samples.
bool SetLength(int fd, uint64_t samples) {
  Io io{fd};
  // No close callback: the descriptor stays the caller's.
  const FLAC__IOCallbacks callbacks{IoRead, IoWrite, IoSeek, IoTell, IoEof, nullptr};
  FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
  if (!chain) return false;
  bool ok = FLAC__metadata_chain_read_with_callbacks(chain, &io, callbacks);
  FLAC__Metadata_Iterator* it = ok ? FLAC__metadata_iterator_new() : nullptr;
  if (it) {
    FLAC__metadata_iterator_init(it, chain);
    FLAC__StreamMetadata* info = FLAC__metadata_iterator_get_block(it);
    // The iterator starts at the first block, which FLAC requires to be STREAMINFO.
    ok = info && info->type == FLAC__METADATA_TYPE_STREAMINFO;
    if (ok) {
      info->data.stream_info.total_samples = samples;
      std::memset(info->data.stream_info.md5sum, 0, sizeof info->data.stream_info.md5sum);
    }
    FLAC__metadata_iterator_delete(it);
  } else {
    ok = false;
  }
  // The same size as before, so written where it was: never the whole file again.
  ok = ok && !FLAC__metadata_chain_check_if_tempfile_needed(chain, false);
  io.pos = 0;
  ok = ok && FLAC__metadata_chain_write_with_callbacks(chain, false, &io, callbacks);
  FLAC__metadata_chain_delete(chain);
  return ok;
}

}  // namespace

// Reads the metadata blocks alone and decodes no sound, so the answer is the header's claim and
// not a count. On failure samples is left untouched.
bool FlacHeaderLength(int fd, int64_t& samples) {
  Io io{fd};
  const FLAC__IOCallbacks callbacks{IoRead, nullptr, IoSeek, IoTell, IoEof, nullptr};
  FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
  if (!chain) return false;
  bool ok = FLAC__metadata_chain_read_with_callbacks(chain, &io, callbacks);
  FLAC__Metadata_Iterator* it = ok ? FLAC__metadata_iterator_new() : nullptr;
  ok = it != nullptr;
  if (it) {
    FLAC__metadata_iterator_init(it, chain);
    const FLAC__StreamMetadata* info = FLAC__metadata_iterator_get_block(it);
    ok = info && info->type == FLAC__METADATA_TYPE_STREAMINFO;
    if (ok) samples = static_cast<int64_t>(info->data.stream_info.total_samples);
    FLAC__metadata_iterator_delete(it);
  }
  FLAC__metadata_chain_delete(chain);
  return ok;
}

// Decodes from the start to find where the last whole frame ends, truncates there, then corrects
// the header through SetLength. The order matters: the length is known only after the decoding,
// and a read error must be ruled out before anything is cut.
bool MendFlac(int fd, FlacMended& mended, int& errnum) {
  mended = {};
  const int64_t size = Size(fd);
  if (size < 0) {
    errnum = errno;
    return false;
  }
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (!decoder) {
    errnum = ENOMEM;
    return false;
  }
  Io io{fd};
  // The byte just after the last part worth keeping. It starts at the end of the metadata, so a
  // file without one whole frame is cut back to its header blocks, with 0 samples.
  uint64_t end = 0;
  int64_t samples = 0;
  if (FLAC__stream_decoder_init_stream(decoder, Read, Seek, Tell, Length, Eof, Write, Metadata,
                                       Error, &io) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
      FLAC__stream_decoder_process_until_end_of_metadata(decoder) && io.streamInfo && !io.error &&
      FLAC__stream_decoder_get_decode_position(decoder, &end)) {
    mended.flac = true;
    // Frame by frame, up to the first that does not decode whole.
    for (;;) {
      // Cleared for each frame, because at the end of the stream the call below succeeds without
      // handing out a frame, and a stale flag would count the last one twice.
      io.frame = io.error = false;
      const bool ok = FLAC__stream_decoder_process_single(decoder);
      uint64_t after = 0;
      if (!ok || !io.frame || io.error ||
          !FLAC__stream_decoder_get_decode_position(decoder, &after))
        break;
      // Moved only once the frame has passed every test. Three frames of 4096 samples ending at
      // byte 30000 give samples 12288; in a file of 31200 bytes, cutBytes is then 1200.
      end = after;
      samples += io.blocksize;
    }
  }
  FLAC__stream_decoder_delete(decoder);
  // A read error also ends the loop above. Returning here keeps good frames beyond it from being
  // cut off as if they were damaged.
  if (io.errnum) {
    errnum = io.errnum;
    return false;
  }
  // Not a FLAC stream is an answer, not a failure: true, with flac false and the file untouched.
  if (!mended.flac) return true;
  mended.samples = samples;
  mended.cutBytes = size - static_cast<int64_t>(end);
  if (mended.cutBytes > 0 && ftruncate(fd, static_cast<off_t>(end)) != 0) {
    errnum = errno;
    return false;
  }
  // A header that already agrees is not rewritten. If SetLength fails the result is still true,
  // and only header tells the caller.
  mended.header = io.headerSamples == static_cast<uint64_t>(samples) ||
                  SetLength(fd, static_cast<uint64_t>(samples));
  return true;
}
