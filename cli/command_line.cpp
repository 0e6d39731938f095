// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the offline commands.
#include "cli/command_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/state.h"
#include "station/station_file.h"

// Messages go to standard error under one prefix, and the two failure helpers return the exit
// status so that a command can end with a single return. The number parsers write their result
// only when the whole text is good. OptionReader copies the arguments once, and each call of Next
// then moves an index over them and sorts one argument, with any value it takes, into a kind.
// Meeting "--" sets a flag that stays set for the rest of the line.
int Fail(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
  return kExitUsage;
}

int FailRun(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
  return kExitFailure;
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
}

bool ParseInt(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // end == text catches a text without digits, and *end one with something after them, such as
  // "10x".
  if (end == text || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseDialHz(const std::string& text, double& hz) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Written as !(v > 0) so that NaN, which fails every comparison, is refused too; infinity fails
  // the upper bound.
  if (text.empty() || *end != '\0' || !(v > 0) || v > 3e11) return false;
  hz = v;
  return true;
}

bool IsHelpOption(const std::string& arg) {
  return arg == "-h" || arg == "--help";
}

std::string ShownPath(const std::string& path, bool output) {
  if (IsStandardStream(path)) return output ? "standard output" : "standard input";
  return path;
}

std::string Reason(int errnum) {
  return std::strerror(errnum);
}

std::string KindReason(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode)) return "is a character device";
  if (S_ISBLK(mode)) return "is a block device";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISLNK(mode)) return "is a symbolic link";
  return "is not a regular file";
}

OptionReader::OptionReader(int argc, char** argv, int first,
                           std::initializer_list<OptionSpec> options)
    : options_(options) {
  for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
}

const OptionSpec* OptionReader::Find(const std::string& name) const {
  for (const OptionSpec& o : options_) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

bool OptionReader::Next(Argument& argument) {
  // Only the first "--" is swallowed; a later one is a word. One taken as an option's value never
  // reaches this test.
  if (next_ < args_.size() && !wordsOnly_ && args_[next_] == "--") {
    wordsOnly_ = true;
    ++next_;
  }
  if (next_ >= args_.size()) return false;
  const std::string& a = args_[next_++];
  argument = {ArgumentKind::Word, a, ""};
  if (wordsOnly_ || a.size() < 2 || a[0] != '-') return true;
  // Only long options split at '=': "--gain=300" gives "--gain" and "300", while "-o=x" is looked
  // up whole.
  const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
  const std::string name = a.substr(0, equals);
  const OptionSpec* option = Find(name);
  if (!option) {
    argument.kind = ArgumentKind::Unknown;
    return true;
  }
  argument.text = name;
  if (equals != std::string::npos) {
    argument.kind = option->takesValue ? ArgumentKind::Option : ArgumentKind::UnwantedValue;
    argument.value = a.substr(equals + 1);
  } else if (!option->takesValue) {
    argument.kind = ArgumentKind::Option;
  } else if (option->valueOptional) {
    argument.kind = ArgumentKind::Option;
    // An argument not taken here stays for the next call, and the value stays empty.
    if (next_ < args_.size() && !args_[next_].empty() && args_[next_][0] != '-')
      argument.value = args_[next_++];
  } else if (next_ < args_.size()) {
    argument.kind = ArgumentKind::Option;
    argument.value = args_[next_++];
  } else {
    argument.kind = ArgumentKind::MissingValue;
  }
  return true;
}

std::string StationFileCall() {
  struct stat st;
  // Anything but a regular file is passed over before opening, since opening a FIFO could wait for
  // a writer.
  if (stat(kConfigFileName, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::ifstream in(kConfigFileName, std::ios::binary);
  std::string word;
  for (int c = in.get(); c != EOF; c = in.get()) {
    const bool separator =
        c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
    // Separators before the word are skipped; the first one after it ends the reading.
    if (separator && !word.empty()) break;
    if (!separator && word.size() < kCallsignSize - 1) word += static_cast<char>(c);
  }
  return word;
}
