// SPDX-License-Identifier: GPL-3.0-or-later
// `quintor2 decode`: a recording through the receiver's own frame analysis and display step, in
// three steps: the command line read, the recording decoded, the pictures written.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "cli/command_line.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/picture_spool.h"
#include "core/analysis.h"
#include "core/display.h"
#include "core/pixels.h"
#include "core/signal_tables.h"
#include "core/state.h"

namespace {

constexpr const char* kDecodeHelp =
    "usage: quintor2 decode IN -o LINES.png [--waterfall WF.png] [--bandwidth 10|25|50]\n"
    "                       [--gain N] [--waterfall-sens N]\n"
    "\n"
    "Runs a recording through the receiver, as the window would, and writes the Hell lines\n"
    "(each finished line, then the line as the input left it) and, if asked, the waterfall\n"
    "(a row per analysed frame) as PNG. Then prints a summary line: blocks, frames, completed\n"
    "lines, overload frames, and any NaN or infinite samples, which are read as silence.\n"
    "\n"
    "  IN                    any file libsndfile reads (WAV, RF64, FLAC, Ogg, AIFF, AU...; 8, 16,\n"
    "                        24, 32-bit or float; 8000 to 192000 Hz; any number of channels);\n"
    "                        a FIFO, or - for standard input, is read as a stream: WAV, FLAC,\n"
    "                        Ogg, AIFF or AU with its header (not raw samples), for example\n"
    "                        arecord -f S16_LE -r 8000 | quintor2 decode - -o lines.png\n"
    "                        A recording that is cut or damaged is read up to the damage (FLAC\n"
    "                        also past it), with a warning saying where.\n"
    "  -o LINES.png          the picture of the Hell lines (required)\n"
    "  --waterfall WF.png    also the waterfall\n"
    "  --bandwidth 10|25|50  the receive bandwidth in Hz (default 25)\n"
    "  --gain N              the display sensitivity, 0 to 1000 (default 300)\n"
    "  --waterfall-sens N    the waterfall sensitivity, 1 to 5 (default 3)\n"
    "  -h, --help            this help\n"
    "\n"
    "Options also take the form --option=value; -- ends the options, so that\n"
    "the input file's name may start with -.\n"
    "\n"
    "A picture taller than 65535 rows (about 2 h 20 min of waterfall) goes on in numbered\n"
    "files: WF.png, WF-2.png, WF-3.png... Either picture may be - for standard output (not\n"
    "both, and only one file's worth); the summary line then goes to standard error.\n"
    "An output is never the input or the other output, and only regular files are replaced\n"
    "(keeping their permissions). The pictures appear together when the run succeeds; after\n"
    "a failure or an interrupt (Ctrl-C, SIGTERM) nothing is left behind.\n"
    "\n"
    "Exit status: 0 success, also when a damaged input was read in part; 1 a file could not be\n"
    "read or written, or holds less than one block (0.256 s) of audio; 2 a usage error.\n"
    "Interrupted, it ends by the signal (130 or 143 in the shell).\n";

constexpr int kPictureWidth = 512;  // the window's images
constexpr int kLineHeight = 24;

struct DecodeOptions {
  std::string in, out, waterfallPath;
  int bandwidth = 25;   // Hz: 10, 25 or 50
  int gain = 300;       // display sensitivity 0..1000
  int sensitivity = 3;  // waterfall sensitivity 1..5
  bool help = false;
};

class ProgressBar {
 public:
  explicit ProgressBar(bool shown) : shown_(shown) {}
  void Show(double fraction) {
    if (!shown_) return;
    int filled = static_cast<int>(fraction * 40);
    if (filled == last_) return;
    last_ = filled;
    std::fprintf(stderr, "\r[%-40.*s] %3d%%", filled, "########################################",
                 static_cast<int>(fraction * 100));
  }
  void Done() {
    if (shown_ && last_ >= 0) std::fputc('\n', stderr);
  }

