// `quintor2 decode`: a recording through the receiver's own frame analysis and display step, in
// three steps: the command line read, the recording decoded, the pictures written.
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "cli/command_line.h"
#include "core/analysis.h"
#include "core/display.h"
#include "core/pixels.h"
#include "core/signal_tables.h"
#include "core/state.h"

namespace {

struct DecodeOptions {
  std::string in, out, waterfallPath;
  int bandwidth = 25;   // Hz: 10, 25 or 50
  int gain = 300;       // display sensitivity 0..1000
  int sensitivity = 3;  // waterfall sensitivity 1..5
};

// What a recording gave: each finished Hell line, the current line as the input left it, and
// the waterfall rows when asked for.
struct Decoded {
  std::vector<std::vector<uint32_t>> lines;
  PixelSurface current{512, 24};
  std::vector<uint32_t> waterfallRows;
  long blocks = 0, frames = 0, overloads = 0;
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
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    bool takesValue = a == "-o" || a == "--waterfall" || a == "--bandwidth" || a == "--gain" ||
                      a == "--waterfall-sens";
    if (takesValue && i + 1 >= argc) return Fail(a + " needs a value");
    if (a == "-o") {
      o.out = argv[++i];
    } else if (a == "--waterfall") {
      o.waterfallPath = argv[++i];
    } else if (a == "--bandwidth") {
      if (!ParseInt(argv[++i], 10, 50, o.bandwidth) ||
          (o.bandwidth != 10 && o.bandwidth != 25 && o.bandwidth != 50)) {
        return Fail(std::string("--bandwidth must be 10, 25 or 50, not ") + argv[i]);
      }
    } else if (a == "--gain") {
      if (!ParseInt(argv[++i], 0, 1000, o.gain)) {
        return Fail(std::string("--gain must be 0 to 1000, not ") + argv[i]);
      }
    } else if (a == "--waterfall-sens") {
      if (!ParseInt(argv[++i], 1, 5, o.sensitivity)) {
        return Fail(std::string("--waterfall-sens must be 1 to 5, not ") + argv[i]);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a);
    } else if (o.in.empty()) {
      o.in = a;
    } else {
      return Fail("decode takes one input file, not also " + a);
    }
  }
  if (o.in.empty()) return Fail("decode needs an input file");
  if (o.out.empty()) return Fail("decode needs -o LINES.png");
  return -1;
}

// Runs the recording through the receiver as the program starts it: white images, first column,
// empty analysis window. False with the reason in error.
bool DecodeRecording(AudioFileReader& reader, const DecodeOptions& o, Decoded& d,
                     std::string& error) {
  // Only the newest waterfall row is wanted, so the strip is one row high and never scrolls.
  PixelSurface waterfall(512, 1), previous(512, 24);
  ResetReceiver(waterfall, d.current, previous, true);
  ToneBandsFor(o.bandwidth == 10 ? 0 : o.bandwidth == 25 ? 1 : 2, SpaceBand, MarkBand);
  WaterfallGainFor(o.sensitivity, WaterfallGain);
  DisplayGain = static_cast<float>(o.gain);
  ReceiveView view{waterfall, d.current, previous, nullptr, [&] {
                     const uint32_t* data = previous.Data();
                     d.lines.emplace_back(data, data + previous.Width() * previous.Height());
                   }};

  const bool keepWaterfall = !o.waterfallPath.empty();
  ProgressBar progress(isatty(STDERR_FILENO));
  std::vector<int16_t> block(kBlockLength);
  size_t filled = 0;
  for (;;) {
    long got = reader.Read(block.data() + filled, kBlockLength - filled);
    if (got < 0) {
      error = "cannot read " + o.in + ": read error";
      return false;
    }
    if (got == 0) break;  // a last partial block is ignored
    filled += static_cast<size_t>(got);
    if (filled < kBlockLength) continue;
    filled = 0;
    ++d.blocks;
    for (int half = 0; half < 2; ++half) {
      AnalyseFrame(block.data() + half * (kBlockLength / 2), view);
      ++d.frames;
      const uint32_t* row = waterfall.Row(0);
      if (std::all_of(row, row + waterfall.Width(), [](uint32_t p) { return p == kRed; })) {
        ++d.overloads;
      }
      if (keepWaterfall) d.waterfallRows.insert(d.waterfallRows.end(), row, row + waterfall.Width());
    }
    progress.Show(reader.Progress());
  }
  progress.Done();
  if (d.blocks == 0) {
    error = o.in + " holds less than one block (0.256 s) of audio";
    return false;
  }
  return true;
}

// LINES.png: each finished line as it went up, then the current line; WF.png: a row per frame.
// All or nothing: the lines are removed again if the waterfall cannot be written.
bool WriteDecodeImages(const DecodeOptions& o, const Decoded& d, std::string& error) {
  const PixelSurface& current = d.current;
  const int lineHeight = current.Height();
  QImage image(current.Width(), lineHeight * static_cast<int>(d.lines.size() + 1),
               QImage::Format_RGB32);
  auto putBand = [&](int band, const uint32_t* pixels) {
    for (int y = 0; y < lineHeight; ++y) {
      std::memcpy(image.scanLine(band * lineHeight + y), pixels + y * current.Width(),
                  current.Width() * sizeof(uint32_t));
    }
  };
  for (size_t k = 0; k < d.lines.size(); ++k) putBand(static_cast<int>(k), d.lines[k].data());
  putBand(static_cast<int>(d.lines.size()), current.Data());
  // Format_RGB32 wants the top byte set; the surfaces leave it zero.
  for (int y = 0; y < image.height(); ++y) {
    auto* p = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) p[x] |= 0xFF000000u;
  }
  if (!SavePng(image, o.out, error)) return false;

  if (!o.waterfallPath.empty()) {
    const int width = current.Width();
    QImage wf(width, static_cast<int>(d.frames), QImage::Format_RGB32);
    for (long f = 0; f < d.frames; ++f) {
      auto* p = reinterpret_cast<uint32_t*>(wf.scanLine(static_cast<int>(f)));
      const uint32_t* row = &d.waterfallRows[static_cast<size_t>(f) * width];
      for (int x = 0; x < width; ++x) p[x] = row[x] | 0xFF000000u;
    }
    if (!SavePng(wf, o.waterfallPath, error)) {
      std::remove(o.out.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int Decode(int argc, char** argv) {
  DecodeOptions options;
  if (int status = ParseDecodeArgs(argc, argv, options); status >= 0) return status;
  AudioFileReader reader;
  std::string error;
  if (!reader.Open(options.in, error)) return Fail(error);
  Decoded decoded;
  if (!DecodeRecording(reader, options, decoded, error)) return Fail(error);
  if (!WriteDecodeImages(options, decoded, error)) return Fail(error);
  std::printf("%ld blocks, %ld frames, %zu completed lines, %ld overload frames\n", decoded.blocks,
              decoded.frames, decoded.lines.size(), decoded.overloads);
  return 0;
}
