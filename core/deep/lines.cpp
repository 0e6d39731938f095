// SPDX-License-Identifier: GPL-3.0-or-later
// A line is trimmed of spaces and doubtful characters at both ends: the edges of a signal are
// where the reader is least sure, and a line of nothing but doubt is not printed at all.
#include "core/deep/lines.h"

#include <algorithm>

namespace deep {

LineAssembler::LineAssembler(double threshold, int wrap, double gapSeconds)
    : threshold_(std::clamp(threshold, 0.0, 1.0)),
      wrap_(static_cast<size_t>(std::clamp(wrap, 20, 1000))),
      gap_(gapSeconds) {}

void LineAssembler::Push(const ReadChar& c, std::vector<TextLine>& out) {
  if (!c.present) {
    // A fade inside a line: its columns become doubtful characters if the signal comes back
    // soon enough, one for every five columns (a typical glyph).
    if (!line_.chars.empty() && !ended_) {
      if (gapColumns_ == 0) gapStart_ = c;
      gapColumns_ += c.columns;
    }
    return;
  }
  if (!line_.chars.empty() && c.time - lastPresent_ > gap_) {
    Finish(out);
  } else if (ended_ && !line_.chars.empty()) {
    if (line_.text.back() != ' ' && c.c != ' ') {
      ReadChar space = c;
      space.c = ' ';
      space.confidence = space.posterior = 1;
      space.columns = 1;
      Add(space, out);
    }
  } else if (gapColumns_ > 0) {
    ReadChar doubt = gapStart_;
    doubt.confidence = 0;
    for (int k = 0; k < std::max(1, (gapColumns_ + 2) / 5); ++k) Add(doubt, out);
  }
  gapColumns_ = 0;
  ended_ = false;
  lastPresent_ = c.time;
  Add(c, out);
}

void LineAssembler::Add(const ReadChar& c, std::vector<TextLine>& out) {
  if (line_.chars.empty()) line_.start = c.time;
  line_.chars.push_back(c);
  line_.text += c.confidence >= threshold_ ? c.c : '_';
  line_.end = c.time;
  if (line_.text.size() <= wrap_) return;
  // Wrap at the last space of the second half, or hard if there is none.
  size_t cut = line_.text.rfind(' ');
  if (cut == std::string::npos || cut < wrap_ / 2) cut = line_.text.size();
  TextLine head;
  head.text = line_.text.substr(0, cut);
  head.chars.assign(line_.chars.begin(), line_.chars.begin() + cut);
  head.start = line_.start;
  head.end = cut > 0 ? line_.chars[cut - 1].time : line_.start;
  TextLine rest;
  const size_t from = std::min(cut + 1, line_.text.size());
  rest.text = line_.text.substr(from);
  rest.chars.assign(line_.chars.begin() + from, line_.chars.end());
  rest.start = rest.chars.empty() ? c.time : rest.chars.front().time;
  rest.end = c.time;
  Emit(std::move(head), out);
  line_ = std::move(rest);
}

void LineAssembler::EndOfTransmission() {
  if (!line_.chars.empty()) ended_ = true;
  gapColumns_ = 0;
}

void LineAssembler::Flush(std::vector<TextLine>& out) {
  Finish(out);
}

void LineAssembler::Finish(std::vector<TextLine>& out) {
  Emit(std::move(line_), out);
  line_ = TextLine();
  gapColumns_ = 0;
  ended_ = false;
}

void LineAssembler::Emit(TextLine line, std::vector<TextLine>& out) {
  const size_t first = line.text.find_first_not_of(" _");
  if (first == std::string::npos) return;
  const size_t last = line.text.find_last_not_of(" _");
  line.text = line.text.substr(first, last - first + 1);
  line.chars = std::vector<ReadChar>(line.chars.begin() + first, line.chars.begin() + last + 1);
  line.start = line.chars.front().time;
  line.end = line.chars.back().time;
  out.push_back(std::move(line));
}

}  // namespace deep
