// SPDX-License-Identifier: GPL-3.0-or-later
// When a contact began and ended, for its log entry: what we sent while the call stood in Other
// Station, and the received lines that held the call. No Qt: the window feeds it.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "station/reception/reception.h"

class ContactTimes : public ReceptionSink {
 public:
  struct Span {
    UtcTime start, end;
    bool operator==(const Span&) const = default;
  };
  // A pause longer than this ends a contact: the call worked yesterday starts a new one today.
  static constexpr auto kContactGap = std::chrono::hours(1);
  // How far back anything is kept.
  static constexpr auto kKept = std::chrono::hours(24);

  // We were transmitting at t with call in Other Station; called as often as wanted while the
  // transmission lasts.
  void Transmitting(const std::string& call, UtcTime t);
  // A line read from start to end.
  void Heard(const std::string& text, UtcTime start, UtcTime end);
  void OnLine(const StampedLine& line) override { Heard(line.text, line.start, line.end); }

  // The contact with call: the first and last time of what we sent with it and what we heard of
  // it, back to the last pause longer than kContactGap; {now, now} when there is nothing.
  Span Times(const std::string& call, UtcTime now) const;
  // The contact is logged: what was seen of call so far no longer counts.
  void Logged(const std::string& call);

  // The same call, "/P" and prefixes aside: the longest part between slashes, in capitals.
  static std::string BaseCall(const std::string& call);

 private:
  struct Line {
    std::string text;  // capitals
    Span span;
  };
  void Prune(UtcTime now);

  std::map<std::string, std::vector<Span>> sent_;  // by base call
  std::deque<Line> heard_;
  std::map<std::string, UtcTime> loggedUpTo_;  // by base call
};
