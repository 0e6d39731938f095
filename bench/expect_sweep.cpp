// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the confirmation of an expected message: the share confirmed against SNR through the
// test channel, the noise calibration of the false-hit rate, and false confirmations over band
// noise. Usage: expect_sweep curve [--snr -26,-28,...] [--doppler HZ] [--copies N] [--seeds N]
//                           [--offset HZ] [--text TEXT] [--jobs N]
//        expect_sweep calibrate [--hours H] [--text TEXT]     maxima of z per window on noise
//        expect_sweep band [--hours H] [--seed N] [--text TEXT]  noise, carriers, clicks, Morse,
//                                                                other Hell texts (said on stderr)
//        expect_sweep coherence [--snr ...] [--doppler HZ] [--seeds N]  runs added in amplitude
//        expect_sweep stacknoise [--hours H] [--seed N] [--band 1]  four copies searched in noise
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/deep/expect.h"
#include "core/deep/raster.h"
#include "tests/support/channel.h"

namespace {

std::mutex encoderLock;  // the encoder and its tone tables are global
std::string text = "Q1ABC DE Q9XYZ RST 559 BK";
std::string sent;  // what is sent, when not the expected text

std::vector<double> List(const char* s) {
  std::vector<double> v;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) v.push_back(std::atof(item.c_str()));
  return v;
}

std::vector<int16_t> Encoded(const std::string& t) {
  std::lock_guard<std::mutex> lock(encoderLock);
  return EncodeText(t);
}

struct Outcome {
  bool confirmed = false, present = false;
  int contradicted = 0;
  double z = 0;
};

Outcome Try(double snr, double doppler, double offset, int copies, uint64_t seed) {
  std::vector<int16_t> one = Encoded(sent.empty() ? text : sent);
  std::vector<int16_t> audio;
  const std::vector<int16_t> gap(2048 * 40, 0);  // about 10 s between copies
  for (int k = 0; k < copies; ++k) {
    audio.insert(audio.end(), one.begin(), one.end());
    audio.insert(audio.end(), gap.begin(), gap.end());
  }
  ChannelConfig c;
  c.snrDb = snr;
  c.dopplerHz = doppler;
  c.offsetHz = offset;
  c.leadSeconds = 30;
  c.tailSeconds = 30;
  c.seed = seed;
  const std::vector<float> x = Channel(c).Transmit(audio);
  deep::ExpectConfig config;
  config.copies = copies;
  if (const char* m = getenv("EXPECT_MARGIN")) config.marginNats = std::atof(m);
  if (const char* r = getenv("EXPECT_READ")) config.readConfidence = std::atof(r);
  deep::ExpectSearch search({text}, config);
  search.Push(x.data(), x.size());
  search.Finish();
  Outcome o;
  for (const deep::ExpectHit& h : search.TakeHits()) {
    if (h.z > o.z) {
      o.z = h.z;
      o.confirmed = h.confirmed;
      o.present = h.present;
      o.contradicted = static_cast<int>(h.contradicted.size());
      if (getenv("EXPECT_VERBOSE")) {
        std::string pos;
        for (size_t k = 0; k < h.contradicted.size(); ++k)
          pos += std::to_string(h.contradicted[k]) + "=" + h.readsAs[k] + " ";
        (void)0;
        std::fprintf(
            stderr,
            "snr %.1f seed %llu: z %.2f start %.2f off %.2f clock %.0f snr %.1f whole %d %s\n", snr,
            (unsigned long long)seed, h.z, h.start, h.offsetHz, h.clockPpm, h.snrDb, h.whole,
            pos.c_str());
      }
    }
  }
  return o;
}

