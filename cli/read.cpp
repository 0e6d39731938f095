// SPDX-License-Identifier: GPL-3.0-or-later
// Reading streams the input: samples go to the receiver a block at a time and lines are printed
// as it decides them, so memory stays flat whatever the length; only the compact soft pixels for
// stacking and the columns for the picture are kept. Output files are written whole at the end.
#include "cli/read.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "cli/command_line.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "core/deep/constants.h"
#include "core/deep/expect.h"
#include "core/deep/raster.h"
#include "core/deep/receiver.h"
#include "core/deep/stacker.h"
#include "core/state.h"
#include "platform/png_file.h"
#include "station/reception/dial.h"

namespace {

constexpr size_t kPiece = 4096;  // samples handed to the receiver at a time

// The limits told here are kept by the option parsing in RunReadCommand, such as 2 to 1000 copies,
// so a change to either has to be made in both.
constexpr const char* kReadHelp =
    "usage: quintor2 read IN [-o RASTER.png] [--stack auto|N] [--json SUMMARY.json]\n"
    "                     [--dial HZ [--lsb]] [--expect TEXT]...\n"
    "\n"
    "Reads the text in a recording with the deep receiver: any format and rate libsndfile reads,\n"
    "- for standard input (arecord -f S16_LE -r 8000 -t wav | quintor2 read -). Each line read\n"
    "is printed as it is decided, _ where a character is doubtful. A recording that is cut or\n"
    "damaged is read up to the damage (FLAC also past it), with a warning saying where.\n"
    "\n"
    "  -o RASTER.png      the soft raster as a picture, with the text read under it\n"
    "  --stack auto|N     reads a repeated message from its copies added up (auto: find the\n"
    "                     repeat; N: N copies, 2 to 1000)\n"
    "  --json SUMMARY     the readouts as JSON: SNR, offsets, clock error, fading, confidences\n"
    "  --dial HZ          the receiver's dial when it was recorded: each line in the JSON gets\n"
    "                     its frequency heard (frequency_hz, the dial plus the tones' centre)\n"
    "  --lsb              the recording is of the lower sideband: the tones sit below the dial\n"
    "  --expect TEXT      confirms an expected message (a sked), once or more: the whole text is\n"
    "                     looked for as one pattern over time, +-60 Hz and the clock, about 5 dB\n"
    "                     below where characters can be read. Confirmed means present with no\n"
    "                     character read as another; it is said apart from the text read, never\n"
    "                     as reading. With --stack N the N copies' evidence is added up\n"
    "  -h, --help         this help\n"
    "\n"
    "Options also take the form --option=value; -- ends the options, so that\n"
    "the input file's name may start with -.\n"
    "\n"
    "An output of - is standard output; the text then goes to standard error. An output is never\n"
    "the input, and only a regular file is replaced, when everything is written; after a\n"
    "failure or an interrupt (Ctrl-C, SIGTERM) nothing is left behind.\n"
    "\n"
    "Exit status: 0 success, also when a damaged input was read in part; 1 the input could not\n"
    "be read or holds less than one block (0.256 s) of audio, or an output could not be written;\n"
    "2 a usage error. Interrupted, it ends by the signal (130 or 143 in the shell).\n";

// A stdio call can fail without setting errno, hence the plain words as a fallback. It relies on
// the caller having cleared errno before the first call, as WriteText does.
std::string WriteFailure() {
  return errno ? Reason(errno) : "write error";
}

// A stream of its own on an output's descriptor, which stays the output's.
FILE* StreamOn(const OutputFile& out) {
  // fclose closes the descriptor under its stream, so the stream gets a duplicate and the output's
  // own descriptor stays open for CommitOutputs.
  const int fd = dup(out.Fd());
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  // Until fdopen succeeds nothing owns the duplicate; afterwards the caller's fclose ends both the
  // stream and the duplicate.
  if (!f) close(fd);
  return f;
}

// The picture as PNG into the output; the caller renames it into place.
bool WriteRaster(const deep::RasterImage& image, const OutputFile& out, std::string& error) {
  // One row buffer serves the whole picture: each call of the lambda overwrites it, so a returned
  // pointer holds its row only until the next call.
  std::vector<uint32_t> row(static_cast<size_t>(image.width));
  int errnum = 0;
  const bool ok = WritePngTo(
      out.Fd(), static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
      [&](uint32_t y) {
        // The image is packed at 3 bytes a pixel with no padding between rows. The cast comes
        // first so that the whole product is computed in size_t.
        const uint8_t* rgb = image.rgb.data() + static_cast<size_t>(y) * image.width * 3;
        for (size_t x = 0; x < row.size(); ++x) {
          // Packs to 0x00RRGGBB: the bytes 255, 128, 0 become 0x00FF8000.
          row[x] = (uint32_t{rgb[3 * x]} << 16) | (uint32_t{rgb[3 * x + 1]} << 8) | rgb[3 * x + 2];
        }
        return row.data();
      },
      errnum);
  if (!ok) error = "cannot write " + ShownPath(out.Path(), true) + ": " + Reason(errnum);
  return ok;
}

bool WriteText(const std::string& text, const OutputFile& out, std::string& error) {
  // Cleared so that WriteFailure cannot report an errno left over from some earlier call.
  errno = 0;
  FILE* f = StreamOn(out);
  bool ok = f && std::fputs(text.c_str(), f) >= 0;
  // Buffered text may reach the disk only at fclose, so a full disk can show first here. fclose
  // stands left of && so that the stream is closed even when fputs has failed.
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write " + ShownPath(out.Path(), true) + ": " + WriteFailure();
  return ok;
}

// Quotes s for JSON. Bytes from 0x80 up pass unchanged, so the result is valid UTF-8 only if s is.
// A NUL becomes an escape too, which matters because WriteText writes with fputs and would stop at
// a raw one.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Number(double v, int decimals) {
  // JSON has no NaN or infinity, so a value that could not be measured is written as null.
  if (!std::isfinite(v)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// One number for each character, in order, so that index i here belongs to chars[i]; no characters
// give [].
std::string Confidences(const std::vector<deep::ReadChar>& chars) {
  std::string out = "[";
  for (size_t i = 0; i < chars.size(); ++i) out += (i ? "," : "") + Number(chars[i].confidence, 3);
  return out + "]";
}

// A run of JSON members without braces or outer commas, since Summary places it both at the top
// level and inside each line's object. Both clock values turn null together when the clock
// measurement is not valid.
std::string Readouts(const deep::Readouts& r) {
  return "\"snr_db\": " + Number(r.snrDb, 1) +
         ", \"mark_offset_hz\": " + Number(r.markOffsetHz, 2) +
         ", \"space_offset_hz\": " + Number(r.spaceOffsetHz, 2) +
         ", \"clock_ppm\": " + (r.clockValid ? Number(r.clockPpm, 0) : "null") +
         ", \"clock_deviation_ppm\": " + (r.clockValid ? Number(r.clockDeviationPpm, 0) : "null") +
         ", \"fading_hz\": " + Number(r.fadingHz, 2) +
         ", \"fading_depth\": " + Number(r.fadingDepth, 2);
}

// The readouts are kept by value beside the line because the receiver's current ones move on as
// more samples are pushed.
struct ReadLine {
  deep::TextLine line;
  deep::Readouts readouts;  // as measured when the line was finished
};

// The frequency a line was heard on, when the dial is known.
std::string Heard(const Dial& dial, const deep::Readouts& r) {
  const std::optional<double> hz = RadioHz(dial, ToneCentreHz(r));
  // With no frequency the key is left out altogether, not written as null. The leading comma lets
  // the result follow Readouts directly.
  return hz ? ", \"frequency_hz\": " + Number(std::round(*hz), 0) : "";
}

// Each expected text's hits, or one entry saying it was not found.
std::string ExpectJson(const std::vector<std::string>& texts,
                       const std::vector<deep::ExpectHit>& hits) {
  // Starts with a comma because Summary appends the result after its last member; an empty string
  // in its place adds nothing.
  std::string j = ",\n  \"expect\": [";
  bool first = true;
  auto entry = [&](const std::string& body) {
    j += std::string(first ? "" : ",") + "\n    {" + body + "}";
    first = false;
  };
  for (const std::string& text : texts) {
    // Hits are matched by the template's form of the text, not by what was typed, so the typed
    // text has to go through the same conversion before comparing. A text given twice lists the
    // same hits twice.
    const std::string upper = deep::MakeExpectTemplate(text).text;
    bool any = false;
    for (const deep::ExpectHit& h : hits) {
      if (h.text != upper) continue;
      any = true;
      // contradicted and readsAs run in parallel: positions 2 and 5 with readings A and B give
      // [2,5] and "AB".
      std::string positions = "[", reads = "";
      for (size_t k = 0; k < h.contradicted.size(); ++k) {
        positions += (k ? "," : "") + std::to_string(h.contradicted[k]);
        reads += h.readsAs[k];
      }
      char rate[32];
      // Three significant digits keep very small rates readable: 0.0000123 becomes 1.23e-05, which
      // JSON accepts, where three fixed decimals would show 0.000.
      std::snprintf(rate, sizeof rate, "%.3g", h.falsePerDay);
      entry("\"text\": " + JsonString(h.text) + ", \"confirmed\": " +
            (h.confirmed ? "true" : "false") + ", \"present\": " + (h.present ? "true" : "false") +
            ", \"start\": " + Number(h.start, 2) + ", \"offset_hz\": " + Number(h.offsetHz, 1) +
            ", \"snr_db\": " + Number(h.snrDb, 1) + ", \"false_per_day\": " + rate +
            ", \"contradicted\": " + positions + "], \"reads_as\": " + JsonString(reads) +
            ", \"copies\": " + std::to_string(h.copies) + ", \"z\": " + Number(h.z, 2));
    }
    // This entry has no reads_as, copies or z, so whatever reads the JSON must check confirmed or
    // present before looking for them.
    if (!any) {
      entry("\"text\": " + JsonString(upper) +
            ", \"confirmed\": false, \"present\": false, \"start\": null, \"offset_hz\": null"
            ", \"snr_db\": null, \"false_per_day\": null, \"contradicted\": []");
    }
  }
  // first is still true only if texts was empty, and then the array closes on the same line as [].
  return j + (first ? "]" : "\n  ]");
}

// Builds the whole document as one string. A null stack means stacking was not asked for and
// leaves its key out; a stack that found nothing is written with copies 0 and no other members.
// The dial and sideband appear only when the dial's frequency is set.
std::string Summary(const std::string& input, double seconds, const std::vector<ReadLine>& lines,
                    const deep::Readouts& last, const deep::StackResult* stack, double threshold,
                    const Dial& dial, const std::string& expect) {
  std::string j = "{\n  \"input\": " + JsonString(input) +
                  ",\n  \"seconds\": " + Number(seconds, 1) +
                  (dial.hz ? ",\n  \"dial_hz\": " + Number(*dial.hz, 0) + ", \"sideband\": \"" +
                                 (dial.lsb ? "lsb" : "usb") + "\""
                           : std::string()) +
                  ",\n  \"signal\": " + (lines.empty() ? "false" : "true") + ",\n  " +
                  Readouts(last) + ",\n  \"lines\": [";
  for (size_t i = 0; i < lines.size(); ++i) {
    const ReadLine& l = lines[i];
    j += std::string(i ? "," : "") + "\n    {\"start\": " + Number(l.line.start, 1) +
         ", \"end\": " + Number(l.line.end, 1) + ", \"text\": " + JsonString(l.line.text) +
         ", \"confidence\": " + Confidences(l.line.chars) + ", " + Readouts(l.readouts) +
         Heard(dial, l.readouts) + "}";
  }
  j += lines.empty() ? "]" : "\n  ]";
  if (stack) {
    j += ",\n  \"stack\": {\"copies\": " + std::to_string(stack->found ? stack->copies : 0);
    if (stack->found) {
      // Untrimmed, unlike the printed StackText, because the confidences listed with it cover the
      // edge characters too.
      std::string text = deep::Text(stack->chars, threshold);
      j += ", \"period_pixels\": " + std::to_string(stack->period) +
           ", \"period_seconds\": " + Number(stack->period * deep::kPixelSeconds, 2) +
           ", \"strength\": " + Number(stack->strength, 1) + ", \"text\": " + JsonString(text) +
           ", \"confidence\": " + Confidences(stack->chars);
    }
    j += "}";
  }
  return j + expect + "\n}\n";
}

// The stacked message's text without its edges' spaces and doubt.
std::string StackText(const deep::StackResult& s, double threshold) {
  const std::string text = deep::Text(s.chars, threshold);
  // "_A_B_" gives a = 1 and b = 3, hence "A_B": doubt inside the message stays. A text of nothing
  // but spaces and underscores finds no start and comes back empty.
  const size_t a = text.find_first_not_of(" _"), b = text.find_last_not_of(" _");
  return a == std::string::npos ? "" : text.substr(a, b - a + 1);
}

}  // namespace

// Works in a fixed order: options, output temporaries, input, the streaming loop, stacking,
// confirmations, output files, commit. Everything before CommitOutputs may return early, since the
// outputs' destructors then discard the temporaries. Fail is for usage errors, FailRun for
// failures while running.
int RunReadCommand(int argc, char** argv) {
  std::string in, raster, json;
  int copies = -1;  // -1: no stacking, 0: find the repeat, >= 2: that many copies
  Dial dial;
  std::vector<std::string> expected;  // texts to confirm
  // Parsing starts at index 2, past the program and the command; the flag beside each option says
  // whether it takes a value.
  OptionReader reader(argc, argv, 2,
                      {{"-o", true},
                       {"--json", true},
                       {"--stack", true},
                       {"--dial", true},
                       {"--lsb", false},
                       {"--expect", true},
                       {"-h", false},
                       {"--help", false}});
  for (Argument arg; reader.Next(arg);) {
    const std::string& a = arg.text;
    const std::string& v = arg.value;
    if (arg.kind == ArgumentKind::MissingValue) return Fail(a + " needs a value");
    if (arg.kind == ArgumentKind::UnwantedValue) return Fail(a + " takes no value");
    if (arg.kind == ArgumentKind::Unknown) {
      return Fail("unknown option " + a);
    } else if (arg.kind == ArgumentKind::Word) {
      if (!in.empty()) return Fail("read takes one input, not also " + a);
      in = a;
    } else if (IsHelpOption(a)) {
      // Help ends the command at once: options after it are not looked at, and no file has been
      // opened yet.
      std::fputs(kReadHelp, stdout);
      return kExitSuccess;
    } else if (a == "-o") {
      raster = v;
    } else if (a == "--json") {
      json = v;
    } else if (a == "--dial") {
      double hz = 0;
      if (!ParseDialHz(v, hz)) return Fail("--dial must be a frequency in Hz above 0, not " + v);
      dial.configured = true;
      dial.hz = hz;
    } else if (a == "--lsb") {
      dial.lsb = true;
    } else if (a == "--expect") {
      // The template is built here only to refuse a text with nothing usable in it before any work
      // starts; the text is kept as typed and converted again where it is needed.
      if (deep::MakeExpectTemplate(v).text.empty()) {
        return Fail(
            "--expect needs a text of letters, digits or signs the transmitter sends, not '" + v +
            "'");
      }
      expected.push_back(v);
    } else {
      char* end = nullptr;
      // end shows whether the whole value was a number: "12x" stops at the x and is refused. An
      // overflowing value comes back as LONG_MAX and fails the upper limit. For "auto" the parsed
      // number is not used.
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v == "auto") {
        copies = 0;
      } else if (!v.empty() && *end == '\0' && n >= 2 && n <= 1000) {
        copies = static_cast<int>(n);
      } else {
        return Fail("--stack must be auto or a number of copies 2 to 1000, not " + v);
      }
    }
  }
  if (in.empty()) return Fail("read needs an input file (or - for standard input)");

