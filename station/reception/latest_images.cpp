// SPDX-License-Identifier: GPL-3.0-or-later
// The caption is written in the Hell font the program sends, scaled up: a picture made from it
// needs no font of the machine's, and reads the same on any of them.
#include "station/reception/latest_images.h"

#include <algorithm>
#include <cctype>

#include "core/deep/constants.h"
#include "core/encoder.h"

namespace {

constexpr int kDot = 2;                           // screen pixels per font pixel
constexpr int kLinePitch = 7 * kDot;              // five rows of the font and a gap
constexpr int kMargin = 6;                        // around the lines
constexpr int kSpaceColumns = 3;                  // font columns of a space or a character it lacks
constexpr size_t kMostTextLines = 6;              // of the text read; a long hour's worth is cut
constexpr double kSure = deep::kShownConfidence;  // as the history's pictures: less sure is '_'
constexpr uint32_t kBand = Rgb(228, 234, 246);
constexpr uint32_t kHeading = Rgb(20, 40, 120);
constexpr uint32_t kText = Rgb(0, 0, 0);

// Font columns of c, its leading blank column included.
int GlyphColumns(char c) {
  if (c == '_') return 5;
  if (c < static_cast<char>(kFirstGlyph) || c > static_cast<char>(kLastGlyph)) return kSpaceColumns;
  return static_cast<int>(HellFont[c - kFirstGlyph].Columns);
}

char Shown(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

int TextWidth(const std::string& text) {
  int columns = 0;
  for (char c : text) columns += GlyphColumns(Shown(c));
  return columns * kDot;
}

void Fill(PixelSurface& out, int x, int y, int w, int h, uint32_t colour) {
  for (int yy = std::max(y, 0); yy < std::min(y + h, out.Height()); ++yy) {
    uint32_t* row = out.MutableRow(yy);
    for (int xx = std::max(x, 0); xx < std::min(x + w, out.Width()); ++xx) row[xx] = colour;
  }
}

void DrawText(PixelSurface& out, int x, int y, const std::string& text, uint32_t colour) {
  for (char raw : text) {
    const char c = Shown(raw);
    if (c == '_') {
      Fill(out, x + kDot, y + 4 * kDot, 4 * kDot, kDot, colour);
    } else if (c >= static_cast<char>(kFirstGlyph) && c <= static_cast<char>(kLastGlyph)) {
      const HellGlyph& g = HellFont[c - kFirstGlyph];
      for (uint32_t k = 0; k < g.Columns; ++k) {
        for (int r = 0; r < 5; ++r) {
          if ((g.Bitmap[k] >> r) & 1)
            Fill(out, x + static_cast<int>(k) * kDot, y + (4 - r) * kDot, kDot, kDot, colour);
        }
      }
    }
    x += GlyphColumns(c) * kDot;
  }
}

// Greedy wrapping of pieces that are never split (but for one wider than a line, cut to fit),
// joined by `gap`.
std::vector<std::string> Wrap(const std::vector<std::string>& pieces, const std::string& gap,
                              int width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string piece : pieces) {
    if (piece.empty()) continue;
    while (TextWidth(piece) > width && piece.size() > 1) piece.pop_back();
    const std::string longer = line.empty() ? piece : line + gap + piece;
    if (TextWidth(longer) <= width) {
      line = longer;
    } else {
      lines.push_back(line);
      line = piece;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Minutes for whole periods; seconds too for one cut short by the end of listening.
std::string Span(UtcTime start, UtcTime end) {
  const bool whole = UtcSecondOfDay(start) % 60 == 0 && UtcSecondOfDay(end) % 60 == 0;
  auto time = [&](UtcTime t) {
    const std::string s = UtcHhmmss(t);
    return s.substr(0, 2) + ":" + s.substr(2, 2) + (whole ? "" : ":" + s.substr(4, 2));
  };
  return UtcDate(start) + " " + time(start) + "-" + time(end) + "Z";
}

PixelSurface WithCaption(const Caption& caption, int width, int rowsHeight, int& top) {
  const CaptionLines lines = LayOutCaption(caption, width);
  top = CaptionHeight(lines);
  PixelSurface out(width, top + rowsHeight);
  DrawCaption(out, lines);
  return out;
}

}  // namespace

std::string TextRead(const ColumnStore& store, int64_t from, int64_t to) {
  std::string text;
  for (const StampedChar* sc : store.Chars(from, to)) {
    const deep::ReadChar& c = sc->c;
    const char shown = !c.present ? ' ' : c.confidence >= kSure ? c.c : '_';
    if (shown == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += shown;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

CaptionLines LayOutCaption(const Caption& caption, int width) {
  const int room = width - 2 * kMargin;
  std::vector<std::string> heading;
  if (!caption.call.empty() || !caption.locator.empty()) {
    heading.push_back(caption.call + (caption.call.empty() || caption.locator.empty() ? "" : " ") +
                      caption.locator);
  }
  heading.push_back(Span(caption.start, caption.end));
  heading.push_back(caption.frequency);
  heading.push_back(caption.receiver);
  CaptionLines lines;
  lines.heading = Wrap(heading, "  ", room);

  std::vector<std::string> words;
  for (size_t at = 0; at < caption.text.size();) {
    const size_t end = std::min(caption.text.find(' ', at), caption.text.size());
    words.push_back(caption.text.substr(at, end - at));
    at = end + 1;
  }
  lines.text = Wrap(words, " ", room);
  if (lines.text.size() > kMostTextLines) {
    lines.text.resize(kMostTextLines);
    std::string& last = lines.text.back();
    while (!last.empty() && TextWidth(last + " ...") > room) last.pop_back();
    last += " ...";
  }
  return lines;
}

int CaptionHeight(const CaptionLines& lines) {
  const int count = static_cast<int>(lines.heading.size() + lines.text.size());
  return 2 * kMargin + count * kLinePitch - 2 * kDot;
}

void DrawCaption(PixelSurface& out, const CaptionLines& lines) {
  Fill(out, 0, 0, out.Width(), CaptionHeight(lines), kBand);
  int y = kMargin;
  for (const std::string& line : lines.heading) {
    DrawText(out, kMargin, y, line, kHeading);
    y += kLinePitch;
  }
  for (const std::string& line : lines.text) {
    DrawText(out, kMargin, y, line, kText);
    y += kLinePitch;
  }
}

PixelSurface LatestDeepImage(const Caption& caption, const ColumnStore& store, int64_t from,
                             int64_t to, int scale) {
  scale = std::clamp(scale, 1, 8);
  const int rowHeight = DeepRowHeight(scale);
  from = std::max(from, store.First());
  to = std::min(to, store.End());
  // Rows as the day's pictures have them, by the columns' own numbers.
  const int64_t firstRow = from < to ? from / kDeepRowColumns : 0;
  const int64_t lastRow = from < to ? (to - 1) / kDeepRowColumns : 0;
  int top = 0;
  PixelSurface out = WithCaption(caption, DeepRowWidth(scale),
                                 static_cast<int>(lastRow - firstRow + 1) * rowHeight, top);
  for (int64_t r = firstRow; r <= lastRow; ++r)
    DrawDeepRow(out, top + static_cast<int>(r - firstRow) * rowHeight, store, r, scale, from, to);
  return out;
}

PixelSurface LatestClassicImage(const Caption& caption, const std::vector<ClassicRow>& lines,
                                int zoom) {
  zoom = std::clamp(zoom, 1, 8);
  const int rowHeight = ClassicRowHeight(zoom);
  std::vector<ClassicRow> rows = lines;
  if (rows.empty()) {
    ClassicRow empty;
    empty.start = empty.end = caption.start;
    rows.push_back(empty);
  }
  int top = 0;
  PixelSurface out =
      WithCaption(caption, ClassicRowWidth(zoom), static_cast<int>(rows.size()) * rowHeight, top);
  for (size_t i = 0; i < rows.size(); ++i)
    DrawClassicRow(out, top + static_cast<int>(i) * rowHeight, rows[i], zoom);
  return out;
}
