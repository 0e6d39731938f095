// SPDX-License-Identifier: GPL-3.0-or-later
// The datagrams follow PSK Reporter's description for developers: an options template for the
// receiver (its call, locator and software), a template for the senders, variable-length strings
// with a one-byte length, every set padded to four bytes.
#include "station/reception/spots.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Turns characters read off the air into reports of calls heard, packed as big-endian IPFIX
// datagrams. SpotSink passes each character to SpotFinder, which closes a word at a space and
// hands out a call once its neighbours or an earlier reading confirm it. SpotReport drops calls
// repeated too soon, queues the rest and builds a datagram when a batch is due, which SpotSink
// sends over UDP. SpotCollector reads such datagrams back and keeps their templates between reads,
// so a template must reach it before the data that uses it.
constexpr uint32_t kEnterprise = 30351;  // PSK Reporter's
constexpr uint16_t kReceiverTemplate = 0x9992, kSenderTemplate = 0x9993;
constexpr uint16_t kSenderCallsign = 1, kReceiverCallsign = 2, kReceiverLocator = 4, kFrequency = 5,
                   kSnr = 6, kSoftware = 8, kMode = 10, kSource = 11;
constexpr uint16_t kFlowStartSeconds = 150;  // IANA's
constexpr uint16_t kVariable = 0xFFFF;
constexpr uint8_t kAutomatic = 1;  // informationSource: read by the program, not typed
constexpr size_t kRecentWords = 8;
constexpr auto kTwiceWithin = minutes(10);
constexpr minutes kRepeatAfter{5}, kUnchangedRepeatAfter{60};
constexpr auto kTemplatesEvery = hours(1);
constexpr auto kBatchAge = minutes(2);
constexpr size_t kBatchSpots = 20;

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
void PutString(std::vector<uint8_t>& b, const std::string& s) {
  // Cut at 254 because IPFIX keeps a length byte of 255 to announce a longer, three-byte length.
  const size_t n = std::min<size_t>(s.size(), 254);
  b.push_back(static_cast<uint8_t>(n));
  b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}
void PutField(std::vector<uint8_t>& b, uint16_t id, uint16_t length) {
  // The top bit says that an enterprise number follows the length, so the field takes eight bytes
  // of the template, not four.
  Put16(b, 0x8000 | id);
  Put16(b, length);
  Put32(b, kEnterprise);
}

// Opens a set; Close pads it to four bytes and writes its length.
size_t OpenSet(std::vector<uint8_t>& b, uint16_t id) {
  const size_t at = b.size();
  Put16(b, id);
  Put16(b, 0);
  return at;
}
void CloseSet(std::vector<uint8_t>& b, size_t at) {
  while ((b.size() - at) % 4 != 0) b.push_back(0);
  // Counts the set's own header and the padding: the receiver's options template comes to 4 + 6 +
  // 3 * 8 = 34 bytes, is padded to 36 and gets 0x0024 written here.
  const size_t length = b.size() - at;
  b[at + 2] = static_cast<uint8_t>(length >> 8);
  b[at + 3] = static_cast<uint8_t>(length);
}

uint32_t UnixSeconds(UtcTime t) {
  return static_cast<uint32_t>(std::chrono::duration_cast<seconds>(t.time_since_epoch()).count());
}

