// SPDX-License-Identifier: GPL-3.0-or-later
// The channel works on the analytic signal: fading and the frequency offset are one complex
// multiplication, the noise is added to the real part. The direct path builds that analytic
// signal from the encoder's keying, whole periods per block, at the transmitter's clock.
#include "tests/support/channel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>

#include "core/cwid.h"
#include "core/deep/fft.h"
#include "core/encoder.h"
#include "core/signal_tables.h"
#include "core/state.h"

namespace {

constexpr double kRate = 8000.0;
constexpr double kAmplitude = 32000.0;  // the encoder's tone tables
constexpr size_t kBlock = kBlockLength;

// Fading gain every kFadeStep samples: a sum of 64 rotating phasors with Gaussian-distributed
// Doppler frequencies, which approaches a complex Gaussian process with a Gaussian spectrum; mean
// power 1. Interpolated in between, far faster than any fading.
constexpr size_t kFadeStep = 32;
std::vector<std::complex<double>> FadingPoints(double spreadHz, size_t count, uint64_t seed) {
  std::vector<std::complex<double>> g(count / kFadeStep + 2, 1.0);
  if (spreadHz <= 0) return g;
  std::mt19937_64 random(seed ^ 0x9E3779B97F4A7C15ull);
  std::normal_distribution<double> doppler(0.0, spreadHz / 2.0);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  constexpr int kPaths = 64;
  std::vector<std::complex<double>> at(kPaths), turn(kPaths);
  for (int i = 0; i < kPaths; ++i) {
    at[i] = std::polar(1.0 / std::sqrt(double(kPaths)), phase(random));
    turn[i] = std::polar(1.0, 2.0 * std::numbers::pi * doppler(random) * kFadeStep / kRate);
  }
  for (auto& point : g) {
    point = 0;
    for (int i = 0; i < kPaths; ++i) {
      point += at[i];
      at[i] *= turn[i];
    }
  }
  return g;
}

// e^(2 pi i phase(n)), phase(n) = hz n / 8000 + drift (n / 8000)^2 / 2 with drift in Hz per
// second: a recurrence started afresh (exactly, from the absolute index) every 64 samples, over
// which the frequency of even a fast drift stays put.
class Rotor {
 public:
  explicit Rotor(double hz, double drift = 0) : hz_(hz), drift_(drift) {}
  std::complex<double> At(size_t n) {
    if (n % 64 == 0 || n != next_) {
      const double t = double(n) / kRate;
      const double cycles = hz_ * t + 0.5 * drift_ * t * t;
      value_ = std::polar(1.0, 2.0 * std::numbers::pi * (cycles - std::floor(cycles)));
      step_ = std::polar(1.0, 2.0 * std::numbers::pi * (hz_ + drift_ * t) / kRate);
    }
    const std::complex<double> v = value_;
    value_ *= step_;
    next_ = n + 1;
    return v;
  }

 private:
  double hz_, drift_;
  std::complex<double> step_ = 1.0, value_ = 1.0;
  size_t next_ = static_cast<size_t>(-1);
};

// 1 mark, -1 space, 0 silence, 2 anything else (Morse, recorded audio).
int8_t KeyOf(const int16_t* block) {
  if (std::all_of(block, block + kBlock, [](int16_t v) { return v == 0; })) return 0;
  if (std::memcmp(block, MarkTone, kBlock * sizeof(int16_t)) == 0) return 1;
  if (std::memcmp(block, SpaceTone, kBlock * sizeof(int16_t)) == 0) return -1;
  return 2;
}

// Any audio's analytic signal at the transmitter's clock (ratio: its samples per ours), by cubic
// interpolation and one transform of the whole: `body` of our samples.
std::vector<std::complex<float>> GeneralAnalytic(const std::vector<int16_t>& audio, double ratio,
                                                 size_t body) {
  std::vector<double> x(body);
  for (size_t i = 0; i < body; ++i) {
    const double u = i * ratio;
    const long k = static_cast<long>(std::floor(u));
    const double t = u - k;
    auto at = [&](long j) { return j < 0 || j >= long(audio.size()) ? 0.0 : double(audio[j]); };
    const double p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
    x[i] = p1 + t * (0.5 * (p2 - p0) + t * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3 +
                                            t * (1.5 * (p1 - p2) + 0.5 * (p3 - p0))));
  }
  size_t size = 2;
  while (size < body) size *= 2;
  deep::ComplexFft fft(static_cast<int>(size));
  std::vector<std::complex<float>> spectrum(size, 0.0f);
  for (size_t i = 0; i < body; ++i) spectrum[i] = static_cast<float>(x[i]);
  fft.Forward(spectrum.data());
  for (size_t m = 1; m < size / 2; ++m) spectrum[m] *= 2.0f;
  for (size_t m = size / 2 + 1; m < size; ++m) spectrum[m] = 0.0f;
  fft.Inverse(spectrum.data());
  spectrum.resize(body);
  for (auto& v : spectrum) v /= static_cast<float>(size);
  return spectrum;
}

