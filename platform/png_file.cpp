// SPDX-License-Identifier: GPL-3.0-or-later
// libpng reports errors through longjmp; every libpng call here sits behind one setjmp, and no
// object with a destructor lives across it.
#include "platform/png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/replace_file.h"

namespace {
// Errors end in the setjmp below and warnings are dropped: the caller says what failed, in one
// line, naming the file.
[[noreturn]] void Fail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void Ignore(png_structp, png_const_charp) {}
}  // namespace

// Kept on the heap, so the handles and the failed flag still hold their values after a longjmp,
// which may spoil locals changed since setjmp.
struct PngWriter::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_byte> row;
  std::vector<PngText> texts;  // held here: libpng points into them until the header is out
  std::vector<png_text> chunks;
  uint32_t width = 0;
  bool failed = false;
};

// The handles may still be null if Start stopped halfway; libpng accepts that. The FILE is not
// closed here and stays the caller's.
PngWriter::~PngWriter() {
  if (state_) {
    png_destroy_write_struct(&state_->png, &state_->info);
    delete state_;
  }
}

// Works once per writer: a second call returns false, even after a failed first one. Rejected
// sizes return before any state exists, so WriteRow and Finish then refuse as well.
bool PngWriter::Start(std::FILE* file, uint32_t width, uint32_t height,
                      const std::vector<PngText>& texts) {
  if (state_ || width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
    return false;
  state_ = new State;
  state_->width = width;
  state_->row.resize(static_cast<size_t>(width) * 3);
  state_->texts = texts;
  // Runs over the writer's own copy, since png_text wants non-const pointers. The copy must not be
  // resized or edited afterwards, or these pointers would dangle.
  for (PngText& t : state_->texts) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = t.keyword.data();
    chunk.text = t.text.data();
    chunk.text_length = t.text.size();
    state_->chunks.push_back(chunk);
  }
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
  // The comma expression marks the writer as failed and returns false.
  if (!state_->png) return state_->failed = true, false;
  state_->info = png_create_info_struct(state_->png);
  if (!state_->info) return state_->failed = true, false;
  // Each method arms its own setjmp, because jumping into a function that has already returned is
  // undefined.
  if (setjmp(png_jmpbuf(state_->png))) return state_->failed = true, false;
  png_init_io(state_->png, file);
  png_set_IHDR(state_->png, state_->info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!state_->chunks.empty()) {
    png_set_text(state_->png, state_->info, state_->chunks.data(),
                 static_cast<int>(state_->chunks.size()));
  }
  png_write_info(state_->png, state_->info);
  return true;
}

// Packs each pixel into three bytes, red first: 0x00FF8040 becomes FF, 80, 40, and the top byte is
// dropped. After one failure every later call returns false.
bool PngWriter::WriteRow(const uint32_t* pixels) {
  if (!state_ || state_->failed) return false;
  png_byte* out = state_->row.data();
  for (uint32_t x = 0; x < state_->width; ++x) {
    out[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
    out[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
    out[3 * x + 2] = static_cast<png_byte>(pixels[x]);
  }
  if (setjmp(png_jmpbuf(state_->png))) return state_->failed = true, false;
  png_write_row(state_->png, out);
  return true;
}

// The last bytes may still sit in the FILE's buffer afterwards, so success is certain only once
// the caller's flush and close succeed.
bool PngWriter::Finish() {
  if (!state_ || state_->failed) return false;
  if (setjmp(png_jmpbuf(state_->png))) return state_->failed = true, false;
  png_write_end(state_->png, nullptr);
  return true;
}

bool WritePngTo(int fd, uint32_t width, uint32_t height,
                const std::function<const uint32_t*(uint32_t y)>& row, int& errnum,
                const std::vector<PngText>& texts) {
  errno = 0;
  // fclose also closes the descriptor beneath it, so the stream gets a duplicate and fd survives.
  const int copy = dup(fd);
  std::FILE* file = copy >= 0 ? fdopen(copy, "wb") : nullptr;
  if (!file) {
    errnum = errno ? errno : EIO;
    // A failed fdopen does not take over the descriptor; errno is saved first because close may
    // change it.
    if (copy >= 0) close(copy);
    return false;
  }
  bool ok;
  {
    PngWriter png;
    ok = png.Start(file, width, height, texts);
    // If Start fails, row is never called.
    for (uint32_t y = 0; ok && y < height; ++y) {
      const uint32_t* pixels = row(y);
      if (!pixels) {
        errnum = errno ? errno : EIO;  // the rows' source failed; its reason stands
        std::fclose(file);
        return false;
      }
      ok = png.WriteRow(pixels);
    }
    ok = ok && png.Finish();
  }
  errno = 0;
  ok = std::fflush(file) == 0 && ok;
  const int saved = errno;
  // The call stands left of && so that the file is closed even when an earlier step failed.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) errnum = saved ? saved : errno ? errno : EIO;
  return ok;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height,
              const std::function<const uint32_t*(uint32_t y)>& row, std::string& error,
              const std::vector<PngText>& texts) {
  return ReplaceFile(
      path,
      [&](int fd, const std::string&) {
        int errnum = 0;
        const bool ok = WritePngTo(fd, width, height, row, errnum, texts);
        // Closes fd on success and failure alike, and a failed close fails the picture.
        return close(fd) == 0 && ok;
      },
      error);
}