int Curve(int argc, char** argv) {
  std::vector<double> snrs = {-26, -28, -30, -32};
  double doppler = 0, offset = 20;
  int copies = 1, seeds = 20, jobs = 2;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--snr") snrs = List(argv[i + 1]);
    if (a == "--doppler") doppler = std::atof(argv[i + 1]);
    if (a == "--offset") offset = std::atof(argv[i + 1]);
    if (a == "--copies") copies = std::atoi(argv[i + 1]);
    if (a == "--seeds") seeds = std::atoi(argv[i + 1]);
    if (a == "--jobs") jobs = std::atoi(argv[i + 1]);
    if (a == "--text") text = argv[i + 1];
    if (a == "--send") sent = argv[i + 1];
  }
  std::printf(
      "# snr_db confirmed present contradicted mean_z  (doppler %.2f Hz, copies %d, %d tries,"
      " offset +-%.0f Hz, '%s')\n",
      doppler, copies, seeds, offset, text.c_str());
  for (double snr : snrs) {
    std::vector<Outcome> out(seeds);
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < jobs; ++t) {
      pool.emplace_back([&] {
        for (int s; (s = next++) < seeds;) {
          // Offsets alternate in sign across the tries, the seed fixed by the try.
          out[s] =
              Try(snr, doppler, (s % 2 ? -offset : offset) * ((s % 5) + 1) / 5.0, copies, 1000 + s);
        }
      });
    }
    for (std::thread& t : pool) t.join();
    int confirmed = 0, present = 0, contradicted = 0;
    double z = 0;
    for (const Outcome& o : out) {
      confirmed += o.confirmed;
      present += o.present;
      contradicted += o.contradicted > 0;
      z += o.z;
    }
    std::printf("%.1f %.3f %.3f %.3f %.2f\n", snr, double(confirmed) / seeds,
                double(present) / seeds, double(contradicted) / seeds, z / seeds);
    std::fflush(stdout);
  }
  return 0;
}

// Ten minutes of band noise at a time: white noise, and (band) carriers, clicks, Morse and other
// Hell texts, some sharing the expected calls.
std::vector<float> Piece(std::mt19937_64& rng, bool band, int index) {
  const size_t n = 8000 * 600;
  std::vector<float> x(n);
  std::normal_distribution<float> gauss(0, 1);
  for (float& v : x) v = gauss(rng);
  if (!band) return x;
  std::uniform_real_distribution<double> u(0, 1);
  const double noisePower = 2500.0 / 4000.0;  // of unit white noise, in 2500 Hz
  auto amplitude = [&](double snrDb) {
    return std::sqrt(2 * noisePower * std::pow(10, snrDb / 10));
  };
  // Carriers: a few, steady, anywhere near the tones, up to 20 dB over the noise.
  for (int k = 0; k < 3; ++k) {
    const double f = 420 + u(rng) * 660, a = amplitude(-10 + 30 * u(rng)), ph = u(rng) * 6.28;
    for (size_t i = 0; i < n; ++i) x[i] += a * std::cos(2 * std::numbers::pi * f * i / 8000 + ph);
  }
  // Clicks: 2 ms bursts 30 dB up, five a second on average, in a third of the pieces.
  if (index % 3 == 0) {
    const double a = amplitude(30);
    for (size_t at = 0; at + 16 < n; at += static_cast<size_t>(-std::log(u(rng)) * 1600)) {
      for (int i = 0; i < 16; ++i) x[at + i] += a * gauss(rng);
    }
  }
  // Morse: a keyed carrier near one of the tones, 20 words a minute, random letters.
  {
    const double f = (u(rng) < 0.5 ? 1000 : 500) + (u(rng) - 0.5) * 120;
    const double a = amplitude(-15 + 25 * u(rng));
    const size_t dot = 480;  // 60 ms
    size_t at = static_cast<size_t>(u(rng) * 8000 * 60);
    while (at + 20 * dot < n) {
      const int elements = 1 + static_cast<int>(u(rng) * 4);
      for (int e = 0; e < elements && at + 3 * dot < n; ++e) {
        const size_t len = u(rng) < 0.5 ? dot : 3 * dot;
        for (size_t i = at; i < at + len; ++i)
          x[i] += a * std::cos(2 * std::numbers::pi * f * i / 8000);
        at += len + dot;
      }
      at += (u(rng) < 0.2 ? 7 : 3) * dot;
    }
  }
  // Other Hell texts, some with the expected calls in them, from well below to well above the
  // reading limit.
  // Texts one character from the expected one are measured apart (`curve --send`): below about
  // -26 dB, or in heavy clicks, they cannot be told from it.
  static const char* others[] = {"CQ CQ DE Q9XYZ Q9XYZ PSE K", "Q9XYZ DE Q1ABC RST 579 BK",
                                 "Q1ABC DE Q7KLM RST 449 K",   "QRZ? DE Q1ABC K",
                                 "TEST TEST DE Q7KLM",         "Q1ABC Q1ABC DE Q9XYZ PSE K"};
  for (int k = 0; k < 2; ++k) {
    const std::string t = others[static_cast<size_t>(u(rng) * 6) % 6];
    ChannelConfig c;
    c.snrDb = 200;
    c.offsetHz = (u(rng) - 0.5) * 120;
    c.seed = rng();
    std::vector<float> s = Channel(c).Transmit(Encoded(t));
    double power = 0;
    for (float v : s) power += double(v) * v;
    power /= std::max<size_t>(s.size(), 1);
    const double snr = -34 + 26 * u(rng);
    const double gain = std::sqrt(noisePower * std::pow(10, snr / 10) / std::max(power, 1e-30));
    const size_t at = static_cast<size_t>(u(rng) * (n - std::min(n, s.size())));
    std::fprintf(stderr, "piece %d: '%s' at %.0f s, %.1f dB, %+.1f Hz\n", index, t.c_str(),
                 index * 600.0 + at / 8000.0, snr, c.offsetHz);
    for (size_t i = 0; i < s.size() && at + i < n; ++i) x[at + i] += gain * s[i];
  }
  return x;
}

