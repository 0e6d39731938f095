// SPDX-License-Identifier: GPL-3.0-or-later
// Engine-wide state shared by the receiver, the transmitter, the switching code and the window.
// Plain global data of static lifetime; only the entries marked "audio thread" are touched off the
// UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Fixed sizes. The running values SampleRate and BlockLength are set by ResetEngine.
inline constexpr uint32_t kSampleRate = 8000;    // samples per second, both directions
inline constexpr uint32_t kBlockLength = 2048;   // samples per audio buffer / Hell pixel (0.256 s)
inline constexpr uint32_t kCaptureSlots = 8;     // capture buffers and CaptureRing slots
inline constexpr uint32_t kTxRingSize = 524288;  // 2^19 samples
inline constexpr uint32_t kTxRingMask = kTxRingSize - 1;
inline constexpr uint32_t kCwIdCapacity = 128000;  // samples, 16 s
inline constexpr uint32_t kEdgeRampLength = 51;
inline constexpr uint32_t kCallsignSize = 15;  // 14 characters and the terminating zero
inline constexpr uint32_t kPttPortSize = 5;    // 4 characters and the terminating zero
inline constexpr uint32_t kCqMacroSize = 100;
inline constexpr uint32_t kQrzMacroSize = 52;

// A rectangle as the image copies take it: right and bottom edges excluded.
struct TRect {
  int32_t Left, Top, Right, Bottom;
  bool operator==(const TRect&) const = default;
};

// First and last FFT bin (1-based, both inclusive) searched for a tone.
struct ToneBand {
  int32_t First, Last;
  bool operator==(const ToneBand&) const = default;
};

extern uint32_t SampleRate;   // 8000 after ResetEngine
extern uint32_t BlockLength;  // 2048 after ResetEngine

extern std::atomic<uint8_t>
    Transmitting;        // 1 exactly while in transmit mode; read on the audio thread
extern uint8_t PttOpen;  // 1 while PttHandle is an open PTT port
extern int PttHandle;    // handle from the platform serial layer, valid if PttOpen

extern char Callsign[kCallsignSize];  // station call sign, at most 14 characters
extern char PttPort[kPttPortSize];    // "COM1".."COM4", "NONE", or a word read from the file
extern char CqMacro[kCqMacroSize];
extern char QrzMacro[kQrzMacroSize];

// Capture hand-over (audio thread <-> UI thread). ReadyQueue holds buffer numbers 1..8 in
// completion order, 0 marks an empty entry; it has room for every buffer so none falls out of
// circulation. ReadyLock guards ReadyQueue and ReadyCount.
inline constexpr uint32_t kReadyQueueLength = kCaptureSlots + 1;  // last entry always 0
extern uint32_t ReadyQueue[kReadyQueueLength];
extern uint32_t ReadyCount;
extern std::mutex ReadyLock;
extern std::atomic<uint8_t> CaptureStarted;  // set by the capture callback (audio thread)

extern int16_t CaptureRing[kCaptureSlots][kBlockLength];
extern uint32_t CaptureWriteCount;  // running counts; slot = count & 7
extern uint32_t CaptureReadCount;

extern float HannWindow[kBlockLength];
extern uint32_t GreyPalette[256];  // entry i = i * 0x010101 (grey i, 0 black, 255 white)
extern TRect ScrollSourceRect, ScrollDestRect;  // Image1 scroll
extern TRect LineSourceRect, LineDestRect;      // Image3 -> Image2
extern float WaterfallGain;
extern float DisplayGain;
extern ToneBand SpaceBand, MarkBand;
extern int32_t ColumnRow;  // frames still to come in the current column, 12..1
extern int32_t ColumnX;    // x of the current column in Image3, 0..509

extern float PhaseStep;  // radians per sample per hertz, 0.0007853981f
extern int16_t MarkTone[kBlockLength];
extern int16_t SpaceTone[kBlockLength];
extern int16_t TxRing[kTxRingSize];
extern uint32_t TxWriteCount;  // running sample counts of the current transmission
extern uint32_t TxReadCount;

extern float EdgeRamp[kEdgeRampLength];
extern int16_t CwIdSamples[kCwIdCapacity];
extern uint32_t CwIdBlockCount;

extern uint8_t CwIdActive;
extern uint32_t CwIdBlockIndex;
extern uint32_t CwIdLastBlock;
extern uint32_t OutputIndex;                // playback buffer due to finish next, 0 or 1
extern std::atomic<uint8_t> OutputDone[2];  // set by the playback callback (audio thread)
