// SPDX-License-Identifier: GPL-3.0-or-later
// `quintor2 encode`: the audio Tx ON would play for a text (or a beacon's copies of it), from the
// transmitter's own encoder and identification, written to a WAV file a character at a time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "cli/command_line.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "core/cwid.h"
#include "core/encoder.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "core/text_entry.h"

namespace {

constexpr const char* kEncodeHelp =
    "usage: quintor2 encode [--call CALL] [--cw-id] [--repeat N [--gap SECONDS]] -o OUT.wav\n"
    "                       TEXT...\n"
    "\n"
    "Writes what Tx ON would play for TEXT (the words joined by single blanks, in capitals) as\n"
    "an 8000 Hz mono 16-bit WAV file: two silent blocks, then each character, 0.256 s a pixel.\n"
    "\n"
    "  -o OUT.wav     the file to write (required); - for standard output\n"
    "  --call CALL    the station's call sign\n"
    "  --cw-id        ends with the Morse identification of CALL (needs --call)\n"
    "  --repeat N     TEXT N times (1 to 1000), as a beacon's slot sends it for the far end to\n"
    "                 stack (`quintor2 read --stack N`)\n"
    "  --gap SECONDS  silence between the copies, 0 to 600 (default 2), in whole blocks of\n"
    "                 0.256 s so the copies stay in step\n"
    "  -h, --help     this help\n"
    "\n"
    "Options also take the form --option=value; -- ends the options, so that\n"
    "a word of TEXT may start with -.\n"
    "\n"
    "The audio is written as it is made, so memory stays small whatever the length. Past 4 GiB\n"
    "(about 74 hours, some 33,000 characters) the file is RF64, the WAV with 64-bit sizes;\n"
    "standard output takes a plain WAV only, up to 4 GiB. Only a regular file is replaced\n"
    "(keeping its permissions), and only when the whole file is written; after a failure or\n"
    "an interrupt (Ctrl-C, SIGTERM) nothing is left behind.\n"
    "\n"
    "Exit status: 0 success; 1 the file could not be written (folder, permissions, disk full);\n"
    "2 a usage error (unknown option, missing or bad value, no text). Interrupted, it ends by the\n"
    "signal (130 or 143 in the shell).\n";

constexpr int kMaxCopies = 1000;  // as many as `read --stack` takes
constexpr double kMaxGapSeconds = 600;
constexpr double kDefaultGapSeconds = 2;

// Seconds of silence as whole blocks, so every copy starts on the pixel grid of the first.
uint64_t GapBlocks(double seconds) {
  // Multiplying the double first keeps the division from truncating, and lround picks the nearest
  // block: the default 2 s is 16000 samples, 7.8125 blocks of 2048, so 8 blocks or 2.048 s.
  return static_cast<uint64_t>(std::lround(seconds * kSampleRate / kBlockLength));
}

// On failure blocks keeps its earlier value; on success it holds whole blocks, no longer seconds.
bool ParseGap(const std::string& text, uint64_t& blocks) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // An empty string would also leave end at the terminator, hence its own test. Writing !(seconds
  // >= 0) rather than seconds < 0 also turns away the "nan" strtod accepts; the upper bound stops
  // "inf", and "2s" fails on the leftover s.
  if (text.empty() || *end != '\0' || !(seconds >= 0) || seconds > kMaxGapSeconds) return false;
  blocks = GapBlocks(seconds);
  return true;
}

}  // namespace

