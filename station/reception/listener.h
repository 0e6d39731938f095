// SPDX-License-Identifier: GPL-3.0-or-later
// Listening without a window: the window program's capture path and Timer1's analysis on a
// headless window, the deep receiver beside it, the archive, and the text out with UTC stamps.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "core/deep/stacker.h"
#include "receiver/receive_tap.h"
#include "station/reception/archive.h"
#include "station/reception/dial_watch.h"
#include "station/reception/expect_watch.h"
#include "station/reception/headless_window.h"
#include "station/reception/reception.h"
#include "station/reception/spots.h"
#include "station/reception/terminal_status.h"

struct ListenOptions {
  std::string archiveFolder;  // the archive's root; empty: no archive
  bool audio = true;          // the archive keeps the audio as well
  bool stack = false;         // each period, read a repeated message from its stacked copies
  int stackMinutes = 60;      // how far back the stacking looks, minutes (10..600)
  int periodMinutes = 10;     // the archive's raster pictures and the stacking, minutes (1..60)
  int imageMinutes = 10;      // the latest images at the archive's root, minutes (1..60)
  // Run on each latest image with its path (empty: none), killed past the limit.
  std::string onImage;
  std::chrono::milliseconds onImageLimit{60000};
  deep::ReceiverConfig deep = deep::ReceiverConfig::Live();
  // Spots of the calls read, sent to this collector (host:port; empty: none) for this station.
  std::string spotsTo;
  SpotReceiver spotsReceiver;
  // Where the dial comes from: a rig read through Hamlib, or a frequency given; neither: records
  // carry no frequency.
  DialSettings dial;
  // Expected messages to confirm (a sked's texts); each hit is printed and logged once.
  std::vector<std::string> expect;
};

class Listener : public ReceiveTap, public ReceptionSink {
 public:
  // out: the read text, a stamped line each (nullptr: none); report: the archive's one message
  // and other trouble (nullptr: standard error).
  Listener(const ListenOptions& options, UtcClock clock, std::FILE* out,
           Archive::Report report = nullptr);
  ~Listener() override;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Puts the engine's receive side in order for this window (tables, gains, bands, empty queue
  // and ring), takes the receive tap and opens capture on the input device chosen. False with
  // the reason in error when capture cannot be opened.
  bool Start(std::string& error);
  // One pass of the loop: every filled capture buffer moved into the ring and analysed at once,
  // and the on-image programs looked after. Returns the blocks analysed.
  int Poll();
  // The end, by any path: capture stops, what it delivered is analysed, the deep receiver
  // decides what it holds, every file is closed whole. Runs once; the destructor calls it.
  void Finish();

  // "level -31.2 dBFS  SNR -12.5 dB  offset +2.1 Hz  clock +85 ppm", the readouts so far.
  std::string StatusText() const;
  const ReceptionSession& Session() const { return reception_; }
  // The text read but not yet printed as a line: its first characters final, the rest
  // provisional (they may still change). Never printed on out nor logged: only final lines are.
  const PendingText& Pending() const { return reception_.Pending(); }
  const Archive* ArchiveInUse() const { return archive_.get(); }
  int LinesPrinted() const { return linesPrinted_; }
  int ExpectLines() const { return expectLines_; }
  // The dial now, as records of what is heard take it.
  Dial DialNow() const { return dial_.Current(); }
  // Spots sent so far (0 without --spots).
  int SpotsSent() const { return spots_ ? spots_->SpotsSent() : 0; }
  // The status line the loop draws (nullptr: none): wiped before each line of text is printed
  // and drawn again after it.
  void SetStatusLine(TerminalStatus* status) { status_ = status; }

  // ReceiveTap
  void BlockAnalysed(const int16_t* samples, uint32_t count) override;
  void LineCompleted(const PixelSurface& line) override;
  // ReceptionSink
  void OnPixels(const std::vector<deep::SoftPixel>& pixels) override;
  void OnLine(const StampedLine& line) override;
  void OnBlockDone(UtcTime now) override;
  void OnFinish(UtcTime now) override;

 private:
  // A stamped line on out, with the frequency heard when the dial is configured.
  void Output(UtcTime t, const std::string& text, const std::string& frequency);
  void Stack(UtcTime now);
  void NoteDial();  // the dial now, into the histories
  // A confirmation (or its refusal) printed and logged, marked as such: never read text.
  void Expected(const deep::ExpectHit& hit, UtcTime start);

  ListenOptions options_;
  std::FILE* out_;
  Archive::Report report_;
  HeadlessWindow window_;
  UtcClock clock_;
  DialWatch dial_;
  DialHistory dials_;  // what the lines heard earlier were heard on
  ReceptionSession reception_;
  std::unique_ptr<Archive> archive_;
  std::unique_ptr<SpotSink> spots_;
  std::unique_ptr<ExpectWatch> expect_;
  std::deque<deep::StackPixel> stackPixels_;  // the last stackMinutes of pixels
  int64_t stackPeriod_ = -1;                  // the period the last stacking ran in
  bool started_ = false, finished_ = false;
  int linesPrinted_ = 0;
  TerminalStatus* status_ = nullptr;
  int expectLines_ = 0;
};

// The pending text for a terminal's status line: its last `width` characters, the provisional
// ones dim; empty when nothing is pending.
std::string PendingOnTerminal(const PendingText& pending, size_t width);

// The listener's loop: polls about every 50 ms, sleeping in between, until *stop is set (by a
// signal handler) or `minutes` have passed (0: no limit); the status line on status (nullptr:
// none) once a second, with the text not yet final after it. Returns 0, or 1 when capture could not
// be opened.
int RunListener(const ListenOptions& options, double minutes, const volatile int* stop,
                std::FILE* out, std::FILE* status);
