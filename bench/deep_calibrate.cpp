// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how often the deep receiver's characters are right at each confidence, on texts the
// tests do not send, and fits the reader's temper (kConfidenceTemper) and the display threshold.
// Usage: deep_calibrate [--snr -20,-22,...] [--doppler 0,0.3,...] [--seeds N] [--first-seed N]
//                       [--temper 0.4,0.5,...] [--threshold 0.4,0.5,...] [--jobs N]
//                       [--noise-minutes M] [--dump FILE.csv]
// Each run's columns are read again at every temper asked for, so one pass through the receiver
// serves the whole scan.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/deep/reader.h"
#include "core/deep/receiver.h"
#include "tests/support/channel.h"

namespace {

// Texts the tests do not send: calls, reports and plain words, letters, digits and signs.
const std::vector<std::string> kTexts = {
    "VVV DE Q9XYZ Q9XYZ BEACON LOC JO62 PWR 5W",
    "R RST 559 559 NAME JOHN QTH HOME TNX FB QSO 73",
    "Q7KLM/P WX SUNNY TEMP 21C ANT WIRE 15M HIGH",
    "QRZ? QRZ? DE Q4HF Q4HF K",
};

struct Judged {
  double doppler, snr;
  int seed;
  float confidence, posterior;
  bool right;
  int columns;
};

struct Run {
  double doppler = 0, snr = 0;
  int seed = 0;
  int text = -1;  // -1: noise alone
  std::vector<deep::SoftColumn> columns;
};

std::mutex encoderLock;  // the encoder and its tone tables are global

Run Receive(const ChannelConfig& config, int text) {
  std::vector<float> audio;
  {
    std::lock_guard<std::mutex> hold(encoderLock);
    const std::vector<int16_t> sent =
        text < 0 ? std::vector<int16_t>(2048, 0) : EncodeText(kTexts[text]);
    audio = Channel(config).Transmit(sent);
  }
  deep::Receiver receiver(deep::ReceiverConfig::File());
  Run run{config.dopplerHz, config.snrDb, static_cast<int>(config.seed), text, {}};
  for (size_t at = 0; at < audio.size(); at += 65536) {
    receiver.Push(audio.data() + at, std::min<size_t>(65536, audio.size() - at));
    for (const deep::SoftColumn& c : receiver.TakeColumns()) run.columns.push_back(c);
    receiver.TakePixels();
    receiver.TakeChars();
    receiver.TakeLines();
  }
  receiver.Finish();
  for (const deep::SoftColumn& c : receiver.TakeColumns()) run.columns.push_back(c);
  return run;
}

// The characters read with signal present (those the lines are made of), each judged against
// the sent text by the least-edit alignment.
std::vector<Judged> Judge(const Run& run, double temper) {
  std::vector<deep::ReadChar> chars;
  for (const deep::ReadChar& c : deep::ReadColumns(run.columns, temper))
    if (c.present) chars.push_back(c);
  std::string read;
  for (const deep::ReadChar& c : chars) read += c.c;
  const std::vector<bool> right = RightCharacters(run.text < 0 ? "" : kTexts[run.text], read);
  std::vector<Judged> out;
  for (size_t i = 0; i < chars.size(); ++i) {
    out.push_back({run.doppler, run.snr, run.seed, chars[i].confidence, chars[i].posterior,
                   right[i], chars[i].columns});
  }
  return out;
}

std::vector<double> List(const char* s) {
  std::vector<double> v;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::atof(item.c_str()));
  return v;
}

// Mean confidence, share right and count in each bin of the confidence; returns the largest
// difference of the two over the bins from 0.4 up with 50 or more characters.
double PrintReliability(const std::string& label, const std::vector<Judged>& all) {
  const double edges[] = {0.0, 0.4, 0.6, 0.8, 0.95, 1.0001};
  std::printf("%-16s", label.c_str());
  double worst = 0;
  for (int b = 0; b < 5; ++b) {
    double sum = 0;
    int count = 0, right = 0;
    for (const Judged& j : all) {
      if (j.confidence >= edges[b] && j.confidence < edges[b + 1])
        sum += j.confidence, ++count, right += j.right;
    }
    const double mean = count ? sum / count : 0, share = count ? double(right) / count : 0;
    if (b > 0 && count >= 50) worst = std::max(worst, std::abs(mean - share));
    std::printf("  %.2f-%.2f %4d: %.2f/%.2f", edges[b], std::min(edges[b + 1], 1.0), count, mean,
                share);
  }
  std::printf("  worst %.2f\n", worst);
  return worst;
}

