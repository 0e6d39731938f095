// SPDX-License-Identifier: GPL-3.0-or-later
// A radio channel for the receiver tests: white noise at a set SNR in 2500 Hz, a frequency
// offset, a transmitter clock error and Rayleigh fading, all from a fixed seed; and the audio a
// text is sent as, made by the program's own encoder.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

struct ChannelConfig {
  double snrDb = 200;           // signal power over noise power in 2500 Hz, dB; >= 200: no noise
  double offsetHz = 0;          // added to every frequency, Hz (an SSB tuning error)
  double driftHzPerMinute = 0;  // and changing by this much a minute from the start (warming up)
  double clockPpm = 0;     // the transmitter's sample clock runs fast by this, ppm (-2000..2000)
  double dopplerHz = 0;    // Rayleigh fading with this Doppler spread (2 sigma of a Gaussian
                           // spectrum), Hz; 0: no fading
  double leadSeconds = 0;  // noise alone before the transmission, s
  double tailSeconds = 0;  // and after it, s
  uint64_t seed = 1;
};

class Channel {
 public:
  explicit Channel(const ChannelConfig& config) : config_(config) {}
  // Any 8000 Hz audio through the channel: resampled for the clock error, shifted through its
  // analytic signal, faded, noise added. The signal power is measured over its non-silent blocks.
  std::vector<float> Apply(const std::vector<int16_t>& audio) const;
  // Encoder output (whole blocks of its tone tables or silence) through the channel, the tones
  // generated directly at the shifted frequencies and the transmitter's clock: exact and fast.
  std::vector<float> Transmit(const std::vector<int16_t>& encoded) const;
  // One line naming every setting and the seed, for a failing test's trace.
  std::string Describe() const;
  const ChannelConfig& Config() const { return config_; }

 private:
  // The analytic signal (real part the audio) faded, shifted and with noise added.
  void Finish(const std::vector<std::complex<float>>& analytic, double power,
              std::vector<float>& out) const;
  ChannelConfig config_;
};

// What `quintor2 encode TEXT` writes: two silent blocks, then each character as the transmitter's
// encoder appends it (8000 Hz, the encoder's tone tables).
std::vector<int16_t> EncodeText(const std::string& text);

// Audio scaled into 16-bit samples with room for the noise peaks (rms near 3000).
std::vector<int16_t> ToPcm16(const std::vector<float>& audio);

// Share of `sent` found in `read` (1 - edit distance / length), 0..1; '_' never matches.
double CharacterAccuracy(const std::string& sent, const std::string& read);

// For each character of `read`, whether it is the same character of `sent` under the alignment of
// least edit distance; inserted characters are wrong, '_' is never right.
std::vector<bool> RightCharacters(const std::string& sent, const std::string& read);
