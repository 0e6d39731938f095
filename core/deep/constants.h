// SPDX-License-Identifier: GPL-3.0-or-later
// The deep receiver's fixed numbers: the mode's sample rate, pixel and tone frequencies, and the
// sub-pixel slot the front end sums over.
#pragma once

#include <cstdint>

namespace deep {

inline constexpr int kRate = 8000;          // samples per second, the receiver's clock
inline constexpr int kPixelSamples = 2048;  // one pixel, 0.256 s at kRate
inline constexpr int kSlotSamples = 128;    // one front-end slot, 16 ms
inline constexpr int kSlotsPerPixel = kPixelSamples / kSlotSamples;     // 16
inline constexpr double kPixelSeconds = kPixelSamples / double(kRate);  // 0.256 s
inline constexpr double kMarkHz = 1000.0;                               // nominal mark (black) tone
inline constexpr double kSpaceHz = 500.0;   // nominal space (white) tone
inline constexpr int kPixelsPerColumn = 6;  // spacer then five rows, bottom first
inline constexpr int kRows = 5;             // glyph rows per column
// Characters less sure than this show as '_'. Confidences are calibrated (the reader's temper), so
// a shown character is right at least about this often. Measured by bench/deep_calibrate (AWGN,
// 0.3 and 1 Hz fading, -20 to -29 dB): at 0.4 a fifth of the shown characters were wrong and the
// least sure were wrong more often than right; at 0.5 the least sure are a coin toss and 15 %
// are wrong; at 0.6, 11 %. It costs 0.9 dB of the SNR where half of a message shows right (-26.6
// to -25.7 dB in AWGN), as the '_' shown instead of a guess never counts as read.
inline constexpr double kShownConfidence = 0.6;
// Es/N0 of a pixel over SNR in 2500 Hz: 0.256 s x 2500 Hz = 640 (28.06 dB).
inline constexpr double kPixelEnergyPerSnr = kPixelSeconds * 2500.0;

}  // namespace deep