  // First in, last out: the handlers stay until every temporary below is gone.
  InterruptCleanup cleanup;
  std::string error;
  std::vector<NamedFile> named;
  if (!raster.empty()) named.push_back({raster, "the raster"});
  if (!json.empty()) named.push_back({json, "the summary"});
  // Checked before any output is opened, so a clash of names is a usage error and creates no
  // temporary.
  if (!CheckSeparateFiles({{in, "the input"}}, named, error)) return Fail(error);
  // Opened before the work, so an output that cannot be written is known at once.
  OutputFile rasterOut, jsonOut;
  // Holds pointers to the two objects above, and only those really opened, so CommitOutputs is
  // never given an unused one.
  std::vector<OutputFile*> outputs;
  if (!raster.empty()) {
    if (!rasterOut.Open(raster, error)) return FailRun(error);
    outputs.push_back(&rasterOut);
  }
  if (!json.empty()) {
    if (!jsonOut.Open(json, error)) return FailRun(error);
    outputs.push_back(&jsonOut);
  }
  // Standard output carries a picture or the summary when asked; the text then goes beside it.
  FILE* textOut = IsStandardStream(raster) || IsStandardStream(json) ? stderr : stdout;

  AudioFileReader input;
  if (!input.Open(in, error)) return FailRun(error);

