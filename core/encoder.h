// SPDX-License-Identifier: GPL-3.0-or-later
// Slow FSK Hell encoder: the tone tables, the glyph font, and the character-to-audio step that
// appends a character's raster to TxRing.
#pragma once

#include <cstdint>
#include <string_view>

// A glyph: column count (1..6), then six column bitmaps; bit 0 is the bottom row, bit 4 the top.
struct HellGlyph {
  uint32_t Columns;
  uint32_t Bitmap[6];
};
inline constexpr uint8_t kFirstGlyph = 0x21;                    // '!'
inline constexpr uint8_t kLastGlyph = 0x5A;                     // 'Z'
extern const HellGlyph HellFont[kLastGlyph - kFirstGlyph + 1];  // indexed by code - 0x21
extern const uint32_t RowMasks[5];  // 1, 2, 4, 8, 16: bottom row first, the sending order

// MarkTone (1000 Hz) and SpaceTone (500 Hz), one block each, from PhaseStep.
void BuildToneTables();
inline constexpr uint32_t kPixelsPerColumn = 6;  // the spacer, then five rows bottom to top
inline constexpr uint32_t kMaxCharacterPixels = 6 * kPixelsPerColumn;
// The pixels a character sends, in sending order (1 mark, 0 space) into pixels (room for
// kMaxCharacterPixels): 6 for a space, 6 a column for '!'..'Z', none for anything else.
uint32_t HellCharacterPixels(uint8_t c, uint8_t* pixels);
// The blocks the text takes on the air, each character as HellCharacterPixels counts it (a block
// is one pixel, kBlockLength samples, 0.256 s).
uint64_t HellTextBlocks(std::string_view text);
// count pixels as blocks of the mark or space tone (kBlockLength samples each) into out.
void RenderHellPixels(const uint8_t* pixels, uint32_t count, const int16_t* mark,
                      const int16_t* space, int16_t* out);
// Appends the character's blocks to TxRing: a space is 6 blocks, '!'..'Z' six blocks a column,
// anything else nothing. The caller keeps at most one character pending.
void EncodeHellCharacter(uint8_t c);