int Noise(int argc, char** argv, bool band) {
  double hours = band ? 24 : 4;
  uint64_t seed = band ? 7 : 3;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--hours") hours = std::atof(argv[i + 1]);
    if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    if (a == "--text") text = argv[i + 1];
  }
  const int pieces = static_cast<int>(std::ceil(hours * 6));
  deep::ExpectConfig config;
  config.reportPerDay = 1e9;  // every window's best, for the calibration
  deep::ExpectSearch search({text}, config);
  std::mt19937_64 rng(seed);
  std::vector<double> maxima;
  int confirmed = 0, present = 0, reported = 0;
  for (int p = 0; p < pieces; ++p) {
    const std::vector<float> x = Piece(rng, band, p);
    search.Push(x.data(), x.size());
    for (const deep::ExpectHit& h : search.TakeHits()) {
      maxima.push_back(h.z);
      confirmed += h.confirmed;
      present += h.present;
      reported += h.falsePerDay <= 10;
      if (h.falsePerDay <= 10)
        std::printf("hit %.0f s z %.2f false/day %.3g whole %d contradicted %zu %s\n", h.start, h.z,
                    h.falsePerDay, h.whole, h.contradicted.size(), h.confirmed ? "CONFIRMED" : "");
    }
  }
  search.Finish();
  std::sort(maxima.begin(), maxima.end());
  const double windowSeconds = hours * 3600 / std::max<size_t>(maxima.size(), 1);
  std::printf("# %.1f h of %s, %zu windows of %.0f s: max z median %.2f, 90%% %.2f, top %.2f\n",
              hours, band ? "band noise" : "white noise", maxima.size(), windowSeconds,
              maxima.empty() ? 0 : maxima[maxima.size() / 2],
              maxima.empty() ? 0 : maxima[maxima.size() * 9 / 10],
              maxima.empty() ? 0 : maxima.back());
  if (!maxima.empty()) {
    // Effective independent hypotheses per hop from the median of the window maxima.
    const deep::ExpectTemplate t = deep::MakeExpectTemplate(text);
    const double hopsPerWindow = windowSeconds * 8000 / deep::ExpectSearch::kHopSamples;
    for (double q : {0.5, 0.75, 0.9}) {
      const double m = maxima[static_cast<size_t>(q * (maxima.size() - 1))];
      const double nEff = -std::log(q) / deep::NoiseHitTail(t, m) / hopsPerWindow;
      std::printf("# quantile %.2f: z %.2f gives %.1f effective hypotheses per hop\n", q, m, nEff);
    }
  }
  std::printf("# reported (<= 10 a day) %d, present %d, confirmed %d in %.1f h\n", reported,
              present, confirmed, hours);
  return 0;
}

