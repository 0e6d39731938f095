// Slow FSK Hell encoder: the tone tables, the glyph font, and the character-to-audio step that
// appends a character's raster to TxRing.
#pragma once

#include <cstdint>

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
// Appends the character's blocks to TxRing: a space is 6 blocks, '!'..'Z' six blocks a column,
// anything else nothing. The caller keeps at most one character pending.
void EncodeHellCharacter(uint8_t c);