// The analytic signal of whole blocks: the encoder's tones generated directly at the
// transmitter's clock, exact and fast; any other block (Morse after the text) through the
// general path.
std::vector<std::complex<float>> BlockAnalytic(const std::vector<int16_t>& encoded, double ratio) {
  BuildSignalTables();
  const size_t blocks = encoded.size() / kBlock;
  std::vector<int8_t> keys(blocks);
  bool other = false;
  for (size_t b = 0; b < blocks; ++b) {
    keys[b] = KeyOf(&encoded[b * kBlock]);
    other = other || keys[b] == 2;
  }
  const size_t body = static_cast<size_t>(std::floor(blocks * kBlock / ratio));
  std::vector<std::complex<float>> analytic(body);
  if (other) {
    std::vector<int16_t> rest(encoded.begin(), encoded.begin() + blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b) {
      if (keys[b] != 2) std::fill_n(rest.begin() + b * kBlock, kBlock, int16_t{0});
    }
    analytic = GeneralAnalytic(rest, ratio, body);
  }
  // Every block holds whole periods of its tone, so each tone's phase is the tone's over all
  // time; sin a is the real part of -i e^(ia).
  Rotor mark(1000.0 * ratio), space(500.0 * ratio);
  for (size_t i = 0; i < body; ++i) {
    const size_t b = std::min(static_cast<size_t>(i * ratio / kBlock), blocks - 1);
    if (keys[b] == 0 || keys[b] == 2) continue;
    const std::complex<double> v = (keys[b] > 0 ? mark : space).At(i);
    analytic[i] = {static_cast<float>(kAmplitude * v.imag()),
                   static_cast<float>(-kAmplitude * v.real())};
  }
  return analytic;
}

}  // namespace

std::string Channel::Describe() const {
  char text[240];
  std::snprintf(
      text, sizeof text,
      "channel: SNR %.1f dB, offset %.1f Hz (drift %.2f Hz/min), clock %+.0f ppm, fading %.2f "
      "Hz, seed %llu",
      config_.snrDb, config_.offsetHz, config_.driftHzPerMinute, config_.clockPpm,
      config_.dopplerHz, static_cast<unsigned long long>(config_.seed));
  std::string line = text;
  for (const ChannelCarrier& c : config_.carriers) {
    std::snprintf(text, sizeof text, ", carrier %.1f Hz %+.0f dB", c.hz, c.levelDb);
    line += text;
  }
  if (config_.clicksPerSecond > 0) {
    std::snprintf(text, sizeof text, ", clicks %.1f/s of %.1f ms %+.0f dB", config_.clicksPerSecond,
                  config_.clickSeconds * 1000, config_.clickOverNoiseDb);
    line += text;
  }
  for (const ChannelPart& part : config_.parts) {
    std::snprintf(text, sizeof text, ", another sound at %.1f s %+.0f dB", part.atSeconds,
                  part.levelDb);
    line += text;
  }
  return line;
}

