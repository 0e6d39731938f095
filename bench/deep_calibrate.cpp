// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how often the deep receiver's characters are right at each confidence, on texts the
// tests do not send, and fits the share right against the reader's posterior (--fit).
// Usage: deep_calibrate [--snr -20,-22,...] [--doppler 0,0.3,...] [--seeds N] [--first-seed N]
//                       [--jobs N] [--noise-minutes M] [--dump FILE.csv] [--fit]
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
  int seed, text;
  float posterior, confidence;
  bool right;
  int columns;
  float meanAbs;  // mean |ratio| over the character's pixels
  float level;    // the receiver's SNR readout at the end, dB
};

std::mutex encoderLock;  // the encoder and its tone tables are global

// Characters read with signal present, each judged against the sent text.
std::vector<Judged> Measure(const std::string& text, const ChannelConfig& config, int textIndex) {
  Channel channel(config);
  std::vector<float> audio;
  {
    std::lock_guard<std::mutex> hold(encoderLock);
    audio = channel.Transmit(text.empty() ? std::vector<int16_t>(2048, 0) : EncodeText(text));
  }
  deep::Receiver receiver(deep::ReceiverConfig::File());
  std::vector<deep::ReadChar> chars;
  std::vector<deep::SoftColumn> columns;
  for (size_t at = 0; at < audio.size(); at += 65536) {
    receiver.Push(audio.data() + at, std::min<size_t>(65536, audio.size() - at));
    for (const deep::ReadChar& c : receiver.TakeChars())
      if (c.present) chars.push_back(c);
    for (const deep::SoftColumn& c : receiver.TakeColumns()) columns.push_back(c);
    receiver.TakePixels();
  }
  receiver.Finish();
  for (const deep::ReadChar& c : receiver.TakeChars())
    if (c.present) chars.push_back(c);
  for (const deep::SoftColumn& c : receiver.TakeColumns()) columns.push_back(c);
  std::string read;
  for (const deep::ReadChar& c : chars) read += c.c;
  const std::vector<bool> right = RightCharacters(text, read);
  std::vector<Judged> out;
  const int64_t first = columns.empty() ? 0 : columns.front().index;
  for (size_t i = 0; i < chars.size(); ++i) {
    const deep::ReadChar& c = chars[i];
    double sum = 0;
    int count = 0;
    for (int k = 0; k < c.columns; ++k) {
      const int64_t at = c.firstColumn + k - first;
      if (at < 0 || at >= static_cast<int64_t>(columns.size())) continue;
      for (float v : columns[at].llr) sum += std::abs(v), ++count;
    }
    out.push_back({config.dopplerHz, config.snrDb, static_cast<int>(config.seed), textIndex,
                   c.posterior, c.confidence, right[i], c.columns,
                   static_cast<float>(count ? sum / count : 0),
                   static_cast<float>(receiver.Current().snrDb)});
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

// Mean confidence, share right and count in each bin of the confidence.
void PrintReliability(const char* label, const std::vector<Judged>& all, bool raw) {
  const double edges[] = {0.0, 0.4, 0.6, 0.8, 0.95, 1.0001};
  std::printf("%-12s", label);
  for (int b = 0; b < 5; ++b) {
    double sum = 0;
    int count = 0, right = 0;
    for (const Judged& j : all) {
      const double c = raw ? j.posterior : j.confidence;
      if (c >= edges[b] && c < edges[b + 1]) sum += c, ++count, right += j.right;
    }
    std::printf("  [%.2f,%.2f) %4d: %.2f/%.2f", edges[b], std::min(edges[b + 1], 1.0), count,
                count ? sum / count : 0.0, count ? double(right) / count : 0.0);
  }
  std::printf("\n");
}

// Pool-adjacent-violators: the non-decreasing fit of `right` against the sorted posteriors, then
// thinned to knots on a grid of the posterior's log-odds, for a small table.
void Fit(std::vector<Judged> all) {
  std::sort(all.begin(), all.end(),
            [](const Judged& a, const Judged& b) { return a.posterior < b.posterior; });
  struct Block {
    double sum, weight, lo, hi;
  };
  std::vector<Block> blocks;
  for (const Judged& j : all) {
    blocks.push_back({double(j.right), 1.0, j.posterior, j.posterior});
    while (blocks.size() > 1 && blocks[blocks.size() - 2].sum / blocks[blocks.size() - 2].weight >=
                                    blocks.back().sum / blocks.back().weight) {
      Block b = blocks.back();
      blocks.pop_back();
      blocks.back().sum += b.sum;
      blocks.back().weight += b.weight;
      blocks.back().hi = b.hi;
    }
  }
  auto at = [&](double p) {
    for (const Block& b : blocks)
      if (p <= b.hi) return b.sum / b.weight;
    return blocks.back().sum / blocks.back().weight;
  };
  std::printf("// posterior -> share right, from %zu characters\n", all.size());
  for (const Block& b : blocks) {
    std::printf("//   [%.4f, %.4f] %5.0f: %.3f\n", b.lo, b.hi, b.weight, b.sum / b.weight);
  }
  std::printf("knots:");
  for (double p :
       {0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999, 0.9999})
    std::printf(" {%.4f, %.3f},", p, at(p));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> snrs = {-20, -22, -23, -24, -25, -26, -27, -28};
  std::vector<double> dopplers = {0, 0.3};
  int seeds = 4, firstSeed = 5000, jobs = 1;
  double noiseMinutes = 0;
  std::string dump;
  bool fit = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--snr") {
      snrs = List(next());
    } else if (a == "--doppler") {
      dopplers = List(next());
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
    } else if (a == "--fit") {
      fit = true;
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
  std::vector<std::vector<Judged>> results(work.size());
  std::atomic<size_t> next{0};
  auto run = [&]() {
    for (size_t k; (k = next++) < work.size();) {
      const Job& j = work[k];
      results[k] = Measure(j.text < 0 ? "" : kTexts[j.text], j.channel, j.text);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(jobs, 1); ++t) pool.emplace_back(run);
  for (std::thread& t : pool) t.join();

  std::vector<Judged> all;
  for (size_t k = 0; k < work.size(); ++k) {
    if (work[k].text < 0) {
      std::printf("noise alone, %.0f min: %zu characters read\n", noiseMinutes, results[k].size());
      continue;
    }
    all.insert(all.end(), results[k].begin(), results[k].end());
  }
  if (!dump.empty()) {
    FILE* f = std::fopen(dump.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "doppler,snr,seed,text,posterior,confidence,right,columns,meanabs,level\n");
    for (const Judged& j : all) {
      std::fprintf(f, "%.2f,%.1f,%d,%d,%.5f,%.5f,%d,%d,%.4f,%.2f\n", j.doppler, j.snr, j.seed,
                   j.text, j.posterior, j.confidence, j.right ? 1 : 0, j.columns, j.meanAbs,
                   j.level);
    }
    std::fclose(f);
  }
  std::printf("bin: count: mean confidence/share right\n");
  for (double d : dopplers) {
    std::vector<Judged> part;
    for (const Judged& j : all)
      if (j.doppler == d) part.push_back(j);
    char label[32];
    std::snprintf(label, sizeof label, d > 0 ? "fading %.1f" : "AWGN", d);
    PrintReliability(label, part, false);
    std::snprintf(label, sizeof label, d > 0 ? " raw %.1f" : " raw", d);
    PrintReliability(label, part, true);
  }
  if (fit) Fit(all);
  return 0;
}
