// SPDX-License-Identifier: GPL-3.0-or-later
// The loop polls the capture's ready queue rather than waking for each buffer: a block is
// 0.256 s, so 50 ms of sleep between polls loses nothing and keeps the processor idle.
#include "station/reception/listener.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/deep/constants.h"
#include "core/display.h"
#include "core/ready_queue.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "core/window.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "receiver/receive.h"

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(50);
using deep::kPixelSeconds;
constexpr size_t kPendingShown = 40;  // characters of pending text on the status line
constexpr size_t kQuietRun = 8;       // characters of doubt or space in a row that stand for quiet

void ToStandardError(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
}
}  // namespace

Listener::Listener(const ListenOptions& options, UtcClock clock, std::FILE* out,
                   Archive::Report report)
    : options_(options),
      out_(out),
      report_(report ? std::move(report) : Archive::Report(ToStandardError)),
      clock_(clock),
      dial_(options.dial),
      reception_(std::move(clock), options.deep) {
  // This sink first: at the end its last stacking is logged before the archive closes.
  reception_.AddSink(this);
  if (!options_.expect.empty()) {
    // Before the archive too: a hit decided at the end is logged before it closes.
    expect_ = std::make_unique<ExpectWatch>(
        options_.expect,
        [this](const deep::ExpectHit& hit, UtcTime start) { Expected(hit, start); });
    reception_.AddSink(expect_.get());
  }
  if (!options_.archiveFolder.empty()) {
    ArchiveOptions a;
    a.folder = options_.archiveFolder;
    a.audio = options_.audio;
    a.periodMinutes = options_.periodMinutes;
    a.imageMinutes = options_.imageMinutes;
    a.call = options_.spotsReceiver.call;
    a.locator = options_.spotsReceiver.locator;
    a.onImage = options_.onImage;
    a.onImageLimit = options_.onImageLimit;
    archive_ = std::make_unique<Archive>(a, report_);
    // The line being filled, as the window shows it below the one before.
    archive_->SetLiveLine([this](ClassicRow& row) {
      if (!started_ || reception_.Blocks() == 0) return false;
      row.start = reception_.LineStart();
      row.end = reception_.LastBlockAt();
      row.complete = false;
      row.line = window_.currentLine;
      return true;
    });
    reception_.AddSink(archive_.get());
  }
  if (!options_.spotsTo.empty()) {
    SpotSink::Options o;
    o.collector = options_.spotsTo;
    o.receiver = options_.spotsReceiver;
    o.dial = [this](UtcTime heard) { return dials_.At(heard); };
    o.readouts = [this] { return reception_.Readouts(); };
    // A number of its own for each run, as the collector tells runs apart by it.
    const uint32_t domain =
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                              (static_cast<uint64_t>(getpid()) << 16));
    spots_ = std::make_unique<SpotSink>(o, domain, report_);
    reception_.AddSink(spots_.get());
  }
}

Listener::~Listener() {
  Finish();
}

bool Listener::Start(std::string& error) {
  SetCurrentWindow(&window_);
  BuildSignalTables();
  SetWaterfallGain();
  SetDisplayGain();
  SetToneBands();
  BlockLength = kBlockLength;
  SampleRate = kSampleRate;
  Transmitting = 0;
  ClearReadyQueue();
  CaptureWriteCount = 0;
  CaptureReadCount = 0;
  CaptureStarted = 0;
  ResetReceiver(window_.waterfall, window_.currentLine, window_.previousLine, true);
  if (spots_) {
    if (std::string why = spots_->Open(); !why.empty()) {
      error = "spots: " + why;
      return false;
    }
  }
  dial_.Start();
  NoteDial();
  SetReceiveTap(this);
  started_ = true;
  OpenAudioInput(SampleRate);
  if (!InputBlock) {
    error = "cannot open the audio input";
    return false;
  }
  return true;
}

void Listener::NoteDial() {
  const Dial dial = dial_.Current();
  const UtcTime now = clock_();
  dials_.Set(dial, now);
  if (archive_) archive_->SetDial(dial, now);
}