bool AllLetters(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

bool CallShaped(const std::string& word) {
  std::string base = word;
  const size_t slash = base.find('/');
  if (slash != std::string::npos) {
    const std::string tail = base.substr(slash + 1);
    if (tail.empty() || tail.size() > 3 || tail.find('/') != std::string::npos) return false;
    base = base.substr(0, slash);
  }
  if (base.size() < 3 || base.size() > 8) return false;
  for (char c : base) {
    if (!std::isupper(static_cast<unsigned char>(c)) &&
        !std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  // The last digit parts prefix from suffix.
  size_t digit = std::string::npos;
  // Runs to the end so that the last digit wins: in 9A1AA digit ends as 2, which gives the prefix
  // 9A and the suffix AA.
  for (size_t i = 0; i < base.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(base[i]))) digit = i;
  }
  if (digit == std::string::npos || digit == 0) return false;
  const std::string prefix = base.substr(0, digit), suffix = base.substr(digit + 1);
  if (prefix.size() > 3 || suffix.size() > 4 || !AllLetters(suffix)) return false;
  return std::any_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
         base.size() >= 4;
}

bool TestCall(const std::string& call) {
  return !call.empty() && call[0] == 'Q';
}

void SpotFinder::Push(const StampedChar& c, double snrDb, std::vector<HeardCall>& out) {
  if (c.c.c == ' ') {
    EndWord(out);
    return;
  }
  if (!inWord_) {
    current_ = Word{};
    current_.start = c.utc;
    current_.snrDb = snrDb;
    inWord_ = true;
  }
  current_.text += c.c.c;
  // One character below the threshold spoils the whole word; nothing later in it makes it sure
  // again.
  current_.sure = current_.sure && c.c.confidence >= threshold_;
}

void SpotFinder::Flush(std::vector<HeardCall>& out) {
  EndWord(out);
}

void SpotFinder::EndWord(std::vector<HeardCall>& out) {
  // A second space in a row, or a Flush just after one, finds no word open and must not add an
  // empty one, which would shift the positions the patterns count on.
  if (!inWord_) return;
  inWord_ = false;
  recent_.push_back(current_);
  while (recent_.size() > kRecentWords) recent_.pop_front();
  const size_t n = recent_.size();
  const Word& last = recent_[n - 1];
  // An unsure word has already taken its place in recent_, so it still parts a DE before it from a
  // call after it.
  if (!last.sure || !CallShaped(last.text)) return;
  auto sureWord = [&](size_t i, const char* text) {
    return recent_[i].sure && recent_[i].text == text;
  };
  bool confirmed = false;
  if (n >= 3 && sureWord(n - 3, "DE") && recent_[n - 2].sure && recent_[n - 2].text == last.text) {
    confirmed = true;  // DE CALL CALL
  } else if (n >= 2 && sureWord(n - 2, "DE")) {
    // OTHER DE CALL, or CQ ... DE CALL
    if (n >= 3 && recent_[n - 3].sure && CallShaped(recent_[n - 3].text) &&
        recent_[n - 3].text != last.text) {
      confirmed = true;
    }
    // CQ may stand anywhere before DE among the words kept. In CQ CQ DE Q1ABC, n is 4 and DE sits
    // at 2, so i covers 0 and 1 and finds CQ at 0.
    for (size_t i = 0; i + 2 < n && !confirmed; ++i) confirmed = sureWord(i, "CQ");
  }
  // Looked up before the entry is overwritten below, or each reading would be compared with itself
  // and confirmed at once.
  const auto seen = seen_.find(last.text);
  if (!confirmed && seen != seen_.end() && last.start - seen->second <= kTwiceWithin) {
    confirmed = true;
  }
  seen_[last.text] = last.start;
  // Old entries go, so a day of listening keeps only the last ten minutes' calls.
  for (auto it = seen_.begin(); it != seen_.end();) {
    it = last.start - it->second > kTwiceWithin ? seen_.erase(it) : std::next(it);
  }
  if (confirmed) out.push_back({last.text, last.start, last.snrDb});
}

SpotReport::SpotReport(SpotReceiver receiver, uint32_t observationDomain)
    : receiver_(std::move(receiver)), domain_(observationDomain) {}

bool SpotReport::Add(const Spot& spot, UtcTime now) {
  const uint64_t f100 = spot.frequencyHz / 100;
  // Floor keeps the 3 dB steps even through zero: -1 dB falls in step -1 and 1 dB in step 0, where
  // integer division would put both in 0.
  const int snr3 = static_cast<int>(std::floor(spot.snrDb / 3.0));
  const auto it = reported_.find(spot.call);
  if (it != reported_.end()) {
    const auto since = now - it->second.at;
    const bool same = it->second.frequency100 == f100 && it->second.snr3 == snr3;
    // A changed frequency or SNR step waits five minutes, an unchanged pair sixty; a gap of
    // exactly that length passes.
    if (since < kRepeatAfter || (same && since < kUnchangedRepeatAfter)) return false;
  }
  // Written only when the spot is taken, so refused repeats do not push the next report further
  // off.
  reported_[spot.call] = {now, f100, snr3};
  queue_.push_back(spot);
  return true;
}

std::vector<uint8_t> SpotReport::Take(UtcTime now, bool flush) {
  std::vector<uint8_t> b;
  if (queue_.empty()) return b;
  const bool due = flush || queue_.size() >= kBatchSpots ||
                   std::any_of(queue_.begin(), queue_.end(),
                               [&](const Spot& s) { return now - s.heard >= kBatchAge; });
  if (!due) return b;
  Put16(b, 10);
  Put16(b, 0);  // the length, once known
  Put32(b, UnixSeconds(now));
  Put32(b, sequence_);
  Put32(b, domain_);
  if (sent_ < 3 || now - templatesAt_ >= kTemplatesEvery) {
    templatesAt_ = now;
    size_t set = OpenSet(b, 3);  // options template: the receiver
    Put16(b, kReceiverTemplate);
    Put16(b, 3);
    // The scope count: the first of the three fields, the receiver's call, is the scope. It makes
    // this template's header six bytes where the senders' has four, a difference Read allows for
    // by the set's id.
    Put16(b, 1);
    PutField(b, kReceiverCallsign, kVariable);
    PutField(b, kReceiverLocator, kVariable);
    PutField(b, kSoftware, kVariable);
    CloseSet(b, set);
    set = OpenSet(b, 2);  // template: the senders
    Put16(b, kSenderTemplate);
    Put16(b, 6);
    // The order and widths listed here must match what the loop over queue_ writes below; a reader
    // cuts the records by nothing else.
    PutField(b, kSenderCallsign, kVariable);
    PutField(b, kFrequency, 4);
    PutField(b, kSnr, 1);
    PutField(b, kMode, kVariable);
    PutField(b, kSource, 1);
    // Not an enterprise field, so written without PutField: no top bit, no enterprise number.
    Put16(b, kFlowStartSeconds);
    Put16(b, 4);
    CloseSet(b, set);
  }
  size_t set = OpenSet(b, kReceiverTemplate);
  PutString(b, receiver_.call);
  PutString(b, receiver_.locator);
  PutString(b, receiver_.software);
  CloseSet(b, set);
  set = OpenSet(b, kSenderTemplate);
  for (const Spot& s : queue_) {
    PutString(b, s.call);
    Put32(b, static_cast<uint32_t>(std::min<uint64_t>(s.frequencyHz, 0xFFFFFFFFu)));
    // One byte in two's complement: -10 dB goes out as 0xF6.
    b.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(s.snrDb, -128, 127))));
    PutString(b, "HELL");
    b.push_back(kAutomatic);
    Put32(b, UnixSeconds(s.heard));
  }
  CloseSet(b, set);
  b[2] = static_cast<uint8_t>(b.size() >> 8);
  b[3] = static_cast<uint8_t>(b.size());
  // Counts data records, the receiver's one and the senders', after the header has taken the old
  // value: a first datagram with 5 spots carries 0, the next one 6.
  sequence_ += static_cast<uint32_t>(1 + queue_.size());
  ++sent_;
  queue_.clear();
  return b;
}

