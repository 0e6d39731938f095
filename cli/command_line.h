// SPDX-License-Identifier: GPL-3.0-or-later
// What the offline commands share: exit statuses, the one-line error, number parsing, "-" for
// standard input or output, and the words that say what kind of file a path is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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
// A dial frequency in Hz, above 0 and up to 300 GHz, as --dial takes it.
bool ParseDialHz(const std::string& text, double& hz);
// -h or --help.
bool IsHelpOption(const std::string& arg);
// The station file's call sign by the window's reading rule: the first word of OSKTTONE.INI in
// the working folder, at most 14 characters. Empty when there is no readable file or no word.
std::string StationFileCall();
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

// One option a command takes, as it is typed: "--call", "-o".
struct OptionSpec {
  const char* name;
  bool takesValue;
  // The value may be left out: then the next argument is its value only if it does not start
  // with '-' (for commands that take no words).
  bool valueOptional = false;
};

// What OptionReader finds next on a command line.
enum class ArgumentKind {
  Option,         // one of the command's options; its value in value when it takes one
  Word,           // anything else: a file name, a word of text, "-", all after "--"
  Unknown,        // a word starting with '-' that is no option of the command (text in `text`)
  MissingValue,   // an option that takes a value last on the line
  UnwantedValue,  // --option=value for an option that takes none
};

struct Argument {
  ArgumentKind kind = ArgumentKind::Word;
  std::string text;   // as typed: the word, or the option's name without any "=value"
  std::string value;  // the option's value
};

// Reads a command's arguments one at a time, in order, by getopt_long's conventions: an option's
// value follows it as the next argument (even one starting with '-') or after '=' in the same
// one (--gain=300); the first "--" ends the options, what follows being words. Every command
// reads its line with it, so they all take the same forms.
class OptionReader {
 public:
  // The arguments from argv[first] on.
  OptionReader(int argc, char** argv, int first, std::initializer_list<OptionSpec> options);
  // The next argument; false at the end of the line.
  bool Next(Argument& argument);

 private:
  const OptionSpec* Find(const std::string& name) const;

  std::vector<std::string> args_;
  std::vector<OptionSpec> options_;
  size_t next_ = 0;
  bool wordsOnly_ = false;
};

// The commands, each given the whole command line (argv[1] is the command's name).
int Encode(int argc, char** argv);
// How tall one picture of decode may be before it goes on in numbered files; the tests make it
// small to see the split without hours of audio.
struct DecodeLimits {
  uint32_t pictureRows = 65535;
};
int Decode(int argc, char** argv, const DecodeLimits& limits = {});
