// SPDX-License-Identifier: GPL-3.0-or-later
// A FLAC file whose writer stopped short (a full disk, a killed process) made whole where it lies:
// cut after its last sound frame that decodes, its length written into its header.
#pragma once

#include <cstdint>

struct FlacMended {
  bool flac = false;     // the file starts as a FLAC stream (nothing is changed when not)
  int64_t samples = 0;   // samples per channel in the frames kept
  int64_t cutBytes = 0;  // bytes cut off the end: a frame written in part, or anything after it
  bool header = false;   // the header gives the length kept (else it says "unknown", still valid)
};

// The length the header of the FLAC file open as fd gives, in samples per channel (0: unknown);
// false when it is no FLAC file or cannot be read.
bool FlacHeaderLength(int fd, int64_t& samples);

// fd: the file, open for reading and writing; it stays open and the caller's, and nothing else
// may write it meanwhile. Keeps the frames from the first up to the first that does not decode
// whole, cuts the rest off and puts their length in the header (in place: no new space is
// needed, except on file systems that copy on write, where the header may stay "unknown"). A
// complete file is left as it is. False, with errno's value in errnum, when the file could not
// be read or cut.
bool MendFlac(int fd, FlacMended& mended, int& errnum);
