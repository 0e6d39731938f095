// Offline encode and decode over the transmitter's encoder and identification and the receiver's
// own frame analysis and display step, so what they produce is what the station would.
#include "cli/offline.h"

#include <unistd.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "cli/read.h"
#include "cli/replace_file.h"
#include "engine/startup.h"
#include "engine/state.h"
#include "platform/pixels.h"
#include "receiver/analysis.h"
#include "receiver/controls.h"
#include "receiver/display.h"
#include "transmitter/cwid.h"
#include "transmitter/encoder.h"
#include "ui/macros.h"

#ifndef QUINTOR_VERSION
#define QUINTOR_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: quintor2                       start the window\n"
    "       quintor2 encode [--call CALL] [--cw-id] -o OUT.wav TEXT...\n"
    "       quintor2 decode IN -o LINES.png [--waterfall WF.png] [--bandwidth 10|25|50]\n"
    "                       [--gain N] [--waterfall-sens N]\n"
    "       quintor2 read IN [-o RASTER.png] [--stack auto|N] [--json SUMMARY.json]\n"
    "       quintor2 --help | --version\n"
    "\n"
    "encode  writes what Tx ON would play for TEXT (8000 Hz mono 16-bit WAV): two silent\n"
    "        blocks, then each character; --cw-id adds the Morse identification of CALL.\n"
    "decode  analyses a recording (any format libsndfile reads) as the receiver would and writes\n"
    "        the Hell lines (and the waterfall) as PNG; --gain 0..1000 (default 300),\n"
    "        --waterfall-sens 1..5 (default 3), --bandwidth in Hz (default 25).\n"
    "read    reads the text in a recording (any format and rate libsndfile reads, - for standard\n"
    "        input) with the deep receiver and prints it, a line per transmission, '_' where a\n"
    "        character is doubtful; -o writes the soft raster, --stack reads a repeated message\n"
    "        from its copies added up (auto: find the repeat; N: N copies), --json the readouts.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
  return 2;
}