DecodedSpots SpotCollector::Read(const std::vector<uint8_t>& d) {
  DecodedSpots r;
  auto fail = [&](const std::string& why) {
    r.valid = false;
    r.error = why;
    return r;
  };
  auto get16 = [&](size_t at) { return static_cast<uint32_t>(d[at] << 8 | d[at + 1]); };
  auto get32 = [&](size_t at) { return get16(at) << 16 | get16(at + 2); };
  if (d.size() < 16) return fail("shorter than a header");
  if (get16(0) != 10) return fail("version " + std::to_string(get16(0)) + ", not 10");
  if (get16(2) != d.size())
    return fail("header length " + std::to_string(get16(2)) + " of " + std::to_string(d.size()) +
                " bytes");
  r.exportTime = get32(4);
  r.sequence = get32(8);
  r.domain = get32(12);
  std::map<uint16_t, std::vector<Field>>& templates = templates_;
  size_t at = 16;
  while (at < d.size()) {
    if (at + 4 > d.size()) return fail("a set header cut short");
    const uint16_t id = static_cast<uint16_t>(get16(at));
    const size_t length = get16(at + 2);
    // A length under 4 could not cover the set's own header, and a 0 would keep the loop at the
    // same place for ever.
    if (length < 4 || at + length > d.size()) return fail("a set's length runs past the end");
    if (length % 4 != 0) return fail("a set not padded to four bytes");
    const size_t end = at + length;
    size_t p = at + 4;
    // Ids below 256 other than 2 and 3 match neither branch, and the set is passed over by its
    // length.
    if (id == 2 || id == 3) {
      r.templates = true;
      const uint16_t tid = static_cast<uint16_t>(get16(p));
      const uint16_t count = static_cast<uint16_t>(get16(p + 2));
      p += id == 3 ? 6 : 4;
      std::vector<Field> fields;
      for (int i = 0; i < count; ++i) {
        if (p + 4 > end) return fail("a template cut short");
        Field f{static_cast<uint16_t>(get16(p) & 0x7FFF), static_cast<uint16_t>(get16(p + 2)),
                (get16(p) & 0x8000) != 0};
        p += 4;
        if (f.enterprise) {
          if (p + 4 > end || get32(p) != kEnterprise) return fail("an enterprise other than 30351");
          p += 4;
        }
        fields.push_back(f);
      }
      templates[tid] = fields;
    } else if (id >= 256) {
      const auto t = templates.find(id);
      if (t == templates.end()) return fail("data before its template");
      while (p < end) {
        // What is left shorter than a record is padding.
        if (end - p < 4 && std::all_of(d.begin() + static_cast<std::ptrdiff_t>(p),
                                       d.begin() + static_cast<std::ptrdiff_t>(end),
                                       [](uint8_t v) { return v == 0; }))
          break;
        DecodedSpots::Sender s;
        std::map<uint16_t, std::string> text;
        for (const Field& f : t->second) {
          if (f.length == kVariable) {
            // The length byte must lie inside the set before d[p] is used. It counts towards the
            // room needed: a string of 5 takes 6 bytes.
            if (p >= end || p + 1 + d[p] > end) return fail("a string runs past its set");
            text[f.id] = std::string(d.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                     d.begin() + static_cast<std::ptrdiff_t>(p + 1 + d[p]));
            p += 1 + d[p];
          } else {
            if (p + f.length > end) return fail("a field runs past its set");
            uint64_t v = 0;
            for (int k = 0; k < f.length; ++k) v = v << 8 | d[p + k];
            if (!f.enterprise && f.id == kFlowStartSeconds) s.flowStart = static_cast<uint32_t>(v);
            if (f.enterprise && f.id == kFrequency) s.frequency = v;
            // The cast gives the sign back: 0xF6 reads as -10, not 246.
            if (f.enterprise && f.id == kSnr) s.snr = static_cast<int8_t>(v);
            if (f.enterprise && f.id == kSource) s.source = static_cast<int>(v);
            p += f.length;
          }
        }
        if (id == kReceiverTemplate) {
          // The map's operator[] makes an empty string for a field the template did not list, so a
          // missing one does not fail the read.
          r.receiver = {text[kReceiverCallsign], text[kReceiverLocator], text[kSoftware]};
        } else {
          s.call = text[kSenderCallsign];
          s.mode = text[kMode];
          r.senders.push_back(s);
        }
      }
    }
    at = end;
  }
  r.valid = true;
  return r;
}

