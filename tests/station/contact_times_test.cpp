// SPDX-License-Identifier: GPL-3.0-or-later
// A contact's start and end for its log entry: our transmissions with the call in Other Station
// and the lines heard that held it, back to the last long pause; now when nothing is known.
#include "station/contact_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;

UtcTime Day(std::chrono::seconds time) {
  return std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + time;
}

// What happened, in order: a transmission (Timer ticks every half second from..to) with a call in
// Other Station, or a line heard.
struct Event {
  enum Kind { Sent, Heard } kind;
  std::string text;  // the call, or the line
  std::chrono::seconds from, to;
};

struct Case {
  const char* what;
  std::vector<Event> events;
  std::string call;  // asked for
  ContactTimes::Span expected;
};

std::string Shown(ContactTimes::Span s) {
  return UtcStamp(s.start) + " .. " + UtcStamp(s.end);
}

TEST(ContactTimes, FromFirstToLastOfWhatWasSentAndHeard) {
  const UtcTime now = Day(12h);
  const std::vector<Case> cases = {
      {"nothing known: now for both", {}, "Q1ABC", {now, now}},
      {"our call, then the reply",
       {{Event::Sent, "Q1ABC", 10h, 10h + 5min},
        {Event::Heard, "Q9XYZ DE Q1ABC K", 10h + 7min, 10h + 9min}},
       "Q1ABC",
       {Day(10h), Day(10h + 9min)}},
      {"heard first, answered after, several overs",
       {{Event::Heard, "CQ CQ DE Q1ABC Q1ABC K", 9h + 50min, 9h + 56min},
        {Event::Sent, "Q1ABC", 9h + 58min, 10h + 3min},
        {Event::Heard, "Q1ABC DE Q9XYZ", 10h + 4min, 10h + 6min},
        {Event::Heard, "R R Q9XYZ DE Q1ABC TNX 73", 10h + 5min, 10h + 9min},
        {Event::Sent, "Q1ABC", 10h + 10min, 10h + 12min}},
       "Q1ABC",
       {Day(9h + 50min), Day(10h + 12min)}},
      {"other stations and other calls in Other Station do not count",
       {{Event::Sent, "Q2DEF", 9h, 9h + 5min},
        {Event::Heard, "CQ DE Q2DEF", 9h + 6min, 9h + 8min},
        {Event::Heard, "Q1ABCD Q1A_C Q1AB", 9h + 10min, 9h + 11min},
        {Event::Sent, "Q1ABC", 10h, 10h + 1min}},
       "Q1ABC",
       {Day(10h), Day(10h + 1min)}},
      {"a portable suffix or a prefix is the same station",
       {{Event::Heard, "CQ DE Q1ABC/P", 10h, 10h + 2min},
        {Event::Sent, "EA8/Q1ABC", 10h + 3min, 10h + 4min}},
       "q1abc",
       {Day(10h), Day(10h + 4min)}},
      {"a pause of over an hour starts a new contact",
       {{Event::Sent, "Q1ABC", 7h, 7h + 5min},
        {Event::Heard, "Q1ABC", 7h + 6min, 7h + 7min},
        {Event::Sent, "Q1ABC", 8h + 30min, 8h + 31min}},
       "Q1ABC",
       {Day(8h + 30min), Day(8h + 31min)}},
      {"a pause of less than an hour does not",
       {{Event::Sent, "Q1ABC", 7h, 7h + 5min}, {Event::Heard, "Q1ABC", 7h + 50min, 7h + 51min}},
       "Q1ABC",
       {Day(7h), Day(7h + 51min)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContactTimes times;
    for (const Event& e : c.events) {
      if (e.kind == Event::Sent) {
        for (auto t = Day(e.from); t <= Day(e.to); t += 500ms) times.Transmitting(e.text, t);
      } else {
        times.Heard(e.text, Day(e.from), Day(e.to));
      }
    }
    const ContactTimes::Span got = times.Times(c.call, now);
    EXPECT_EQ(got, c.expected) << Shown(got);
  }
}

TEST(ContactTimes, ALoggedContactIsNotTheNextOnesStart) {
  ContactTimes times;
  for (auto t = Day(10h); t <= Day(10h + 2min); t += 500ms) times.Transmitting("Q1ABC", t);
  times.Heard("DE Q1ABC", Day(10h + 3min), Day(10h + 4min));
  times.Heard("CQ DE Q2DEF", Day(10h + 5min), Day(10h + 6min));
  ASSERT_EQ(times.Times("Q1ABC", Day(11h)).start, Day(10h));
  times.Logged("Q1ABC");
  EXPECT_EQ(times.Times("Q1ABC", Day(10h + 20min)),
            (ContactTimes::Span{Day(10h + 20min), Day(10h + 20min)}));
  // Another station's contact is untouched, and the same call again is a new contact.
  EXPECT_EQ(times.Times("Q2DEF", Day(11h)).start, Day(10h + 5min));
  times.Heard("Q9XYZ DE Q1ABC", Day(10h + 30min), Day(10h + 31min));
  EXPECT_EQ(times.Times("Q1ABC", Day(11h)),
            (ContactTimes::Span{Day(10h + 30min), Day(10h + 31min)}));
}

}  // namespace
