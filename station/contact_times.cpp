// SPDX-License-Identifier: GPL-3.0-or-later
// The contact's times: spans of our transmissions and of the lines that held the call, the last
// run of them without a long pause.
#include "station/contact_times.h"

#include <algorithm>

namespace {

// Timer ticks of one transmission come well within this of each other; a new transmission after
// a pause starts a span of its own.
constexpr auto kSameTransmission = std::chrono::seconds(30);
// Bounds on what a window left open for days holds.
constexpr size_t kMostLines = 5000;
constexpr size_t kMostSpans = 1000;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool CallCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/';
}

// The words of a line that could be calls; a doubtful character ('_') ends a word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (CallCharacter(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::string ContactTimes::BaseCall(const std::string& call) {
  std::string best, part;
  for (size_t i = 0; i <= call.size(); ++i) {
    if (i == call.size() || call[i] == '/') {
      if (part.size() > best.size()) best = part;
      part.clear();
    } else if (call[i] != ' ') {
      part += Upper(call[i]);
    }
  }
  return best;
}

void ContactTimes::Transmitting(const std::string& call, UtcTime t) {
  const std::string base = BaseCall(call);
  if (base.empty()) return;
  std::vector<Span>& spans = sent_[base];
  if (!spans.empty() && t >= spans.back().start && t - spans.back().end <= kSameTransmission) {
    spans.back().end = std::max(spans.back().end, t);
  } else {
    spans.push_back({t, t});
  }
  if (spans.size() > kMostSpans) spans.erase(spans.begin());
  Prune(t);
}

void ContactTimes::Heard(const std::string& text, UtcTime start, UtcTime end) {
  std::string upper;
  for (const char c : text) upper += Upper(c);
  if (Words(upper).empty()) return;
  heard_.push_back({std::move(upper), {start, std::max(start, end)}});
  if (heard_.size() > kMostLines) heard_.pop_front();
  Prune(end);
}

ContactTimes::Span ContactTimes::Times(const std::string& call, UtcTime now) const {
  const std::string base = BaseCall(call);
  std::vector<Span> spans;
  if (const auto sent = sent_.find(base); sent != sent_.end()) spans = sent->second;
  for (const Line& line : heard_) {
    for (const std::string& word : Words(line.text)) {
      if (!base.empty() && BaseCall(word) == base) {
        spans.push_back(line.span);
        break;
      }
    }
  }
  const auto logged = loggedUpTo_.find(base);
  if (logged != loggedUpTo_.end()) {
    std::erase_if(spans, [&](const Span& s) { return s.end <= logged->second; });
  }
  if (spans.empty()) return {now, now};
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  // From the newest back to the first pause longer than a contact has.
  Span contact = spans.back();
  for (auto s = spans.rbegin(); s != spans.rend(); ++s) {
    if (s->end < contact.start - kContactGap) break;
    contact.start = std::min(contact.start, s->start);
    contact.end = std::max(contact.end, s->end);
  }
  return contact;
}

void ContactTimes::Logged(const std::string& call) {
  const std::string base = BaseCall(call);
  UtcTime upTo = UtcTime::min();
  if (const auto sent = sent_.find(base); sent != sent_.end()) {
    for (const Span& s : sent->second) upTo = std::max(upTo, s.end);
    sent_.erase(sent);
  }
  for (const Line& line : heard_) upTo = std::max(upTo, line.span.end);
  loggedUpTo_[base] = upTo;
}

void ContactTimes::Prune(UtcTime now) {
  const UtcTime oldest = now - kKept;
  while (!heard_.empty() && heard_.front().span.end < oldest) heard_.pop_front();
  for (auto it = sent_.begin(); it != sent_.end();) {
    std::erase_if(it->second, [&](const Span& s) { return s.end < oldest; });
    it = it->second.empty() ? sent_.erase(it) : std::next(it);
  }
}