  deep::Receiver receiver(deep::ReceiverConfig::File());
  std::unique_ptr<deep::ExpectSearch> expect;
  if (!expected.empty()) {
    deep::ExpectConfig config;
    // With auto the number of copies is not known while samples are streaming in, so both auto (0)
    // and no stacking (-1) search single copies; --stack 4 passes 4.
    config.copies = copies >= 2 ? copies : 1;
    expect = std::make_unique<deep::ExpectSearch>(expected, config);
  }
  std::vector<deep::ExpectHit> hits;
  const double threshold = deep::ReceiverConfig::File().confidence;
  std::vector<deep::StackPixel> pixels;   // for stacking
  std::vector<deep::SoftColumn> columns;  // for the picture
  std::vector<deep::ReadChar> chars;
  std::vector<ReadLine> lines;
  // When stacking, lines are held back, because whether they should be printed is known only after
  // StackRepeats has run.
  const bool printLines = copies < 0;
  // Empties the receiver's queues after each push and once more after Finish. What this run does
  // not need is taken all the same and dropped, so that it does not pile up over a long recording.
  auto collect = [&]() {
    if (copies >= 0) {
      for (const deep::SoftPixel& p : receiver.TakePixels())
        pixels.push_back({p.index, p.llr, p.present});
    } else {
      receiver.TakePixels();
    }
    std::vector<deep::SoftColumn> newColumns = receiver.TakeColumns();
    std::vector<deep::ReadChar> newChars = receiver.TakeChars();
    if (!raster.empty()) {
      columns.insert(columns.end(), newColumns.begin(), newColumns.end());
      chars.insert(chars.end(), newChars.begin(), newChars.end());
    }
    for (deep::TextLine& line : receiver.TakeLines()) {
      if (printLines) {
        std::fputs((line.text + "\n").c_str(), textOut);
        // Flushed line by line, since standard output into a pipe or file is otherwise buffered
        // and a live listener would wait.
        std::fflush(textOut);
      }
      // The move comes after printing, which still needs the text. Lines taken in the same round
      // share the same readouts, as no samples are pushed between them.
      lines.push_back({std::move(line), receiver.Current()});
    }
  };
  // The same samples as decode's, whether the input is a file or a stream.
  std::vector<int16_t> samples(kPiece);
  std::vector<float> piece(kPiece);
  uint64_t total = 0;
  for (;;) {
    const long got = input.Read(samples.data(), samples.size());
    // Lines already printed stay printed, but no output file is put in place.
    if (got < 0) return FailRun(input.Error());
    if (got == 0) break;
    // Scales 16-bit samples to -1 up to just under 1: -32768 becomes -1.0 and 16384 becomes 0.5.
    for (long i = 0; i < got; ++i) piece[i] = samples[i] * (1.0f / 32768.0f);
    total += static_cast<uint64_t>(got);
    receiver.Push(piece.data(), static_cast<size_t>(got));
    collect();
    if (expect) {
      // The search hears the same samples as the receiver but on its own, so its hits never alter
      // the text read.
      expect->Push(piece.data(), static_cast<size_t>(got));
      for (deep::ExpectHit& h : expect->TakeHits()) hits.push_back(std::move(h));
    }
  }
  // Tested on the total, not on one read, because a stream may deliver short pieces.
  if (total < kBlockLength) return FailRun(LessThanABlock(in));
  // Finish has to come before the last collect, which picks up whatever it releases from the end
  // of the recording.
  receiver.Finish();
  collect();
  if (expect) {
    expect->Finish();
    for (deep::ExpectHit& h : expect->TakeHits()) hits.push_back(std::move(h));
  }