void Channel::Finish(const std::vector<std::complex<float>>& analytic, double power,
                     std::vector<float>& out) const {
  const size_t n = analytic.size();
  const std::vector<std::complex<double>> g = FadingPoints(config_.dopplerHz, n, config_.seed);
  std::mt19937_64 random(config_.seed);
  // Noise power in 2500 Hz is power / SNR; white over 0..4000 Hz it has 4000/2500 times that.
  const bool noisy = config_.snrDb < 200;
  auto sigma0 = [&](double p) {
    return std::sqrt(p / std::pow(10.0, config_.snrDb / 10.0) * 4000.0 / 2500.0);
  };
  const double sigma = noisy ? sigma0(power) : 0.0;
  std::normal_distribution<double> noise(0.0, sigma);
  Rotor shift(config_.offsetHz, config_.driftHzPerMinute / 60.0);
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t k = i / kFadeStep;
    const double t = double(i % kFadeStep) / kFadeStep;
    const std::complex<double> gain = g[k] + (g[k + 1] - g[k]) * t;
    const double y = (std::complex<double>(analytic[i]) * gain * shift.At(i)).real();
    out[i] = static_cast<float>(y + (noisy ? noise(random) : 0.0));
  }
  // The band's own noises from a generator of their own, so adding them changes nothing else.
  std::mt19937_64 band(config_.seed ^ 0xB5AD4ECEDA1CE2A9ull);
  std::uniform_real_distribution<double> phase(0.0, 1.0);
  for (const ChannelCarrier& c : config_.carriers) {
    const double amplitude = std::sqrt(2.0 * power * std::pow(10.0, c.levelDb / 10.0));
    const size_t from = static_cast<size_t>(std::max(c.fromSeconds, 0.0) * kRate);
    const size_t to = static_cast<size_t>(std::min(c.toSeconds * kRate, double(n)));
    Rotor tone(c.hz);
    const double start = phase(band);
    const std::complex<double> turn = std::polar(1.0, 2.0 * std::numbers::pi * start);
    for (size_t i = from; i < to; ++i)
      out[i] += static_cast<float>(amplitude * (tone.At(i) * turn).real());
  }
  if (config_.clicksPerSecond > 0) {
    const double sigma = (noisy ? sigma0(power) : std::sqrt(power)) *
                         std::pow(10.0, config_.clickOverNoiseDb / 20.0);
    std::exponential_distribution<double> gap(config_.clicksPerSecond);
    std::normal_distribution<double> burst(0.0, sigma);
    const size_t length = std::max<size_t>(1, static_cast<size_t>(config_.clickSeconds * kRate));
    for (double t = gap(band); t * kRate < n; t += gap(band)) {
      const size_t at = static_cast<size_t>(t * kRate);
      for (size_t i = at; i < std::min(n, at + length); ++i)
        out[i] += static_cast<float>(burst(band));
    }
  }
}

std::vector<float> Channel::Transmit(const std::vector<int16_t>& encoded) const {
  const double ratio = 1.0 + config_.clockPpm * 1e-6;  // transmitter samples per our sample
  std::vector<float> out;
  Finish(Compose(BlockAnalytic(encoded, ratio)), kAmplitude * kAmplitude / 2.0, out);
  return out;
}

std::vector<float> Channel::Apply(const std::vector<int16_t>& audio) const {
  // Signal power over the blocks that are not silent.
  double energy = 0;
  size_t counted = 0;
  for (size_t b = 0; b + kBlock <= audio.size(); b += kBlock) {
    if (std::all_of(&audio[b], &audio[b] + kBlock, [](int16_t v) { return v == 0; })) continue;
    for (size_t i = 0; i < kBlock; ++i) energy += double(audio[b + i]) * audio[b + i];
    counted += kBlock;
  }
  const double power = counted ? energy / counted : 1.0;
  // The transmitter's clock: our sample i is its sample i * ratio.
  const double ratio = 1.0 + config_.clockPpm * 1e-6;
  const size_t body = audio.size() < 4 ? 0 : static_cast<size_t>((audio.size() - 3) / ratio);
  std::vector<float> out;
  Finish(Compose(GeneralAnalytic(audio, ratio, body)), power, out);
  return out;
}