// What a display threshold costs and buys: of the characters shown, the share wrong; and the
// share of characters right that it hides.
void PrintThreshold(double threshold, const std::vector<Judged>& all) {
  int shown = 0, wrong = 0, right = 0, hidden = 0;
  for (const Judged& j : all) {
    right += j.right;
    if (j.confidence >= threshold) {
      ++shown;
      wrong += !j.right;
    } else {
      hidden += j.right;
    }
  }
  std::printf("  threshold %.2f: %5d shown, %.3f of them wrong; hides %.3f of the right ones\n",
              threshold, shown, shown ? double(wrong) / shown : 0.0,
              right ? double(hidden) / right : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> snrs = {-20, -22, -24, -25, -26, -27, -28, -29};
  std::vector<double> dopplers = {0, 0.3, 1};
  std::vector<double> tempers = {deep::kConfidenceTemper};
  std::vector<double> thresholds = {deep::ReceiverConfig::File().confidence};
  int seeds = 8, firstSeed = 5000, jobs = 1;
  double noiseMinutes = 0;
  std::string dump;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--snr") {
      snrs = List(next());
    } else if (a == "--doppler") {
      dopplers = List(next());
    } else if (a == "--temper") {
      tempers = List(next());
    } else if (a == "--threshold") {
      thresholds = List(next());
    } else if (a == "--seeds") {
      seeds = std::atoi(next());
    } else if (a == "--first-seed") {
      firstSeed = std::atoi(next());
    } else if (a == "--jobs") {
      jobs = std::atoi(next());
    } else if (a == "--noise-minutes") {
      noiseMinutes = std::atof(next());
    } else if (a == "--dump") {
      dump = next();
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  struct Job {
    ChannelConfig channel;
    int text;
  };
  std::vector<Job> work;
  for (double d : dopplers) {
    for (double snr : snrs) {
      for (int s = 0; s < seeds; ++s) {
        Job j;
        j.channel.snrDb = snr;
        j.channel.dopplerHz = d;
        j.channel.offsetHz = (s % 5) - 2;
        j.channel.seed = static_cast<uint64_t>(firstSeed + s);
        j.channel.leadSeconds = 30;
        j.channel.tailSeconds = 30;
        j.text = s % static_cast<int>(kTexts.size());
        work.push_back(j);
      }
    }
  }
  if (noiseMinutes > 0) {
    // Noise alone: every character read there is wrong.
    Job j;
    j.channel.snrDb = 0;
    j.channel.seed = static_cast<uint64_t>(firstSeed);
    j.channel.leadSeconds = noiseMinutes * 60;
    j.text = -1;
    work.push_back(j);
  }
  std::vector<Run> runs(work.size());
  std::atomic<size_t> next{0};
  auto receive = [&]() {
    for (size_t k; (k = next++) < work.size();) runs[k] = Receive(work[k].channel, work[k].text);
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(jobs, 1); ++t) pool.emplace_back(receive);
  for (std::thread& t : pool) t.join();

  std::printf("bin from-to count: mean confidence/share right\n");
  for (double temper : tempers) {
    std::vector<Judged> all;
    for (const Run& run : runs) {
      std::vector<Judged> judged = Judge(run, temper);
      if (run.text < 0) {
        int shown = 0;
        for (const Judged& j : judged) shown += j.confidence >= thresholds.front();
        std::printf("temper %.2f, noise alone %.0f min: %zu characters read, %d shown\n", temper,
                    noiseMinutes, judged.size(), shown);
        continue;
      }
      all.insert(all.end(), judged.begin(), judged.end());
    }
    double worst = 0;
    for (double d : dopplers) {
      std::vector<Judged> part;
      for (const Judged& j : all)
        if (j.doppler == d) part.push_back(j);
      char label[48];
      std::snprintf(label, sizeof label, d > 0 ? "%.2f fading %.1f" : "%.2f AWGN", temper, d);
      worst = std::max(worst, PrintReliability(label, part));
    }
    std::printf("temper %.2f: worst bin %.2f off\n", temper, worst);
    for (double t : thresholds) PrintThreshold(t, all);
    if (!dump.empty() && temper == tempers.front()) {
      FILE* f = std::fopen(dump.c_str(), "w");
      if (!f) return 1;
      std::fprintf(f, "doppler,snr,seed,confidence,posterior,right,columns\n");
      for (const Judged& j : all) {
        std::fprintf(f, "%.2f,%.1f,%d,%.5f,%.5f,%d,%d\n", j.doppler, j.snr, j.seed, j.confidence,
                     j.posterior, j.right ? 1 : 0, j.columns);
      }
      std::fclose(f);
    }
  }
  return 0;
}