 private:
  bool shown_;
  int last_ = -1;
};

// Returns -1 when the options are good, else the exit status after the message.
int ParseDecodeArgs(int argc, char** argv, DecodeOptions& o) {
  OptionReader reader(argc, argv, 2,
                      {{"-o", true},
                       {"--waterfall", true},
                       {"--bandwidth", true},
                       {"--gain", true},
                       {"--waterfall-sens", true},
                       {"-h", false},
                       {"--help", false}});
  for (Argument arg; reader.Next(arg);) {
    const std::string& a = arg.text;
    const char* v = arg.value.c_str();
    if (arg.kind == ArgumentKind::MissingValue) return Fail(a + " needs a value");
    if (arg.kind == ArgumentKind::UnwantedValue) return Fail(a + " takes no value");
    if (arg.kind == ArgumentKind::Unknown) {
      return Fail("unknown option " + a + " (see quintor2 decode --help)");
    } else if (arg.kind == ArgumentKind::Word) {
      if (!o.in.empty()) return Fail("decode takes one input file, not also " + a);
      o.in = a;
    } else if (IsHelpOption(a)) {
      o.help = true;
      return -1;
    } else if (a == "-o") {
      o.out = v;
    } else if (a == "--waterfall") {
      o.waterfallPath = v;
    } else if (a == "--bandwidth") {
      if (!ParseInt(v, 10, 50, o.bandwidth) ||
          (o.bandwidth != 10 && o.bandwidth != 25 && o.bandwidth != 50)) {
        return Fail("--bandwidth must be 10, 25 or 50, not " + arg.value);
      }
    } else if (a == "--gain") {
      if (!ParseInt(v, 0, 1000, o.gain)) return Fail("--gain must be 0 to 1000, not " + arg.value);
    } else if (!ParseInt(v, 1, 5, o.sensitivity)) {
      return Fail("--waterfall-sens must be 1 to 5, not " + arg.value);
    }
  }
  if (o.in.empty()) return Fail("decode needs an input file (see quintor2 decode --help)");
  if (o.out.empty()) return Fail("decode needs -o LINES.png");
  return -1;
}

// One picture the run writes: where, what it is called in messages, its rows so far, and the
// output file of its first part (the rest are opened at the end, when their number is known).
struct Picture {
  std::string path, role;
  PictureSpool rows;
  OutputFile first;
};

// What the numbered parts of a picture will be called, for rows rows.
std::vector<NamedFile> PartNames(const Picture& p, uint64_t rows, uint32_t maxRows) {
  std::vector<NamedFile> parts;
  const uint64_t count = PictureCount(rows, maxRows);
  for (uint64_t n = 2; n <= count; ++n) {
    parts.push_back(
        {NumberedPath(p.path, static_cast<int>(n)), p.role + " (part " + std::to_string(n) + ")"});
  }
  return parts;
}

// Checks that each picture's parts, for the rows expected or found, can be written: standard
// output takes one picture only, and no part may be an input or another output. Returns -1 when
// they can, else the exit status after the message.
int CheckParts(const std::string& in, const std::vector<Picture*>& pictures,
               const std::vector<uint64_t>& rows, uint32_t maxRows) {
  std::vector<NamedFile> outputs;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = *pictures[i];
    const uint64_t count = PictureCount(rows[i], maxRows);
    if (count > 1 && IsStandardStream(p.path)) {
      return FailRun(p.role + " needs " + std::to_string(count) + " pictures of at most " +
                     std::to_string(maxRows) + " rows; standard output takes one: name a file");
    }
    outputs.push_back({p.path, p.role});
    for (NamedFile& part : PartNames(p, rows[i], maxRows)) {
      std::string resolved, error;
      if (!CheckOutputPath(part.path, resolved, error)) return FailRun(error);
      outputs.push_back(std::move(part));
    }
  }
  std::string error;
  if (!CheckSeparateFiles({{in, "the input"}}, outputs, error)) return FailRun(error);
  return -1;
}

