// SPDX-License-Identifier: GPL-3.0-or-later
// A radio channel for the receiver tests: white noise at a set SNR in 2500 Hz, a frequency
// offset, a transmitter clock error and Rayleigh fading, all from a fixed seed; what else a real
// band holds (carriers, clicks, other transmissions, Morse); and the audio a text is sent as.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

// A steady tone on the band (a birdie, a carrier), not faded nor shifted.
struct ChannelCarrier {
  double hz = 1000;        // audio frequency, Hz
  double levelDb = 0;      // power over the signal's (the encoder's tones), dB
  double fromSeconds = 0;  // on from here...
  double toSeconds = 1e9;  // ...to here, s of the output
};

// Another sound through the same channel (offset, clock, fading) under the same noise: a second
// transmission, a Morse identification.
struct ChannelPart {
  std::vector<int16_t> audio;  // 8000 Hz: encoder blocks, Morse or any audio
  double atSeconds = 0;        // starts here in the output, s
  double levelDb = 0;          // its power over the main signal's, dB
  double offsetHz = 0;         // its own tuning, on top of the channel's offset, Hz
};

struct ChannelConfig {
  double snrDb = 200;           // signal power over noise power in 2500 Hz, dB; >= 200: no noise
  double offsetHz = 0;          // added to every frequency, Hz (an SSB tuning error)
  double driftHzPerMinute = 0;  // and changing by this much a minute from the start (warming up)
  double clockPpm = 0;     // the transmitter's sample clock runs fast by this, ppm (-2000..2000)
  double dopplerHz = 0;    // Rayleigh fading with this Doppler spread (2 sigma of a Gaussian
                           // spectrum), Hz; 0: no fading
  double leadSeconds = 0;  // noise alone before the transmission, s
  double tailSeconds = 0;  // and after it, s
  std::vector<ChannelCarrier> carriers;
  std::vector<ChannelPart> parts;
  double clicksPerSecond = 0;    // impulse noise: bursts at random (Poisson) times, 0 none
  double clickSeconds = 0.002;   // each burst's length, s
  double clickOverNoiseDb = 30;  // its power over the noise's (the signal's when noiseless), dB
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
  // The main sound's analytic signal placed after the lead, the parts added at their times.
  std::vector<std::complex<float>> Compose(std::vector<std::complex<float>> body) const;
  ChannelConfig config_;
};

// What `quintor2 encode TEXT` writes: two silent blocks, then each character as the transmitter's
// encoder appends it (8000 Hz, the encoder's tone tables).
std::vector<int16_t> EncodeText(const std::string& text);

// Our Morse identification as playback sends it after the Hell text: "DE " + call at 1000 Hz,
// the renderer's shaped elements, padded to whole blocks as the transmitter pads it.
std::vector<int16_t> MorseId(const std::string& call);
// Any text in Morse at a frequency (Hz), someone else's identification, padded to whole blocks.
std::vector<int16_t> MorseAudio(const std::string& text, float hz);

// Audio scaled into 16-bit samples with room for the noise peaks (rms near 3000).
std::vector<int16_t> ToPcm16(const std::vector<float>& audio);

// Share of `sent` found in `read` (1 - edit distance / length), 0..1; '_' never matches.
double CharacterAccuracy(const std::string& sent, const std::string& read);

// For each character of `read`, whether it is the same character of `sent` under the alignment of
// least edit distance; inserted characters are wrong, '_' is never right.
std::vector<bool> RightCharacters(const std::string& sent, const std::string& read);
