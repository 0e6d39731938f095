// SPDX-License-Identifier: GPL-3.0-or-later
// Morse identification: "DE " and the call sign rendered once, at startup, as shaped 1000 Hz
// elements in CwIdSamples, which playback then sends block by block in place of the Hell stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Element count (1..6) and pattern: elements are sent from bit Count-1 down to bit 0, a set bit
// is a dah.
struct MorseCode {
  uint32_t Count;
  uint8_t Pattern;
};
inline constexpr char kFirstMorse = ',';                          // code 44
inline constexpr char kLastMorse = 'Z';                           // code 90
extern const MorseCode MorseTable[kLastMorse - kFirstMorse + 1];  // indexed by code - 44

// Identification limits: 15 text characters; the last block playback reads must fit the buffer,
// (p / 2048 + 2) * 2048 <= 128000, so at most 124927 samples are rendered.
inline constexpr size_t kCwIdMaxText = 15;
inline constexpr uint32_t kCwIdMaxSamples = 124927;

// EdgeRamp: a raised-cosine rise, entry i = (1 - cos((i + 1) * 2pi * 0.01)) / 2.
void BuildEdgeRamp();
// The text that will be keyed for a call sign: "DE " + call, in capitals, without characters that
// have no Morse code, cut so that it fits the limits above.
std::string CwIdText(const char* callsign);
// Samples the keyed text takes, gaps included (0 for characters without a code).
uint32_t CwIdCharacterSamples(char c);
// Samples the text takes in Morse, gaps included.
uint32_t MorseSamples(std::string_view text);
// Renders text (capitals; characters without a code are skipped) as shaped elements at frequency
// (Hz) with the edge ramp's kEdgeRampLength entries into out, which must hold MorseSamples(text)
// samples; gaps are written as zeros. Returns the samples written.
uint32_t RenderMorse(std::string_view text, float frequency, const float* ramp, int16_t* out);
// Renders the identification of Callsign at frequency (Hz) into CwIdSamples, sets CwIdBlockCount.
void BuildCwId(float frequency);
// The blocks playback sends for the identification of a call sign, blocks 0 to the
// CwIdBlockCount BuildCwId would set: what it adds to a transmission's air time.
uint32_t CwIdBlocks(const char* callsign);
// The same for any call sign text, however long.
void BuildCwId(float frequency, const char* callsign);
