// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the deep receiver: share of characters read against SNR through the test channel
// (noise, offset, clock error, fading), averaged over seeds; prints one row per SNR.
// Usage: deep_sweep [--snr -20,-22,...] [--offset HZ] [--clock PPM] [--doppler HZ] [--seeds N]
//                   [--text TEXT] [--copies N] [--auto] [--live] [--lookahead S] [--clock-span S]
//                   [--threshold C] [--jobs N] [--verbose]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/deep/receiver.h"
#include "core/deep/stacker.h"
#include "tests/support/channel.h"

namespace {

// Scores the receiver on simulated transmissions. For each SNR, worker threads draw seed numbers
// from a shared counter, and each trial encodes the text, sends it through a channel, runs a
// receiver and stores its scores in the slot of its seed. The main thread joins the workers before
// it averages the slots into a row. The options that the trials share as globals are set while the
// command line is parsed, before a thread starts, and are only read after that; the encoder is the
// one shared part that needs a lock.
struct Run {
  std::vector<std::pair<float, bool>> judged;  // each character's confidence and whether right
  double accuracy = 0;
  deep::Readouts readouts;
  std::string read;
};

std::mutex encoderLock;  // the encoder and its tone tables are global

int copies = 1;
// Matters only with more than one copy, since a single copy is never stacked.
bool findRepeat = false;  // --auto: the stacker finds the period itself
// --live replaces the whole configuration, so --lookahead, --clock-span and --threshold take
// effect only when they come after it.
deep::ReceiverConfig settings = deep::ReceiverConfig::File();

// The best match of a stacked read against any rotation of the repeated message.
double RotatedAccuracy(const std::string& text, const std::string& read) {
  // The copies are sent with one space between them, so the repeating unit is the text plus that
  // space. For "AB" the rotations are "AB ", "B A" and " AB", trimmed below because the stacked
  // read is trimmed too.
  const std::string cycle = text + " ";
  double best = 0;
  for (size_t r = 0; r < cycle.size(); ++r) {
    std::string rotated = cycle.substr(r) + cycle.substr(0, r);
    const size_t a = rotated.find_first_not_of(' '), b = rotated.find_last_not_of(' ');
    rotated = rotated.substr(a, b - a + 1);
    best = std::max(best, CharacterAccuracy(rotated, read));
  }
  return best;
}

Run Measure(const std::string& text, const ChannelConfig& config) {
  Channel channel(config);
  std::vector<float> audio;
  {
    // Held through Transmit as well; the receiver runs after the release, so that part of the
    // trials runs in parallel.
    std::lock_guard<std::mutex> hold(encoderLock);
    std::string sent = text;
    for (int c = 1; c < copies; ++c) sent += " " + text;
    audio = channel.Transmit(EncodeText(sent));
  }
  deep::Receiver receiver(settings);
  receiver.Push(audio.data(), audio.size());
  receiver.Finish();
  Run r;
  if (copies > 1) {
    std::vector<deep::StackPixel> pixels;
    for (const deep::SoftPixel& p : receiver.TakePixels())
      pixels.push_back({p.index, p.llr, p.present});
    const deep::StackResult stack = deep::StackRepeats(pixels, findRepeat ? 0 : copies);
    std::string read = deep::Text(stack.chars, settings.confidence);
    const size_t a = read.find_first_not_of(" _"), b = read.find_last_not_of(" _");
    // A read of nothing but blanks and underscores has no first character to cut from and becomes
    // empty.
    read = a == std::string::npos ? "" : read.substr(a, b - a + 1);
    r.accuracy = RotatedAccuracy(text, read);
    r.read = read + " [" + std::to_string(stack.copies) + "x" + std::to_string(stack.period) +
             " strength " + std::to_string(stack.strength) + "]";
    r.readouts = receiver.Current();
    // Stacked runs leave judged empty, so they add nothing to the confidence table.
    return r;
  }
  std::string read, best;
  std::vector<float> confidence;
  for (const deep::TextLine& line : receiver.TakeLines()) {
    read += (read.empty() ? "" : "|") + line.text;
    for (const deep::ReadChar& c : line.chars) {
      // best and confidence grow together, so index j - 1 means the same character in both during
      // the alignment.
      best += c.c;
      confidence.push_back(c.confidence);
    }
  }
  r.read = read;
  r.accuracy = CharacterAccuracy(text, r.read);
  // Which read characters are right: an edit-distance alignment of the best guesses.
  const size_t n = text.size(), m = best.size();
  // d[i][j] is the fewest edits between the first i characters of the text and the first j of the
  // read.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = int(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = int(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (text[i - 1] != best[j - 1])});
  // Walks back from the end until the read is used up, so every read character gets one verdict.
  // Text "AB" read as "AXB" has d = 1: B pairs with B and is right, X fits no pairing and is
  // wrong, A is right.
  for (size_t i = n, j = m; j > 0;) {
    if (i > 0 && d[i][j] == d[i - 1][j - 1] + (text[i - 1] != best[j - 1])) {
      r.judged.push_back({confidence[j - 1], text[i - 1] == best[j - 1]});
      --i, --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      // A sent character that was not read has no confidence, so it is passed over without a
      // verdict.
      --i;
    } else {
      r.judged.push_back({confidence[j - 1], false});
      --j;
    }
  }
  r.readouts = receiver.Current();
  return r;
}

std::vector<double> List(const char* s) {
  std::vector<double> v;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::atof(item.c_str()));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> snrs = {-18, -20, -22, -24, -26};
  ChannelConfig base;
  base.leadSeconds = 30;
  base.tailSeconds = 30;
  int seeds = 4, jobs = 1;
  bool verbose = false;
  std::string text = "CQ CQ DE Q1ABC Q1ABC PSE K";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i past the value it returns; after the last argument it gives an empty string, which
    // the number options read as 0.
    auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--snr")
      snrs = List(next());
    else if (a == "--offset")
      base.offsetHz = std::atof(next());
    else if (a == "--clock")
      base.clockPpm = std::atof(next());
    else if (a == "--doppler")
      base.dopplerHz = std::atof(next());
    else if (a == "--seeds")
      seeds = std::atoi(next());
    else if (a == "--text")
      text = next();
    else if (a == "--jobs")
      jobs = std::atoi(next());
    else if (a == "--copies")
      copies = std::atoi(next());
    else if (a == "--auto")
      findRepeat = true;
    else if (a == "--live")
      settings = deep::ReceiverConfig::Live();
    else if (a == "--lookahead")
      settings.lookaheadSeconds = std::atof(next());
    else if (a == "--clock-span")
      settings.clockSpanSeconds = std::atof(next());
    else if (a == "--threshold")
      settings.confidence = std::atof(next());
    else if (a == "--verbose")
      verbose = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::printf("text \"%s\", offset %.1f Hz, clock %.0f ppm, fading %.2f Hz, %d seeds\n",
              text.c_str(), base.offsetHz, base.clockPpm, base.dopplerHz, seeds);
  for (double snr : snrs) {
    std::vector<Run> runs(seeds);
    std::atomic<int> next{0};
    auto work = [&]() {
      // The atomic increment gives each seed to one worker, and each writes only its own element
      // of runs, so no lock is needed here.
      for (int s; (s = next++) < seeds;) {
        ChannelConfig c = base;
        c.snrDb = snr;
        // The seeds are the same in every row, so rows differ by SNR and not by the choice of
        // seeds.
        c.seed = 1000 + s;
        runs[s] = Measure(text, c);
      }
    };
    std::vector<std::thread> pool;
    for (int j = 0; j < jobs; ++j) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    double sum = 0, snrRead = 0, mark = 0, clock = 0, fading = 0;
    for (const Run& r : runs) {
      sum += r.accuracy;
      snrRead += r.readouts.snrDb;
      mark += r.readouts.markOffsetHz;
      clock += r.readouts.clockPpm;
      fading += r.readouts.fadingHz;
      if (verbose) {
        std::printf(
            "   %5.1f%%  snr %6.1f  mark %+6.2f space %+6.2f  clock %+6.0f+-%.0f (%.1f)  fading "
            "%.2f/%.2f  %s\n",
            100 * r.accuracy, r.readouts.snrDb, r.readouts.markOffsetHz, r.readouts.spaceOffsetHz,
            r.readouts.clockPpm, r.readouts.clockDeviationPpm, r.readouts.timingStrength,
            r.readouts.fadingHz, r.readouts.fadingDepth, r.read.c_str());
      }
    }
    if (verbose) {
      // How often characters of each confidence are right: the confidence should say so.
      const float edges[] = {0.0f, 0.4f, 0.7f, 0.9f, 0.99f, 1.01f};
      std::printf("   confidence:");
      for (int b = 0; b < 5; ++b) {
        int count = 0, right = 0;
        for (const Run& r : runs) {
          for (const auto& [c, ok] : r.judged) {
            // Bins include their lower edge only; the last ends at 1.01 so that a confidence of
            // exactly 1 is counted.
            if (c >= edges[b] && c < edges[b + 1]) ++count, right += ok;
          }
        }
        std::printf("  [%.2f,%.2f) %d: %.0f%%", edges[b], edges[b + 1], count,
                    count ? 100.0 * right / count : 0.0);
      }
      std::printf("\n");
    }
    std::printf(
        "SNR %6.1f dB: %5.1f%% characters  (read SNR %6.1f, mark %+5.2f Hz, clock %+5.0f ppm, "
        "fading %.2f Hz)\n",
        snr, 100 * sum / seeds, snrRead / seeds, mark / seeds, clock / seeds, fading / seeds);
    // Shows each row as soon as it is done, even when the output goes to a pipe or file.
    std::fflush(stdout);
  }
  return 0;
}