// Stacked hits on noise: windows of 15 minutes searched for four copies, each window's best
// stacked hit against how often its false-hit rate says noise gives one.
int StackNoise(int argc, char** argv) {
  double hours = 24;
  uint64_t seed = 5;
  bool band = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--hours") hours = std::atof(argv[i + 1]);
    if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    if (a == "--band") band = std::atoi(argv[i + 1]) != 0;
    if (a == "--text") text = argv[i + 1];
  }
  const int windows = static_cast<int>(std::ceil(hours * 4));
  const double windowDays = 15.0 / 1440;
  std::mt19937_64 rng(seed);
  int reported = 0, present = 0, confirmed = 0;
  double expected = 0;
  std::vector<double> maxima;
  for (int w = 0; w < windows; ++w) {
    deep::ExpectConfig config;
    config.copies = 4;
    config.reportPerDay = 1e9;
    deep::ExpectSearch search({text}, config);
    for (int p = 0; p < 3; ++p) {  // ten minutes at a time
      std::vector<float> x = Piece(rng, band, 3 * w + p);
      if (p == 2) x.resize(x.size() / 2);
      search.Push(x.data(), x.size());
    }
    search.Finish();
    for (const deep::ExpectHit& h : search.TakeHits()) {
      if (h.copies != 4) continue;
      maxima.push_back(h.z);
      reported += h.falsePerDay <= 10;
      present += h.present;
      confirmed += h.confirmed;
      std::printf("window %d: z %.2f false/day %.3g whole %d %s%s\n", w, h.z, h.falsePerDay,
                  h.whole, h.present ? "PRESENT " : "", h.confirmed ? "CONFIRMED" : "");
      std::fflush(stdout);
    }
    expected += 10 * windowDays;
  }
  std::sort(maxima.begin(), maxima.end());
  std::printf(
      "# %d windows of 15 min of %s, 4 copies: best stacked z median %.2f, top %.2f;"
      " %d at most 10 a day (the model says %.1f), present %d, confirmed %d\n",
      windows, band ? "band noise" : "white noise", maxima.empty() ? 0 : maxima[maxima.size() / 2],
      maxima.empty() ? 0 : maxima.back(), reported, expected, present, confirmed);
  return 0;
}

