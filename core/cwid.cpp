// SPDX-License-Identifier: GPL-3.0-or-later
// Morse identification renderer. Element and gap lengths are single-precision seconds times the
// sample rate, truncated, so a dit is 536 samples, a dah 1600, and the totals stay exact.
#include "core/cwid.h"

#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "core/state.h"

const MorseCode MorseTable[kLastMorse - kFirstMorse + 1] = {
    {6, 0x33},  // ,
    {4, 0x05},  // -
    {6, 0x15},  // .
    {5, 0x12},  // /
    {5, 0x1F},  // 0
    {5, 0x0F},  // 1
    {5, 0x07},  // 2
    {5, 0x03},  // 3
    {5, 0x01},  // 4
    {5, 0x00},  // 5
    {5, 0x10},  // 6
    {5, 0x18},  // 7
    {5, 0x1C},  // 8
    {5, 0x1E},  // 9
    {4, 0x03},  // :
    {5, 0x0B},  // ;
    {5, 0x0C},  // <
    {5, 0x11},  // =
    {5, 0x0E},  // >
    {6, 0x0C},  // ?
    {5, 0x0D},  // @
    {2, 0x01},  // A
    {4, 0x08},  // B
    {4, 0x0A},  // C
    {3, 0x04},  // D
    {1, 0x00},  // E
    {4, 0x02},  // F
    {3, 0x06},  // G
    {4, 0x00},  // H
    {2, 0x00},  // I
    {4, 0x07},  // J
    {3, 0x05},  // K
    {4, 0x04},  // L
    {2, 0x03},  // M
    {2, 0x02},  // N
    {3, 0x07},  // O
    {4, 0x06},  // P
    {4, 0x0D},  // Q
    {3, 0x02},  // R
    {3, 0x00},  // S
    {1, 0x01},  // T
    {3, 0x01},  // U
    {4, 0x01},  // V
    {3, 0x03},  // W
    {4, 0x09},  // X
    {4, 0x0B},  // Y
    {4, 0x0C},  // Z
};

namespace {

constexpr float kDitSeconds = 0.067f;
constexpr float kDahSeconds = 0.2f;
constexpr float kWordSeconds = 0.4f;
constexpr float kRate = 8000.0f;
constexpr float kAmplitude = 30000.0f;

// Seconds times rate, rounded to single precision, then truncated.
uint32_t Samples(float seconds) {
  float product = seconds * kRate;
  return static_cast<uint32_t>(product);
}

const uint32_t kDit = Samples(kDitSeconds);           // 536
const uint32_t kDah = Samples(kDahSeconds);           // 1600
const uint32_t kElementGap = Samples(kDitSeconds);    // 536
const uint32_t kCharacterGap = Samples(kDahSeconds);  // 1600, after the last element's own gap
const uint32_t kWordGap = Samples(kWordSeconds);      // 3200

const MorseCode* Lookup(char c) {
  if (c < kFirstMorse || c > kLastMorse) return nullptr;
  return &MorseTable[c - kFirstMorse];
}

// Writes one shaped element of n samples at p. The edges take EdgeRamp's 51 entries over the first
// and the last 51 samples: a dit has 536, so the two edges never overlap.
void WriteElement(int16_t* out, uint32_t& p, uint32_t n, float seconds, float frequency,
                  const float* ramp) {
  const float cycles = 6.283185f * seconds * frequency;
  const float length = static_cast<float>(n);
  for (uint32_t j = 1; j <= n; ++j) {
    float s = static_cast<float>(std::sin(cycles * static_cast<float>(j) / length));
    if (j <= kEdgeRampLength) s *= ramp[j - 1];
    if (j > n - kEdgeRampLength) s *= ramp[n - j];
    out[p++] = static_cast<int16_t>(kAmplitude * s);
  }
}

}  // namespace

void BuildEdgeRamp() {
  for (uint32_t i = 0; i < kEdgeRampLength; ++i) {
    EdgeRamp[i] = static_cast<float>((1.0 - std::cos((i + 1) * 6.2831852 * 0.01)) * 0.5);
  }
}

uint32_t CwIdCharacterSamples(char c) {
  if (c == ' ') return kWordGap;
  const MorseCode* code = Lookup(c);
  if (!code) return 0;
  uint32_t total = kCharacterGap;
  for (uint32_t k = 0; k < code->Count; ++k) {
    total += ((code->Pattern >> k) & 1 ? kDah : kDit) + kElementGap;
  }
  return total;
}

std::string CwIdText(const char* callsign) {
  std::string text = "DE ";
  for (const char* c = callsign; *c && text.size() < kCwIdMaxText; ++c) {
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (up == ' ' || Lookup(up)) text += up;
  }
  // Drop characters from the end until the identification leaves room for the last block.
  while (MorseSamples(text) > kCwIdMaxSamples) text.pop_back();
  return text;
}

void BuildCwId(float frequency) {
  BuildCwId(frequency, Callsign);
}

uint32_t MorseSamples(std::string_view text) {
  uint32_t sum = 0;
  for (char c : text) sum += CwIdCharacterSamples(c);
  return sum;
}

uint32_t RenderMorse(std::string_view text, float frequency, const float* ramp, int16_t* out) {
  uint32_t p = 0;
  for (char c : text) {
    if (c == ' ') {
      std::fill(out + p, out + p + kWordGap, int16_t{0});
      p += kWordGap;
      continue;
    }
    const MorseCode* code = Lookup(c);
    if (!code) continue;
    for (int k = static_cast<int>(code->Count) - 1; k >= 0; --k) {
      bool dah = (code->Pattern >> k) & 1;
      WriteElement(out, p, dah ? kDah : kDit, dah ? kDahSeconds : kDitSeconds, frequency, ramp);
      std::fill(out + p, out + p + kElementGap, int16_t{0});
      p += kElementGap;
    }
    std::fill(out + p, out + p + kCharacterGap, int16_t{0});
    p += kCharacterGap;
  }
  return p;
}

uint32_t CwIdBlocks(const char* callsign) {
  return MorseSamples(CwIdText(callsign)) / kBlockLength + 2;
}

void BuildCwId(float frequency, const char* callsign) {
  std::memset(CwIdSamples, 0, sizeof CwIdSamples);
  const uint32_t p = RenderMorse(CwIdText(callsign), frequency, EdgeRamp, CwIdSamples);
  CwIdBlockCount = p / kBlockLength + 1;
}