  std::unique_ptr<deep::StackResult> stack;
  if (copies >= 0) {
    stack = std::make_unique<deep::StackResult>(deep::StackRepeats(pixels, copies));
    // Three outcomes: a repeat found prints the stacked text alone; auto without one prints the
    // lines held back; a fixed N without one prints no text, though the lines still go into the
    // JSON.
    if (stack->found) {
      // One line, the stacked message's, never the copies read one by one.
      const std::string text = StackText(*stack, threshold);
      if (!text.empty()) std::fputs((text + "\n").c_str(), textOut);
    } else if (copies == 0) {
      // No repeat found: what was read, line by line, as without stacking.
      for (const ReadLine& l : lines) std::fputs((l.line.text + "\n").c_str(), textOut);
    }
    std::fflush(textOut);
  }

  // Confirmations after the text read, in words of their own: they are not reading.
  for (const std::string& text : expected) {
    const std::string upper = deep::MakeExpectTemplate(text).text;
    bool any = false;
    for (const deep::ExpectHit& h : hits) {
      // With --stack N, a single-copy hit that is not present is passed over here, and if there
      // are no others the text is reported as not found. ExpectJson does not filter, so the JSON
      // can list hits that are not printed.
      if (h.text != upper || (copies >= 2 && h.copies == 1 && !h.present)) continue;
      char when[48];
      std::snprintf(when, sizeof when, "at %.1f s", h.start);
      std::fputs((deep::ExpectWords(h, when) + "\n").c_str(), textOut);
      any = true;
    }
    if (!any) std::fputs(("expected '" + upper + "': not found\n").c_str(), textOut);
  }
  std::fflush(textOut);

  if (!raster.empty()) {
    const deep::RasterImage image = deep::DrawRaster(columns, chars);
    if (!WriteRaster(image, rasterOut, error)) return FailRun(error);
  }
  if (!json.empty()) {
    // 20000 samples taken in make 2.5 s. The top-level readouts are those standing after Finish,
    // while each line carries its own.
    const std::string text =
        Summary(in, receiver.SamplesIn() / 8000.0, lines, receiver.Current(), stack.get(),
                threshold, dial, expect ? ExpectJson(expected, hits) : std::string());
    if (!WriteText(text, jsonOut, error)) return FailRun(error);
  }
  // Reached only when both files are fully written, so a failing summary also keeps the raster
  // from being put in place. With no outputs asked for, the list is empty.
  if (!CommitOutputs(outputs, error)) return FailRun(error);
  // Damage is a warning, not a failure: it comes after the commit, so the outputs made from the
  // readable part are kept.
  if (const std::string damage = input.DamageWarning(); !damage.empty()) Warn(damage);
  return kExitSuccess;
}