// What adding each run of one tone's pixels in amplitude, not in energy, would gain, measured at
// the message's true start and tones (the bound for any search): the template statistic in
// deviations of the noise, mark minus space energy per pixel (runs of 1, today's statistic) and
// per run of up to L pixels added with their phase, and the same with the tones 0.24 Hz off (the
// worst of a 0.49 Hz grid of hypotheses).
int Coherence(int argc, char** argv) {
  std::vector<double> snrs = {-30, -32, -34};
  double doppler = 0;
  int seeds = 8;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--snr") snrs = List(argv[i + 1]);
    if (a == "--doppler") doppler = std::atof(argv[i + 1]);
    if (a == "--seeds") seeds = std::atoi(argv[i + 1]);
    if (a == "--text") text = argv[i + 1];
  }
  const deep::ExpectTemplate t = deep::MakeExpectTemplate(text);
  const std::vector<int> caps = {1, 2, 3, 4, 6};
  std::printf("# snr_db  z by longest run added in amplitude:");
  for (int cap : caps) std::printf(" L%d", cap);
  std::printf(" L4_off0.24  (doppler %.2f Hz, %d tries, '%s')\n", doppler, seeds, text.c_str());
  constexpr int kPixel = 2048;
  for (double snr : snrs) {
    std::vector<double> sum(caps.size() + 1, 0);
    for (int s = 0; s < seeds; ++s) {
      ChannelConfig c;
      c.snrDb = snr;
      c.dopplerHz = doppler;
      c.offsetHz = 20.0 * (s % 2 ? -1 : 1) * ((s % 5) + 1) / 5.0;
      c.leadSeconds = 30;
      c.tailSeconds = 5;
      c.seed = 2000 + s;
      const std::vector<float> x = Channel(c).Transmit(Encoded(text));
      const size_t first = 30 * 8000 + 2 * kPixel;  // the lead and the encoder's two silent blocks
      // Each pixel's complex amplitude at a tone, phase counted from the start of the input.
      auto amplitudes = [&](double hz, size_t from, size_t count) {
        std::vector<std::complex<double>> a(count);
        for (size_t i = 0; i < count; ++i) {
          for (size_t n = from + i * kPixel; n < from + (i + 1) * kPixel && n < x.size(); ++n)
            a[i] += double(x[n]) * std::polar(1.0, -2 * std::numbers::pi * hz * n / 8000);
        }
        return a;
      };
      // The noise per pixel window, from the lead at a frequency of nothing.
      double noise = 0;
      for (const auto& v : amplitudes(1200, 0, 100)) noise += std::norm(v) / 100;
      for (size_t k = 0; k <= caps.size(); ++k) {
        const int cap = k < caps.size() ? caps[k] : 4;
        const double off = k < caps.size() ? 0 : 0.24;
        const auto m = amplitudes(1000 + c.offsetHz + off, first, t.pixels.size());
        const auto sp = amplitudes(500 + c.offsetHz + off, first, t.pixels.size());
        double stat = 0, var = 0;
        for (size_t i = 0; i < t.pixels.size();) {
          size_t j = i;
          std::complex<double> am = 0, as = 0;
          while (j < t.pixels.size() && t.pixels[j] == t.pixels[i] && j - i < size_t(cap)) {
            am += m[j];
            as += sp[j];
            ++j;
          }
          const double len = double(j - i), sign = t.pixels[i] ? 1 : -1;
          stat += len * sign * (std::norm(am) - std::norm(as)) / (len * noise);
          var += 2 * len * len;
          i = j;
        }
        sum[k] += stat / std::sqrt(var) / seeds;
      }
    }
    std::printf("%.1f", snr);
    for (double z : sum) std::printf(" %.2f", z);
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

// The soft raster of what a confirmation saw, as a PPM picture: expect_sweep raster OUT.ppm SNR.
int Raster(int argc, char** argv) {
  if (argc < 4) return 2;
  const double snr = std::atof(argv[3]);
  ChannelConfig c;
  c.snrDb = snr;
  c.offsetHz = 13;
  c.leadSeconds = 20;
  c.tailSeconds = 20;
  c.seed = 4;
  const std::vector<float> x = Channel(c).Transmit(Encoded(text));
  deep::ExpectSearch search({text});
  search.Push(x.data(), x.size());
  search.Finish();
  for (const deep::ExpectHit& h : search.TakeHits()) {
    if (!h.confirmed) continue;
    std::vector<deep::SoftColumn> columns(h.llr.size() / 6);
    for (size_t k = 0; k < columns.size(); ++k) {
      columns[k].index = static_cast<int64_t>(k);
      columns[k].firstPixel = static_cast<int64_t>(6 * k);
      columns[k].time = h.start + 6 * k * 0.256;
      columns[k].present = true;
      for (int r = 0; r < 6; ++r) columns[k].llr[r] = h.llr[6 * k + r];
    }
    deep::RasterOptions o;
    o.scale = 4;
    const deep::RasterImage image = deep::DrawRaster(columns, {}, o);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    std::fwrite(image.rgb.data(), 1, image.rgb.size(), f);
    std::fclose(f);
    char when[32];
    std::snprintf(when, sizeof when, "at %.1f s", h.start);
    std::printf("%s\n", deep::ExpectWords(h, when).c_str());
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "curve";
  if (mode == "raster") return Raster(argc, argv);
  if (mode == "calibrate") return Noise(argc, argv, false);
  if (mode == "band") return Noise(argc, argv, true);
  if (mode == "coherence") return Coherence(argc, argv);
  if (mode == "stacknoise") return StackNoise(argc, argv);
  return Curve(argc, argv);
}
