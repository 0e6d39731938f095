// `quintor2 encode`: the audio Tx ON would play for a text, from the transmitter's own encoder and
// identification, written as a WAV file.
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "cli/command_line.h"
#include "core/cwid.h"
#include "core/encoder.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "core/text_entry.h"

int Encode(int argc, char** argv) {
  std::string call, out;
  bool haveCall = false, cwId = false;
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--call" || a == "-o") {
      if (i + 1 >= argc) return Fail(a + " needs a value");
      (a == "-o" ? out : call) = argv[++i];
      if (a == "--call") haveCall = true;
    } else if (a == "--cw-id") {
      cwId = true;
    } else if (a.size() > 1 && a[0] == '-' && words.empty()) {
      return Fail("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (out.empty()) return Fail("encode needs -o OUT.wav");
  if (cwId && !haveCall) return Fail("--cw-id needs --call CALL");
  if (words.empty()) return Fail("encode needs some TEXT");

  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  CapitalisePastedText(text);  // as the transmit buffer takes text

  BuildSignalTables();
  std::vector<int16_t> audio(2 * kBlockLength, 0);  // the two silent blocks of every Tx ON
  uint8_t pixels[kMaxCharacterPixels];
  for (char c : text) {
    const uint32_t n = HellCharacterPixels(static_cast<uint8_t>(c), pixels);
    const size_t at = audio.size();
    audio.resize(at + static_cast<size_t>(n) * kBlockLength);
    RenderHellPixels(pixels, n, MarkTone, SpaceTone, audio.data() + at);
  }
  if (cwId) {
    BuildCwId(kCwIdHz, call.c_str());
    // Playback sends blocks 0 to CwIdBlockCount of the identification.
    audio.insert(audio.end(), CwIdSamples, CwIdSamples + (CwIdBlockCount + 1) * kBlockLength);
  }
  std::string error;
  if (!WriteWav(out, audio, error)) return Fail(error);
  return 0;
}