bool LocatorShaped(const std::string& l) {
  if (l.size() != 4 && l.size() != 6) return false;
  auto in = [](char c, char lo, char hi) { return c >= lo && c <= hi; };
  // A four-character locator gets an A in both missing places, which passes the last two range
  // tests; JO22ab is tested as JO22AB.
  const char c4 =
      static_cast<char>(l.size() == 6 ? std::toupper(static_cast<unsigned char>(l[4])) : 'A');
  const char c5 =
      static_cast<char>(l.size() == 6 ? std::toupper(static_cast<unsigned char>(l[5])) : 'A');
  return in(static_cast<char>(std::toupper(static_cast<unsigned char>(l[0]))), 'A', 'R') &&
         in(static_cast<char>(std::toupper(static_cast<unsigned char>(l[1]))), 'A', 'R') &&
         in(l[2], '0', '9') && in(l[3], '0', '9') && in(c4, 'A', 'X') && in(c5, 'A', 'X');
}

SpotSink::SpotSink(Options options, uint32_t observationDomain,
                   std::function<void(const std::string&)> say)
    : options_(std::move(options)),
      finder_(options_.threshold),
      report_(options_.receiver, observationDomain),
      say_(std::move(say)) {
  // Reads options_, since the parameter has been moved from. finder_ and report_ do the same
  // above, which needs options_ declared ahead of them.
  std::string host = options_.collector;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  publicCollector_ = host.find("pskreporter.info") != std::string::npos;
}

