// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of text: doubtful characters as '_', a new line after the signal has been gone a while,
// long lines wrapped at a space, and nothing printed for a line of doubt alone.
#include "core/deep/lines.h"

#include <gtest/gtest.h>

namespace {

deep::ReadChar Char(char c, double time, float confidence = 0.9f, bool present = true) {
  deep::ReadChar r;
  r.c = c;
  r.time = time;
  r.confidence = confidence;
  r.present = present;
  return r;
}

std::vector<std::string> Lines(const std::vector<deep::ReadChar>& chars, int wrap = 72) {
  deep::LineAssembler lines(0.4, wrap, 20);
  std::vector<deep::TextLine> out;
  for (const deep::ReadChar& c : chars) lines.Push(c, out);
  lines.Flush(out);
  std::vector<std::string> text;
  for (const deep::TextLine& l : out) text.push_back(l.text);
  return text;
}

TEST(Lines, DoubtfulCharactersAndEdges) {
  // Leading and trailing doubt and spaces go; doubt inside stays as '_'.
  const auto lines = Lines({Char('X', 0, 0.1f), Char(' ', 1), Char('C', 2), Char('Q', 3, 0.2f),
                            Char(' ', 4), Char('K', 5), Char('Z', 6, 0.3f)});
  EXPECT_EQ(lines, std::vector<std::string>{"C_ K"});
}

TEST(Lines, AbsenceEndsALine) {
  // A short fade shows as doubt, about one '_' per five columns; 20 s without signal ends the
  // line and whatever was read in the silence is not printed.
  deep::ReadChar faded = Char('?', 15, 0.9f, false);
  faded.columns = 6;
  deep::ReadChar silent = Char('Y', 40, 0.9f, false);
  silent.columns = 6;
  const auto lines = Lines({Char('A', 0), Char('B', 8), faded, faded, Char('C', 27), silent,
                            Char('D', 60), Char('E', 66)});
  EXPECT_EQ(lines, (std::vector<std::string>{"AB__C", "DE"}));
}

TEST(Lines, AnEndedTransmissionGoesOnAfterOneSpace) {
  // The other station answering within the line gap: its text follows on the same line after
  // a space, not after doubt for the pause, which was no fade.
  deep::ReadChar pause = Char('?', 10, 0.9f, false);
  pause.columns = 6;
  struct Case {
    std::vector<deep::ReadChar> before, after;
    std::string line;
  };
  const Case cases[] = {
      {{Char('5', 0), Char('9', 2)}, {pause, pause, Char('T', 14), Char('U', 15)}, "59 TU"},
      {{Char('K', 0), Char(' ', 2)}, {pause, Char('T', 14)}, "K T"},  // one space, not two
      {{Char('K', 0)}, {Char(' ', 14, 0.9f), Char('T', 15)}, "K T"},  // its own space suffices
  };
  for (const Case& c : cases) {
    deep::LineAssembler lines(0.4, 72, 20);
    std::vector<deep::TextLine> out;
    for (const deep::ReadChar& ch : c.before) lines.Push(ch, out);
    lines.EndOfTransmission();
    for (const deep::ReadChar& ch : c.after) lines.Push(ch, out);
    lines.Flush(out);
    ASSERT_EQ(out.size(), 1u) << c.line;
    EXPECT_EQ(out[0].text, c.line);
    EXPECT_EQ(out[0].text.size(), out[0].chars.size());
  }
}

TEST(Lines, LongLinesWrapAtASpace) {
  std::vector<deep::ReadChar> chars;
  const std::string text = "CQ CQ DE Q1ABC Q1ABC PSE K CQ CQ DE Q1ABC";
  for (size_t i = 0; i < text.size(); ++i) chars.push_back(Char(text[i], double(i)));
  EXPECT_EQ(Lines(chars, 20),
            (std::vector<std::string>{"CQ CQ DE Q1ABC Q1ABC", "PSE K CQ CQ DE Q1ABC"}));
}

TEST(Lines, NothingButDoubtIsNoLine) {
  EXPECT_TRUE(Lines({Char('A', 0, 0.1f), Char(' ', 1), Char('B', 2, 0.2f)}).empty());
}

TEST(Lines, KeepsEachCharactersSource) {
  deep::LineAssembler lines;
  std::vector<deep::TextLine> out;
  lines.Push(Char(' ', 0), out);
  lines.Push(Char('H', 1.5, 0.8f), out);
  lines.Push(Char('I', 3.0, 0.3f), out);
  lines.Push(Char('S', 4.5, 0.9f), out);
  lines.Flush(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "H_S");
  ASSERT_EQ(out[0].chars.size(), 3u);
  EXPECT_EQ(out[0].chars[1].c, 'I');
  EXPECT_FLOAT_EQ(out[0].chars[1].confidence, 0.3f);
  EXPECT_DOUBLE_EQ(out[0].start, 1.5);
  EXPECT_DOUBLE_EQ(out[0].end, 4.5);
}

}  // namespace
