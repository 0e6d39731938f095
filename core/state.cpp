// SPDX-License-Identifier: GPL-3.0-or-later
// Definitions of the engine-wide state; everything starts at zero as the program loads.
#include "core/state.h"

// Sets aside the static storage through which the window thread and the audio callbacks share
// state; rates, gains, rectangles and tables hold no usable values until startup and ResetEngine
// fill them.
uint32_t SampleRate;
uint32_t BlockLength;
std::atomic<uint8_t> Transmitting;
uint8_t PttOpen;
// Not zero like the rest, because 0 counts as a valid handle; OpenComPort rejects only negative
// ones.
int PttHandle = -1;
char Callsign[kCallsignSize];
char PttPort[kPttPortSize];
char CqMacro[kCqMacroSize];
char QrzMacro[kQrzMacroSize];
uint32_t ReadyQueue[kReadyQueueLength];
uint32_t ReadyCount;
std::mutex ReadyLock;
std::atomic<uint8_t> CaptureStarted;
int16_t CaptureRing[kCaptureSlots][kBlockLength];
// Never wrapped by hand: count 10 means slot 10 & 7 = 2, and overflow at 2^32 keeps the sequence,
// being a multiple of 8.
uint32_t CaptureWriteCount;
uint32_t CaptureReadCount;
float HannWindow[kBlockLength];
uint32_t GreyPalette[256];
TRect ScrollSourceRect, ScrollDestRect;
TRect LineSourceRect, LineDestRect;
float WaterfallGain;
float DisplayGain;
ToneBand SpaceBand, MarkBand;
int32_t ColumnRow;
int32_t ColumnX;
float PhaseStep;
int16_t MarkTone[kBlockLength];
int16_t SpaceTone[kBlockLength];
int16_t TxRing[kTxRingSize];
uint32_t TxWriteCount;
uint32_t TxReadCount;
float EdgeRamp[kEdgeRampLength];
int16_t CwIdSamples[kCwIdCapacity];
uint32_t CwIdBlockCount;
uint8_t CwIdActive;
uint32_t CwIdBlockIndex;
uint32_t CwIdLastBlock;
uint32_t OutputIndex;
std::atomic<uint8_t> OutputDone[2];