std::vector<std::complex<float>> Channel::Compose(std::vector<std::complex<float>> body) const {
  const double ratio = 1.0 + config_.clockPpm * 1e-6;
  const size_t lead = static_cast<size_t>(config_.leadSeconds * kRate);
  size_t n = lead + body.size() + static_cast<size_t>(config_.tailSeconds * kRate);
  std::vector<std::vector<std::complex<float>>> parts;
  for (const ChannelPart& part : config_.parts) {
    parts.push_back(BlockAnalytic(part.audio, ratio));
    n = std::max(n, static_cast<size_t>(part.atSeconds * kRate) + parts.back().size());
  }
  std::vector<std::complex<float>> analytic(n);
  std::copy(body.begin(), body.end(), analytic.begin() + lead);
  for (size_t p = 0; p < parts.size(); ++p) {
    const size_t at = static_cast<size_t>(config_.parts[p].atSeconds * kRate);
    const float gain = static_cast<float>(std::pow(10.0, config_.parts[p].levelDb / 20.0));
    Rotor own(config_.parts[p].offsetHz);
    for (size_t i = 0; i < parts[p].size(); ++i)
      analytic[at + i] += gain * std::complex<float>(own.At(i) * std::complex<double>(parts[p][i]));
  }
  return analytic;
}

std::vector<int16_t> EncodeText(const std::string& text) {
  BuildSignalTables();
  std::vector<int16_t> audio(2 * kBlock, 0);  // the two silent blocks of every Tx ON
  TxWriteCount = TxReadCount = 0;
  for (char c : text) {
    EncodeHellCharacter(static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c))));
    for (; TxReadCount != TxWriteCount; TxReadCount += kBlock) {
      const int16_t* block = &TxRing[TxReadCount & kTxRingMask];
      audio.insert(audio.end(), block, block + kBlock);
    }
  }
  return audio;
}

std::vector<int16_t> MorseAudio(const std::string& text, float hz) {
  BuildSignalTables();
  std::vector<int16_t> audio(MorseSamples(text) + 2 * kBlock, 0);
  const uint32_t written = RenderMorse(text, hz, EdgeRamp, audio.data());
  audio.resize((written / kBlock + 1) * kBlock);
  return audio;
}

std::vector<int16_t> MorseId(const std::string& call) {
  // Playback sends blocks 0 to CwIdBlockCount of the rendering: one silent block more.
  std::vector<int16_t> audio = MorseAudio(CwIdText(call.c_str()), kCwIdHz);
  audio.resize(audio.size() + kBlock, 0);
  return audio;
}

std::vector<int16_t> ToPcm16(const std::vector<float>& audio) {
  double sum = 0;
  for (float v : audio) sum += double(v) * v;
  const double rms = std::sqrt(sum / std::max<size_t>(audio.size(), 1));
  const double scale = rms > 0 ? 3000.0 / rms : 1.0;
  std::vector<int16_t> out(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(std::lround(audio[i] * scale), -32768L, 32767L));
  }
  return out;
}

double CharacterAccuracy(const std::string& sent, const std::string& read) {
  if (sent.empty()) return read.empty() ? 1.0 : 0.0;
  std::vector<size_t> row(read.size() + 1), next(read.size() + 1);
  for (size_t j = 0; j <= read.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= sent.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= read.size(); ++j) {
      const bool same = sent[i - 1] == read[j - 1] && read[j - 1] != '_';
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (same ? 0 : 1)});
    }
    std::swap(row, next);
  }
  return std::max(0.0, 1.0 - double(row[read.size()]) / sent.size());
}

std::vector<bool> RightCharacters(const std::string& sent, const std::string& read) {
  const size_t n = sent.size(), m = read.size();
  auto same = [&](size_t i, size_t j) { return sent[i] == read[j] && read[j] != '_'; };
  std::vector<std::vector<uint32_t>> d(n + 1, std::vector<uint32_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<uint32_t>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(i - 1, j - 1) ? 0u : 1u)});
    }
  }
  // Back from the end: a match where the path allows one, else a substitution, a deletion of a
  // sent character or an insertion of a read one.
  std::vector<bool> right(m, false);
  for (size_t i = n, j = m; j > 0;) {
    if (i > 0 && d[i][j] == d[i - 1][j - 1] + (same(i - 1, j - 1) ? 0u : 1u)) {
      right[j - 1] = same(i - 1, j - 1);
      --i, --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      --i;
    } else {
      --j;
    }
  }
  return right;
}