// Works in two passes over the same text: the first only counts blocks, the second renders and
// writes them. Any change to what one pass emits must be made in the other too, or the length
// given to the WAV writer no longer matches the audio.
int Encode(int argc, char** argv) {
  std::string call, out;
  bool haveCall = false, cwId = false, haveOut = false;
  int copies = 1;
  uint64_t gapBlocks = GapBlocks(kDefaultGapSeconds);
  std::vector<std::string> words;
  OptionReader reader(argc, argv, 2,
                      {{"-o", true},
                       {"--call", true},
                       {"--cw-id", false},
                       {"--repeat", true},
                       {"--gap", true},
                       {"-h", false},
                       {"--help", false}});
  for (Argument arg; reader.Next(arg);) {
    const std::string& a = arg.text;
    const std::string& v = arg.value;
    if (arg.kind == ArgumentKind::MissingValue) return Fail(a + " needs a value");
    if (arg.kind == ArgumentKind::UnwantedValue) return Fail(a + " takes no value");
    // So "CQ -73" is two words of text, while "-73 CQ" fails as an unknown option. Options in the
    // table are still taken as options after a word, except the help ones.
    if (arg.kind == ArgumentKind::Word || (arg.kind == ArgumentKind::Unknown && !words.empty())) {
      words.push_back(a);  // after the first word, a word may start with '-'
    } else if (arg.kind == ArgumentKind::Unknown) {
      return Fail("unknown option " + a + " (see quintor2 encode --help)");
    } else if (IsHelpOption(a)) {
      if (!words.empty()) {
        words.push_back(a);
        continue;
      }
      std::fputs(kEncodeHelp, stdout);
      return kExitSuccess;
    } else if (a == "--call" || a == "-o") {
      (a == "-o" ? out : call) = v;
      (a == "-o" ? haveOut : haveCall) = true;
    } else if (a == "--cw-id") {
      cwId = true;
    } else if (a == "--repeat") {
      if (!ParseInt(v.c_str(), 1, kMaxCopies, copies)) {
        return Fail("--repeat must be 1 to " + std::to_string(kMaxCopies) + " copies, not " + v);
      }
    } else if (!ParseGap(v, gapBlocks)) {
      // Only --gap is left of the table's options by this branch.
      return Fail("--gap must be 0 to 600 seconds, not " + v);
    }
  }
  // These checks wait for the end of the loop so that options and text may come in any order.
  if (!haveOut || out.empty()) return Fail("encode needs -o OUT.wav");
  if (cwId && !haveCall) return Fail("--cw-id needs --call CALL");
  if (words.empty()) return Fail("encode needs some TEXT");

  std::string text;
  // The blank depends on the text so far, not on the word: an empty first word adds nothing, but
  // "A", "" and "B" give two blanks between the letters.
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  // Words can be present and still join to nothing, as with a single quoted empty argument.
  if (text.empty()) return Fail("encode needs some TEXT, not an empty one");
  CapitalisePastedText(text);  // as the transmit buffer takes text

  // The length first: it decides WAV or RF64 and is the header of a stream.
  BuildSignalTables();
  uint8_t pixels[kMaxCharacterPixels];
  uint64_t blocks = 2;  // the two silent blocks of every Tx ON
  for (char c : text) blocks += HellCharacterPixels(static_cast<uint8_t>(c), pixels);
  const uint64_t copyBlocks = blocks - 2;
  // Gaps lie only between copies. With 10 blocks of text, 3 copies and a gap of 8, the 12 so far
  // grow by 2 * (10 + 8) to 48: 2 silent, 30 of text, 16 of gap.
  blocks += (copies - 1) * (copyBlocks + gapBlocks);
  if (cwId) {
    // Built before the total is fixed, because its blocks count towards the length; the samples
    // are written after the last copy.
    BuildCwId(kCwIdHz, call.c_str());
    blocks += CwIdBlockCount + 1;  // playback sends blocks 0 to CwIdBlockCount
  }
  const uint64_t frames = blocks * kBlockLength;
  // Tested before anything is opened, so a refusal leaves the output untouched.
  if (IsStandardStream(out) && frames > kMaxWavFrames) {
    // Two bytes a sample, then a shift by 20 for whole MiB, rounded down.
    return Fail("the audio of this text is " + std::to_string(frames * 2 >> 20) +
                " MiB, more than a WAV on standard output can hold (4 GiB): name a file, which "
                "becomes RF64");
  }

  // Declared ahead of the file, so it is destroyed after it and covers the file's whole life.
  InterruptCleanup cleanup;
  OutputFile file;
  WavWriter wav;
  std::string error, reason;
  if (!file.Open(out, error)) return FailRun(error);
  const std::string cannot = "cannot write " + ShownPath(out, true) + ": ";
  if (!wav.Open(file.Fd(), file.IsStandardOutput(), frames, reason))
    return FailRun(cannot + reason);
  std::vector<int16_t> audio(2 * kBlockLength, 0);
  if (!wav.Write(audio.data(), audio.size(), reason)) return FailRun(cannot + reason);
  // Sized once for the longest character, so the loop below reuses one buffer however long the
  // text is.
  audio.resize(kMaxCharacterPixels * kBlockLength);
  const std::vector<int16_t> silence(kBlockLength, 0);
  for (int copy = 0; copy < copies; ++copy) {
    // The copy > 0 test keeps silence out before the first copy, matching the copies - 1 gaps
    // counted above.
    for (uint64_t b = 0; copy > 0 && b < gapBlocks; ++b) {
      if (!wav.Write(silence.data(), silence.size(), reason)) return FailRun(cannot + reason);
    }
    for (char c : text) {
      const uint32_t n = HellCharacterPixels(static_cast<uint8_t>(c), pixels);
      RenderHellPixels(pixels, n, MarkTone, SpaceTone, audio.data());
      // Only the n blocks just rendered are written; beyond them the buffer may still hold a
      // longer character's audio.
      if (!wav.Write(audio.data(), static_cast<size_t>(n) * kBlockLength, reason)) {
        return FailRun(cannot + reason);
      }
    }
  }
  if (cwId && !wav.Write(CwIdSamples, (CwIdBlockCount + 1) * kBlockLength, reason)) {
    return FailRun(cannot + reason);
  }
  // The writer is closed before the commit, so a failure in finishing the WAV returns here and the
  // output is never committed.
  if (!wav.Close(reason)) return FailRun(cannot + reason);
  if (!CommitOutputs({&file}, error)) return FailRun(error);
  return kExitSuccess;
}