// What a run counted, for the summary line.
struct Counts {
  long blocks = 0, frames = 0, lines = 0, overloads = 0;
};

// Runs the recording through the receiver as the program starts it: white images, first
// column, empty analysis window; each finished line and each waterfall row goes to its picture
// as it comes. False with the reason in error.
bool DecodeRecording(AudioFileReader& reader, const DecodeOptions& o, Picture& lines,
                     Picture* waterfallPicture, Counts& counts, std::string& error) {
  // Only the newest waterfall row is wanted, so the strip is one row high and never scrolls.
  PixelSurface waterfall(kPictureWidth, 1), current(kPictureWidth, kLineHeight),
      previous(kPictureWidth, kLineHeight);
  ResetReceiver(waterfall, current, previous, true);
  ToneBandsFor(o.bandwidth == 10 ? 0 : o.bandwidth == 25 ? 1 : 2, SpaceBand, MarkBand);
  WaterfallGainFor(o.sensitivity, WaterfallGain);
  DisplayGain = static_cast<float>(o.gain);
  ReceiveView view{waterfall, current, previous, nullptr, [&] {
                     for (int y = 0; y < kLineHeight; ++y) lines.rows.AddRow(previous.Row(y));
                     ++counts.lines;
                   }};

  ProgressBar progress(reader.KnownLength() && isatty(STDERR_FILENO));
  // Read a few dozen blocks at a time: a long recording then costs few system calls.
  constexpr size_t kReadBlocks = 32;
  std::vector<int16_t> buffer(kReadBlocks * kBlockLength);
  size_t filled = 0, used = 0;
  for (;;) {
    if (filled - used < kBlockLength) {
      std::copy(buffer.begin() + used, buffer.begin() + filled, buffer.begin());
      filled -= used;
      used = 0;
      long got = reader.Read(buffer.data() + filled, buffer.size() - filled);
      if (got < 0) {
        error = reader.Error();
        return false;
      }
      filled += static_cast<size_t>(got);
      if (got == 0 && filled < kBlockLength) break;  // a last partial block is ignored
      if (filled < kBlockLength) continue;
    }
    const int16_t* block = buffer.data() + used;
    used += kBlockLength;
    ++counts.blocks;
    for (int half = 0; half < 2; ++half) {
      AnalyseFrame(block + half * (kBlockLength / 2), view);
      ++counts.frames;
      const uint32_t* row = waterfall.Row(0);
      if (std::all_of(row, row + waterfall.Width(), [](uint32_t p) { return p == kRed; })) {
        ++counts.overloads;
      }
      if (waterfallPicture) waterfallPicture->rows.AddRow(row);
    }
    progress.Show(reader.Progress());
  }
  progress.Done();
  if (counts.blocks == 0) {
    error = LessThanABlock(o.in);
    return false;
  }
  for (int y = 0; y < kLineHeight; ++y) lines.rows.AddRow(current.Row(y));
  return true;
}

