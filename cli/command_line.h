// SPDX-License-Identifier: GPL-3.0-or-later
// What the offline commands share: exit statuses, the one-line error, number parsing, "-" for
// standard input or output, and the words that say what kind of file a path is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Exit statuses of every command (listed in --help and the manual page).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // at run time: a file unreadable or unwritable, disk full
inline constexpr int kExitUsage = 2;    // the command line: unknown option, missing or bad value

// "quintor2: message" on standard error; returns the usage-error status kExitUsage.
int Fail(const std::string& message);
// The same for a failure at run time; returns kExitFailure.
int FailRun(const std::string& message);
// "quintor2: message" on standard error for what went wrong but did not stop the work.
void Warn(const std::string& message);
// A whole decimal number in low..high; false (value unchanged) for anything else.
bool ParseInt(const char* text, int low, int high, int& value);
// -h or --help.
bool IsHelpOption(const std::string& arg);
// "-" names standard input where a file is read and standard output where one is written.
inline bool IsStandardStream(const std::string& path) {
  return path == "-";
}
// How a message names a path: "standard input/output" for "-", else the path as given.
std::string ShownPath(const std::string& path, bool output);
// strerror's words for an errno value.
std::string Reason(int errnum);
// "is a directory", "is a FIFO", "is a character device"... for anything but a regular file.
std::string KindReason(mode_t mode);

// The commands, each given the whole command line (argv[1] is the command's name).
int Encode(int argc, char** argv);
// How tall one picture of decode may be before it goes on in numbered files; the tests make it
// small to see the split without hours of audio.
struct DecodeLimits {
  uint32_t pictureRows = 65535;
};
int Decode(int argc, char** argv, const DecodeLimits& limits = {});
