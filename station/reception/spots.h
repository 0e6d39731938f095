// SPDX-License-Identifier: GPL-3.0-or-later
// Spots: call signs the deep receiver has read in a pattern that confirms them, and the reports
// of them to PSK Reporter: IPFIX (version 10) datagrams over UDP, with its enterprise's fields.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/udp_sender.h"
#include "station/reception/dial.h"
#include "station/reception/reception.h"
#include "station/reception/utc_clock.h"

// Prefix, digit, suffix: "Q1ABC", "9A1AA", "G4ABC", "VK2XYZ/P". The prefix holds a letter
// somewhere before the last digit; the suffix is one to four letters.
bool CallShaped(const std::string& word);
// Calls with the unallocated Q prefix are test calls: never reported to the public collector.
bool TestCall(const std::string& call);

struct HeardCall {
  std::string call;
  UtcTime heard{};  // the first character of the call
  double snrDb = 0;
};

// Finds calls in the read characters: "DE CALL CALL", "OTHER DE CALL", "CQ ... DE CALL", or the
// same call read twice within ten minutes, every character of the pattern at or above the
// threshold and the call shaped like one. Each finding is handed out once per reading of it.
class SpotFinder {
 public:
  explicit SpotFinder(double threshold = 0.9) : threshold_(threshold) {}
  // The characters in order, with the signal's SNR as they were read.
  void Push(const StampedChar& c, double snrDb, std::vector<HeardCall>& out);
  // The word in progress is complete (the input has ended or paused).
  void Flush(std::vector<HeardCall>& out);

 private:
  struct Word {
    std::string text;
    bool sure = true;  // every character at or above the threshold
    UtcTime start{};
    double snrDb = 0;
  };
  void EndWord(std::vector<HeardCall>& out);

  double threshold_;
  Word current_;
  bool inWord_ = false;
  std::deque<Word> recent_;              // the last few words, oldest first
  std::map<std::string, UtcTime> seen_;  // sure calls and when last read alone
};

// The receiving station as PSK Reporter shows it.
struct SpotReceiver {
  std::string call, locator, software;
};
struct Spot {
  std::string call;
  uint64_t frequencyHz = 0;  // 0: unknown, and not sent
  int snrDb = 0;
  UtcTime heard{};
};

// Turns spots into datagrams: a call at most once in five minutes, and once an hour while its
// frequency (to 100 Hz) and SNR (to 3 dB) stay the same; the templates in the first three
// datagrams and then every hour; spots batched until two minutes old or twenty.
class SpotReport {
 public:
  // observationDomain: a random number fixed for the run, which tells one run's datagrams apart.
  SpotReport(SpotReceiver receiver, uint32_t observationDomain);
  // False when the call was reported too recently to report again.
  bool Add(const Spot& spot, UtcTime now);
  // The datagram due now, or empty; flush: everything queued, whatever its age.
  std::vector<uint8_t> Take(UtcTime now, bool flush = false);
  size_t Queued() const { return queue_.size(); }

 private:
  struct Reported {
    UtcTime at;
    uint64_t frequency100;
    int snr3;
  };
  SpotReceiver receiver_;
  uint32_t domain_;
  uint32_t sequence_ = 0;
  int sent_ = 0;
  UtcTime templatesAt_{};
  std::vector<Spot> queue_;
  std::map<std::string, Reported> reported_;
};

// What a datagram holds, as a collector reads it (for the tests and a log line).
struct DecodedSpots {
  bool valid = false;
  std::string error;
  uint32_t exportTime = 0, sequence = 0, domain = 0;
  bool templates = false;
  SpotReceiver receiver;
  struct Sender {
    std::string call, mode;
    uint64_t frequency = 0;
    int snr = 0;
    int source = 0;
    uint32_t flowStart = 0;
  };
  std::vector<Sender> senders;
};
// Reads datagrams as a collector does: the templates of earlier ones hold for later ones.
class SpotCollector {
 public:
  DecodedSpots Read(const std::vector<uint8_t>& datagram);

 private:
  struct Field {
    uint16_t id;
    uint16_t length;
    bool enterprise;
  };
  std::map<uint16_t, std::vector<Field>> templates_;
};

// A Maidenhead locator of 4 or 6 characters ("JO22", "JO22ab"), as PSK Reporter takes it.
bool LocatorShaped(const std::string& locator);

// The spots of a reception sent as they are found: the deep receiver's characters through a
// SpotFinder, each call found reported with the frequency heard (the dial plus the tones' centre,
// upper sideband) and the SNR, the datagrams sent when due and the rest at the end.
class SpotSink : public ReceptionSink {
 public:
  struct Options {
    std::string collector;  // host:port
    SpotReceiver receiver;
    // The dial at a time calls were heard; while it is unknown no frequency is reported.
    std::function<Dial(UtcTime)> dial;
    double threshold = 0.9;
    // The deep receiver's measurements now: the SNR and where the tones sit, as calls are read.
    std::function<deep::Readouts()> readouts;
  };
  // say: one line about a trouble, once for each kind (nullptr: standard error).
  SpotSink(Options options, uint32_t observationDomain,
           std::function<void(const std::string&)> say);
  // "" when the collector's address is known, or why not.
  std::string Open();
  int SpotsSent() const { return sent_; }

  void OnColumns(const std::vector<StampedColumn>& columns,
                 const std::vector<StampedChar>& chars) override;
  void OnBlockDone(UtcTime now) override;
  void OnFinish(UtcTime now) override;

 private:
  void Send(UtcTime now, bool flush);

  Options options_;
  SpotFinder finder_;
  SpotReport report_;
  UdpSender udp_;
  std::function<void(const std::string&)> say_;
  bool publicCollector_ = false;
  int sent_ = 0;
  bool toldSend_ = false;
};

// PSK Reporter's collector, where --spots sends when given no other.
inline constexpr const char* kPskReporterCollector = "report.pskreporter.info:4739";