// LINES.png: each finished line as it went up, then the current line; WF.png: a row per frame;
// each in numbered parts when taller than a picture may be. All of them take their names
// together, or none does. Returns -1 when written, else the exit status after the message.
int WritePictures(const std::string& in, std::vector<Picture*> pictures, uint32_t maxRows) {
  std::vector<uint64_t> rows;
  for (Picture* p : pictures) rows.push_back(p->rows.Rows());
  if (int status = CheckParts(in, pictures, rows, maxRows); status >= 0) return status;
  // Files first: standard output, which cannot be taken back, gets its picture only when they
  // are written.
  std::stable_partition(pictures.begin(), pictures.end(),
                        [](Picture* p) { return !IsStandardStream(p->path); });
  std::vector<std::unique_ptr<OutputFile>> parts;
  std::vector<OutputFile*> all;
  std::string error, reason;
  for (Picture* p : pictures) {
    if (!p->rows.Good(reason)) {
      return FailRun("cannot write " + ShownPath(p->path, true) + ": " + reason);
    }
    const uint64_t count = PictureCount(p->rows.Rows(), maxRows);
    for (uint64_t n = 1; n <= count; ++n) {
      OutputFile* out = &p->first;
      const std::string path = NumberedPath(p->path, static_cast<int>(n));
      if (n > 1) {
        parts.push_back(std::make_unique<OutputFile>());
        out = parts.back().get();
        if (!out->Open(path, error)) return FailRun(error);
      }
      const uint64_t firstRow = (n - 1) * maxRows;
      const uint32_t height =
          static_cast<uint32_t>(std::min<uint64_t>(maxRows, p->rows.Rows() - firstRow));
      if (!p->rows.WritePng(out->Fd(), firstRow, height, reason)) {
        return FailRun("cannot write " + ShownPath(path, true) + ": " + reason);
      }
      all.push_back(out);
    }
  }
  if (!CommitOutputs(all, error)) return FailRun(error);
  return -1;
}

}  // namespace

int Decode(int argc, char** argv, const DecodeLimits& limits) {
  DecodeOptions o;
  if (int status = ParseDecodeArgs(argc, argv, o); status >= 0) return status;
  if (o.help) {
    std::fputs(kDecodeHelp, stdout);
    return kExitSuccess;
  }
  // First in, last out: the handlers stay until every temporary below is gone.
  InterruptCleanup cleanup;
  Picture lines{o.out, "the lines picture", {}, {}};
  Picture waterfall{o.waterfallPath, "the waterfall", {}, {}};
  std::vector<Picture*> pictures{&lines};
  if (!o.waterfallPath.empty()) pictures.push_back(&waterfall);
  std::string error;
  {
    std::vector<NamedFile> outputs;
    for (Picture* p : pictures) outputs.push_back({p->path, p->role});
    if (!CheckSeparateFiles({{o.in, "the input"}}, outputs, error)) return Fail(error);
  }

  AudioFileReader reader;
  if (!reader.Open(o.in, error)) return FailRun(error);
  if (reader.KnownLength()) {
    // A recording too long for the pictures' names or for standard output is refused before
    // the work, not after it.
    const uint64_t frames = reader.ExpectedSamples() / kBlockLength * 2;
    std::vector<uint64_t> rows{kLineHeight * (frames / (kFramesPerColumn * kColumnsPerLine) + 1)};
    if (pictures.size() > 1) rows.push_back(frames);
    if (int status = CheckParts(o.in, pictures, rows, limits.pictureRows); status >= 0) {
      return status;
    }
  }
  for (Picture* p : pictures) {
    if (!p->first.Open(p->path, error) || !p->rows.Create(p->path, kPictureWidth, error)) {
      return FailRun(error);
    }
  }

  Counts counts;
  if (!DecodeRecording(reader, o, lines, pictures.size() > 1 ? &waterfall : nullptr, counts,
                       error)) {
    return FailRun(error);
  }
  if (int status = WritePictures(o.in, pictures, limits.pictureRows); status >= 0) return status;
  if (const std::string damage = reader.DamageWarning(); !damage.empty()) Warn(damage);

  const bool onStandardOutput = std::any_of(pictures.begin(), pictures.end(),
                                            [](Picture* p) { return IsStandardStream(p->path); });
  std::FILE* summary = onStandardOutput ? stderr : stdout;
  std::fprintf(summary, "%ld blocks, %ld frames, %ld completed lines, %ld overload frames",
               counts.blocks, counts.frames, counts.lines, counts.overloads);
  if (reader.NonFiniteSamples() > 0) {
    std::fprintf(summary, ", %llu NaN or infinite samples read as silence",
                 static_cast<unsigned long long>(reader.NonFiniteSamples()));
  }
  std::fputc('\n', summary);
  return kExitSuccess;
}
