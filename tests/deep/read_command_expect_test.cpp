// SPDX-License-Identifier: GPL-3.0-or-later
// read --expect: the confirmation said in its own words after the text read, never as reading,
// and the JSON's "expect" entries; a changed call is present but contradicted; usage errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/offline.h"
#include "tests/support/channel.h"
#include "tests/support/run_offline.h"
#include "tests/support/scratch_dir.h"

namespace {

// `sent` through the channel (20 s of noise either side) into a 16-bit WAV.
void Record(const std::string& path, const std::string& sent, double snrDb, double offsetHz) {
  ChannelConfig c;
  c.snrDb = snrDb;
  c.offsetHz = offsetHz;
  c.leadSeconds = 20;
  c.tailSeconds = 20;
  c.seed = 5;
  const std::vector<int16_t> pcm = ToPcm16(Channel(c).Transmit(EncodeText(sent)));
  std::ofstream f(path, std::ios::binary);
  // Both helpers write a value's bytes in the host's own order, which is the little-endian order
  // RIFF wants when the host is little-endian.
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk with
  // its header and 8 of the data header make 36, plus two bytes a sample.
  u32(36 + 2 * static_cast<uint32_t>(pcm.size()));
  f.write("WAVEfmt ", 8);
  // The 16-byte fmt body: PCM, one channel, 8000 samples/s, 8000 * 2 = 16000 bytes/s, 2 bytes a
  // frame, 16 bits a sample.
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(2 * static_cast<uint32_t>(pcm.size()));
  f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(2 * pcm.size()));
}

std::string Slurp(const std::string& path) {
  // A file that did not open gives an empty string, so the searches in it fail and print nothing
  // read.
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ReadExpect : public ::testing::Test {
 protected:
  ScratchDirectory scratch_;
};

TEST_F(ReadExpect, ConfirmsInWordsOfItsOwnAndInTheJson) {
  // -25 dB: below where the 14 characters read well, well above their confirmation (z about 17).
  Record("sked.wav", "Q1ABC DE Q9XYZ", -25, 12);
  // The first text is typed in lower case but reported in capitals; the second was never sent, so
  // one run shows both outcomes.
  const Result r = Quintor({"read", "sked.wav", "--expect", "q1abc de q9xyz", "--expect",
                            "Q7KLM DE Q1ABC", "--json", "s.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The match stops at "20." to leave the fraction free: the channel puts 20 s of noise before the
  // signal.
  EXPECT_NE(r.out.find("expected 'Q1ABC DE Q9XYZ': confirmed at 20."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("noise alone"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("expected 'Q7KLM DE Q1ABC': not"), std::string::npos) << r.out;
  // The text read stays what was read: the confirmation adds no characters to it.
  const std::string json = Slurp("s.json");
  EXPECT_NE(json.find("\"expect\": ["), std::string::npos) << json;
  EXPECT_NE(json.find("{\"text\": \"Q1ABC DE Q9XYZ\", \"confirmed\": true, \"present\": true, "
                      "\"start\": 20."),
            std::string::npos)
      << json;
  // Only the leading 1 of the 12 Hz sent is matched, which leaves room for the estimate's error.
  EXPECT_NE(json.find("\"offset_hz\": 1"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"text\": \"Q7KLM DE Q1ABC\", \"confirmed\": false, \"present\": false"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"false_per_day\": "), std::string::npos);
  EXPECT_NE(json.find("\"contradicted\": []"), std::string::npos);
}

TEST_F(ReadExpect, AChangedCallIsPresentButContradicted) {
  // Only the last character differs from the text expected, X for Z: the 14th, counting from one
  // and with the spaces.
  Record("other.wav", "Q1ABC DE Q9XYX", -18, -9);
  const Result r = Quintor({"read", "other.wav", "--expect", "Q1ABC DE Q9XYZ", "--json", "o.json"});
  // An expectation that is not confirmed is still a result, so the status stays 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("expected 'Q1ABC DE Q9XYZ': present at 20."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("but character 14 reads X; not confirmed"), std::string::npos) << r.out;
  // The "not confirmed" above does not contain this phrase, so finding it would mean a real
  // confirmation.
  EXPECT_EQ(r.out.find("confirmed at"), std::string::npos) << r.out;
  const std::string json = Slurp("o.json");
  EXPECT_NE(json.find("\"confirmed\": false, \"present\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"contradicted\": [14], \"reads_as\": \"X\""), std::string::npos) << json;
}

TEST_F(ReadExpect, UsageErrors) {
  // The recording exists and is valid, so the arguments alone can cause the errors below.
  Record("n.wav", "E", -10, 0);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } rows[] = {
      {{"read", "n.wav", "--expect"}, "--expect needs a value"},
      {{"read", "n.wav", "--expect", ""}, "--expect needs a text"},
      {{"read", "n.wav", "--expect", "   "}, "--expect needs a text"},
  };
  for (const auto& row : rows) {
    const Result r = Quintor(row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
  EXPECT_NE(Quintor({"read", "--help"}).out.find("--expect TEXT"), std::string::npos);
}

}  // namespace