std::string SpotSink::Open() {
  return udp_.Open(options_.collector);
}

void SpotSink::OnColumns(const std::vector<StampedColumn>&, const std::vector<StampedChar>& chars) {
  // Read once for the batch: its characters share this SNR, and the calls found share this tone
  // centre.
  const deep::Readouts now = options_.readouts ? options_.readouts() : deep::Readouts{};
  std::vector<HeardCall> heard;
  for (const StampedChar& c : chars) finder_.Push(c, now.snrDb, heard);
  for (const HeardCall& h : heard) {
    // Test calls stay off the public map.
    if (publicCollector_ && TestCall(h.call)) continue;
    Spot spot;
    spot.call = h.call;
    spot.snrDb = static_cast<int>(std::lround(h.snrDb));
    spot.heard = h.heard;
    // Asked for the time the call began, not for now, as the dial may have moved since.
    const Dial dial = options_.dial ? options_.dial(h.heard) : Dial{};
    if (const std::optional<double> rf = RadioHz(dial, ToneCentreHz(now)); rf && *rf > 0) {
      spot.frequencyHz = static_cast<uint64_t>(std::llround(*rf));
    }
    // The time heard serves as now, so the repeat intervals run on reception time; a refused
    // repeat is simply dropped.
    report_.Add(spot, h.heard);
  }
}

void SpotSink::OnBlockDone(UtcTime now) {
  Send(now, false);
}

void SpotSink::OnFinish(UtcTime now) {
  std::vector<HeardCall> heard;
  finder_.Flush(heard);
  Send(now, true);
}

void SpotSink::Send(UtcTime now, bool flush) {
  // Taken first, because Take empties the queue.
  const size_t queued = report_.Queued();
  const std::vector<uint8_t> datagram = report_.Take(now, flush);
  if (datagram.empty()) return;
  const std::string why = udp_.Send(datagram);
  if (why.empty()) {
    sent_ += static_cast<int>(queued);
    return;
  }
  // Not set back after a success, so a failing collector brings one line in the sink's lifetime.
  if (toldSend_) return;
  toldSend_ = true;
  const std::string text = "spots: cannot send to " + options_.collector + ": " + why;
  if (say_) {
    say_(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}
