// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the deep receiver's tests: a text sent through the test channel and read back, and
// the message the tests send.
#pragma once

#include <string>
#include <vector>

#include "core/deep/receiver.h"
#include "core/deep/stacker.h"
#include "tests/support/channel.h"

// 26 characters, about 3.5 minutes on the air: every letter of a typical call, spaces, a digit.
inline const std::string kMessage = "CQ CQ DE Q1ABC Q1ABC PSE K";

struct Reception {
  std::string text;  // the lines read, joined by '|'
  std::vector<deep::TextLine> lines;
  std::vector<deep::StackPixel> pixels;  // every soft pixel, for stacking
  deep::Readouts readouts;
};

// audio through a receiver, pushed in pieces of `piece` samples.
inline Reception Receive(const std::vector<float>& audio,
                         const deep::ReceiverConfig& config = deep::ReceiverConfig::File(),
                         size_t piece = 4096) {
  deep::Receiver receiver(config);
  Reception r;
  for (size_t at = 0; at < audio.size(); at += piece) {
    receiver.Push(audio.data() + at, std::min(piece, audio.size() - at));
    for (const deep::SoftPixel& p : receiver.TakePixels())
      r.pixels.push_back({p.index, p.llr, p.present});
  }
  receiver.Finish();
  for (const deep::SoftPixel& p : receiver.TakePixels())
    r.pixels.push_back({p.index, p.llr, p.present});
  r.lines = receiver.TakeLines();
  for (const deep::TextLine& line : r.lines) r.text += (r.text.empty() ? "" : "|") + line.text;
  r.readouts = receiver.Current();
  return r;
}

// audio (encoder blocks, Morse) sent through a channel with 30 s of noise before and after, read.
inline Reception SendAndReceive(const std::vector<int16_t>& audio, ChannelConfig channel,
                                const deep::ReceiverConfig& config = deep::ReceiverConfig::File()) {
  channel.leadSeconds = 30;
  channel.tailSeconds = 30;
  return Receive(Channel(channel).Transmit(audio), config);
}

// text sent through a channel with 30 s of noise before and after, then read.
inline Reception SendAndReceive(const std::string& text, ChannelConfig channel,
                                const deep::ReceiverConfig& config = deep::ReceiverConfig::File()) {
  return SendAndReceive(EncodeText(text), channel, config);
}