int Listener::Poll() {
  if (!started_ || finished_) return 0;
  for (const std::string& said : dial_.Poll()) report_(said);
  NoteDial();
  int analysed = 0;
  // A block at a time, each analysed as soon as it is in the ring, so none is ever dropped.
  for (uint32_t i = 0; i < kCaptureSlots; ++i) {
    const uint32_t before = CaptureWriteCount;
    MoveReadyBuffer();
    if (CaptureWriteCount == before) {
      // A lost input is reopened by itself, so unattended listening goes on after the sound
      // server comes back.
      WatchCapture();
      break;
    }
    while (CaptureReadCount != CaptureWriteCount) {
      AnalyseNextBlock();
      ++analysed;
    }
  }
  // Also when no audio comes: a program that hangs is still ended at its limit.
  if (archive_) archive_->PollPrograms();
  return analysed;
}

void Listener::Finish() {
  if (finished_) return;
  if (started_) {
    Poll();
    CloseAudioInput();
    while (CaptureReadCount != CaptureWriteCount && CaptureStarted.load()) AnalyseNextBlock();
    ClearReadyQueue();
    // The line in progress, when anything has been painted into it.
    const bool painted = ColumnX > 0 || ColumnRow != kFramesPerColumn;
    reception_.Finish(painted ? &window_.currentLine : nullptr);
    SetReceiveTap(nullptr);
    if (HasCurrentWindow() && &CurrentWindow() == &window_) SetCurrentWindow(nullptr);
  } else {
    reception_.Finish(nullptr);
  }
  finished_ = true;
  if (out_) std::fflush(out_);
}

void Listener::BlockAnalysed(const int16_t* samples, uint32_t count) {
  reception_.Block(samples, count);
}

void Listener::LineCompleted(const PixelSurface& line) {
  reception_.ClassicLineDone(line);
}

void Listener::Output(UtcTime t, const std::string& text, const std::string& frequency) {
  if (!out_) return;
  // Standard output and the status line share the terminal's row.
  if (status_) status_->Clear();
  std::fputs((Archive::LogLine(t, text, frequency) + "\n").c_str(), out_);
  std::fflush(out_);
  ++linesPrinted_;
  if (status_) status_->Redraw();
}

void Listener::OnLine(const StampedLine& line) {
  // The archive logs the line itself, as a sink of the reception.
  if (line.text.find_first_not_of(' ') != std::string::npos) {
    Output(line.start, line.text, RecordFrequency(dials_.At(line.start), line.readouts));
  }
}

void Listener::Expected(const deep::ExpectHit& hit, UtcTime start) {
  // Only what stands out of the noise, or the expected text contradicted, is worth a line.
  if (!hit.standsOut) return;
  deep::Readouts heard;
  heard.markOffsetHz = heard.spaceOffsetHz = hit.offsetHz;
  const std::string frequency = RecordFrequency(dials_.At(start), heard);
  const std::string line = "[expect] " + ExpectWatch::Words(hit, start);
  if (archive_) archive_->Log(start, line, frequency);
  Output(start, line, frequency);
  ++expectLines_;
}

void Listener::OnPixels(const std::vector<deep::SoftPixel>& pixels) {
  if (!options_.stack) return;
  for (const deep::SoftPixel& p : pixels) stackPixels_.push_back({p.index, p.llr, p.present});
  const size_t keep =
      static_cast<size_t>(std::clamp(options_.stackMinutes, 10, 600) * 60 / kPixelSeconds);
  while (stackPixels_.size() > keep) stackPixels_.pop_front();
}

void Listener::OnBlockDone(UtcTime now) {
  if (!options_.stack) return;
  const int64_t period = UtcSeconds(now) / (std::clamp(options_.periodMinutes, 1, 60) * 60);
  if (stackPeriod_ < 0) stackPeriod_ = period;
  if (period == stackPeriod_) return;
  stackPeriod_ = period;
  Stack(now);
}

