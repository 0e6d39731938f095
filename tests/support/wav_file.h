// SPDX-License-Identifier: GPL-3.0-or-later
// Test recordings on disk, written by the program's own WAV writer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/audio_file.h"

// 8000 Hz mono 16-bit WAV.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::string error;
  ASSERT_TRUE(WriteWav(path, samples, error)) << error;
}