bool ParseInt(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

// Writes an image as PNG, whole or not at all.
bool SavePng(const QImage& image, const std::string& path, std::string& error) {
  return ReplaceFile(
      path,
      [&](int fd, const std::string& tmp) {
        close(fd);
        return image.save(QString::fromStdString(tmp), "PNG");
      },
      error);
}

// ---- encode

int Encode(int argc, char** argv) {
  std::string call, out;
  bool haveCall = false, cwId = false;
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--call" || a == "-o") {
      if (i + 1 >= argc) return Fail(a + " needs a value");
      (a == "-o" ? out : call) = argv[++i];
      if (a == "--call") haveCall = true;
    } else if (a == "--cw-id") {
      cwId = true;
    } else if (a.size() > 1 && a[0] == '-' && words.empty()) {
      return Fail("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (out.empty()) return Fail("encode needs -o OUT.wav");
  if (cwId && !haveCall) return Fail("--cw-id needs --call CALL");
  if (words.empty()) return Fail("encode needs some TEXT");

  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  CapitalisePastedText(text);  // as the transmit buffer takes text

  PhaseStep = 0.0007853981f;
  BuildToneTables();
  std::vector<int16_t> audio(2 * kBlockLength, 0);  // the two silent blocks of every Tx ON
  TxWriteCount = TxReadCount = 0;
  for (char c : text) {
    EncodeHellCharacter(static_cast<uint8_t>(c));
    for (; TxReadCount != TxWriteCount; TxReadCount += kBlockLength) {
      const int16_t* block = &TxRing[TxReadCount & kTxRingMask];
      audio.insert(audio.end(), block, block + kBlockLength);
    }
  }
  if (cwId) {
    BuildEdgeRamp();
    BuildCwId(1000.0f, call.c_str());
    // Playback sends blocks 0 to CwIdBlockCount of the identification.
    audio.insert(audio.end(), CwIdSamples, CwIdSamples + (CwIdBlockCount + 1) * kBlockLength);
  }
  std::string error;
  if (!WriteWav(out, audio, error)) return Fail(error);
  return 0;
}

// ---- decode

std::vector<std::vector<uint32_t>>* finishedLines = nullptr;
const PixelSurface* previousLine = nullptr;

void KeepFinishedLine() {
  const uint32_t* data = previousLine->Data();
  finishedLines->emplace_back(data, data + previousLine->Width() * previousLine->Height());
}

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

int Decode(int argc, char** argv) {
  std::string in, out, waterfallPath;
  int bandwidth = 25, gain = 300, sensitivity = 3;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    bool takesValue = a == "-o" || a == "--waterfall" || a == "--bandwidth" || a == "--gain" ||
                      a == "--waterfall-sens";
    if (takesValue && i + 1 >= argc) return Fail(a + " needs a value");
    if (a == "-o") {
      out = argv[++i];
    } else if (a == "--waterfall") {
      waterfallPath = argv[++i];
    } else if (a == "--bandwidth") {
      if (!ParseInt(argv[++i], 10, 50, bandwidth) ||
          (bandwidth != 10 && bandwidth != 25 && bandwidth != 50)) {
        return Fail(std::string("--bandwidth must be 10, 25 or 50, not ") + argv[i]);
      }
    } else if (a == "--gain") {
      if (!ParseInt(argv[++i], 0, 1000, gain)) {
        return Fail(std::string("--gain must be 0 to 1000, not ") + argv[i]);
      }
    } else if (a == "--waterfall-sens") {
      if (!ParseInt(argv[++i], 1, 5, sensitivity)) {
        return Fail(std::string("--waterfall-sens must be 1 to 5, not ") + argv[i]);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a);
    } else if (in.empty()) {
      in = a;
    } else {
      return Fail("decode takes one input file, not also " + a);
    }
  }
  if (in.empty()) return Fail("decode needs an input file");
  if (out.empty()) return Fail("decode needs -o LINES.png");

  AudioFileReader reader;
  std::string error;
  if (!reader.Open(in, error)) return Fail(error);

  // The receiver as the program starts it: white images, first column, empty analysis window.
  BuildAnalysisTables();
  SampleRate = kSampleRate;
  BlockLength = kBlockLength;
  ToneBandsFor(bandwidth == 10 ? 0 : bandwidth == 25 ? 1 : 2, SpaceBand, MarkBand);
  WaterfallGainFor(sensitivity, WaterfallGain);
  DisplayGain = static_cast<float>(gain);
  ColumnRow = kFramesPerColumn;
  ColumnX = 0;
  std::fill(std::begin(AnalysisWindow), std::end(AnalysisWindow), 0);
  PixelSurface waterfall(512, 20), current(512, 24), previous(512, 24);
  std::vector<std::vector<uint32_t>> lines;
  finishedLines = &lines;
  previousLine = &previous;
  ReceiveView view{waterfall, current, previous, nullptr, KeepFinishedLine};

  const bool keepWaterfall = !waterfallPath.empty();
  std::vector<uint32_t> waterfallRows;
  long blocks = 0, frames = 0, overloads = 0;
  ProgressBar progress(isatty(STDERR_FILENO));
  std::vector<int16_t> block(kBlockLength);
  size_t filled = 0;
  for (;;) {
    long got = reader.Read(block.data() + filled, kBlockLength - filled);
    if (got < 0) return Fail("cannot read " + in + ": read error");
    if (got == 0) break;  // a last partial block is ignored
    filled += static_cast<size_t>(got);
    if (filled < kBlockLength) continue;
    filled = 0;
    ++blocks;
    for (int half = 0; half < 2; ++half) {
      AnalyseFrame(block.data() + half * (kBlockLength / 2), view);
      ++frames;
      const uint32_t* row = waterfall.Row(waterfall.Height() - 1);
      if (std::all_of(row, row + waterfall.Width(), [](uint32_t p) { return p == kRed; })) {
        ++overloads;
      }
      if (keepWaterfall) waterfallRows.insert(waterfallRows.end(), row, row + waterfall.Width());
    }
    progress.Show(reader.Progress());
  }
  progress.Done();
  if (blocks == 0) return Fail(in + " holds less than one block (0.256 s) of audio");

  // Lines: each finished line as it went up, then the current line as the input left it.
  const int lineHeight = current.Height();
  QImage image(current.Width(), lineHeight * static_cast<int>(lines.size() + 1),
               QImage::Format_RGB32);
  auto putBand = [&](int band, const uint32_t* pixels) {
    for (int y = 0; y < lineHeight; ++y) {
      std::memcpy(image.scanLine(band * lineHeight + y), pixels + y * current.Width(),
                  current.Width() * sizeof(uint32_t));
    }
  };
  for (size_t k = 0; k < lines.size(); ++k) putBand(static_cast<int>(k), lines[k].data());
  putBand(static_cast<int>(lines.size()), current.Data());
  // Format_RGB32 wants the top byte set; the surfaces leave it zero.
  for (int y = 0; y < image.height(); ++y) {
    auto* p = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) p[x] |= 0xFF000000u;
  }
  if (!SavePng(image, out, error)) return Fail(error);

  if (keepWaterfall) {
    QImage wf(waterfall.Width(), static_cast<int>(frames), QImage::Format_RGB32);
    for (long f = 0; f < frames; ++f) {
      auto* p = reinterpret_cast<uint32_t*>(wf.scanLine(static_cast<int>(f)));
      const uint32_t* row = &waterfallRows[static_cast<size_t>(f) * waterfall.Width()];
      for (int x = 0; x < waterfall.Width(); ++x) p[x] = row[x] | 0xFF000000u;
    }
    if (!SavePng(wf, waterfallPath, error)) {
      std::remove(out.c_str());  // all or nothing
      return Fail(error);
    }
  }
  std::printf("%ld blocks, %ld frames, %zu completed lines, %ld overload frames\n", blocks, frames,
              lines.size(), overloads);
  return 0;
}

}  // namespace

bool IsOfflineCommand(int argc, char** /*argv*/) {
  return argc > 1;
}

int RunOfflineCommand(int argc, char** argv) {
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("quintor2 %s\n", QUINTOR_VERSION);
    return 0;
  }
  if (command == "encode") return Encode(argc, argv);
  if (command == "decode") return Decode(argc, argv);
  if (command == "read") return RunReadCommand(argc, argv);
  return Fail("unknown command " + command + " (see quintor2 --help)");
}