void Listener::OnFinish(UtcTime now) {
  if (options_.stack) Stack(now);
}

void Listener::Stack(UtcTime now) {
  size_t present = 0;
  for (const deep::StackPixel& p : stackPixels_) present += p.present;
  if (present == 0) return;
  const std::vector<deep::StackPixel> pixels(stackPixels_.begin(), stackPixels_.end());
  const deep::StackResult s = deep::StackRepeats(pixels, 0);
  if (!s.found) return;
  std::string text = deep::Text(s.chars, options_.deep.confidence);
  const size_t a = text.find_first_not_of(" _"), b = text.find_last_not_of(" _");
  if (a == std::string::npos) return;
  text = text.substr(a, b - a + 1);
  // Quiet air between the copies of a call reads as long doubt: shown as a short gap.
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && (text[j] == '_' || text[j] == ' ')) ++j;
    if (j - i >= kQuietRun) {
      shown += " ... ";
      i = j;
    } else {
      shown += text[i++];
    }
  }
  text = shown;
  const std::string line = "[stack of " + std::to_string(s.copies) + "] " + text;
  // The copies were heard where the tones are now.
  const std::string frequency = RecordFrequency(dial_.Current(), reception_.Readouts());
  if (archive_) archive_->Log(now, line, frequency);
  Output(now, line, frequency);
}

std::string Listener::StatusText() const {
  const deep::Readouts& r = reception_.Readouts();
  char text[160];
  if (r.present || r.snrDb > -99) {
    std::snprintf(text, sizeof text, "level %.1f dBFS  SNR %.1f dB  offset %+.1f Hz%s%s",
                  reception_.LevelDbfs(), r.snrDb, r.markOffsetHz, r.clockValid ? "  clock " : "",
                  r.clockValid ? (std::to_string(std::lround(r.clockPpm)) + " ppm").c_str() : "");
  } else {
    std::snprintf(text, sizeof text, "level %.1f dBFS  SNR -- dB  offset -- Hz",
                  reception_.LevelDbfs());
  }
  std::string s = text;
  if (const std::string f = RecordFrequency(dial_.Current(), r); !f.empty()) s += "  " + f;
  if (r.present) s += "  (signal)";
  return s;
}

std::string PendingOnTerminal(const PendingText& pending, size_t width) {
  const std::string& t = pending.text;
  const size_t from = t.size() > width ? t.size() - width : 0;
  const size_t decided = std::max(pending.decided, from);
  std::string s = t.substr(from, decided - from);
  // SGR 2 (faint) and 22 (normal): grey on most terminals, as the window shows it.
  if (decided < t.size()) s += "\033[2m" + t.substr(decided) + "\033[22m";
  return s;
}

int RunListener(const ListenOptions& options, double minutes, const volatile int* stop,
                std::FILE* out, std::FILE* status) {
  TerminalStatus line(status);
  // Messages go to standard error, the status line's own stream: the line is wiped first.
  Listener listener(options, SystemUtcClock(), out, [&line](const std::string& message) {
    line.Clear();
    ToStandardError(message);
    line.Redraw();
  });
  listener.SetStatusLine(&line);
  std::string error;
  if (!listener.Start(error)) {
    listener.Finish();
    ToStandardError(error);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto nextStatus = start;
  while (!(stop && *stop)) {
    const auto now = std::chrono::steady_clock::now();
    if (minutes > 0 && now - start >= std::chrono::duration<double, std::ratio<60>>(minutes)) break;
    listener.Poll();
    if (status && now >= nextStatus) {
      const std::string pending = PendingOnTerminal(listener.Pending(), kPendingShown);
      line.Show(listener.StatusText() + (pending.empty() ? "" : "  | ") + pending);
      nextStatus = now + std::chrono::seconds(1);
    }
    // Interrupted by a signal, the sleep ends early and the loop sees the stop at once.
    const timespec pause{
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(kPollInterval).count()};
    nanosleep(&pause, nullptr);
  }
  listener.Finish();
  line.Clear();
  return 0;
}
