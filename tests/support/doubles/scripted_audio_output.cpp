// SPDX-License-Identifier: GPL-3.0-or-later
// The test output device: a record of queued buffers, completions on the test's command, and a
// check that no buffer is touched between being queued and being returned.
#include "tests/support/doubles/scripted_audio_output.h"

#include <algorithm>

bool ScriptedAudioOutput::Open(uint32_t r, AudioDoneFn done) {
  ++openCalls;
  Event("output open");
  if (failOpen || open_) return false;
  open_ = true;
  rate = r;
  done_ = done;
  return true;
}

void ScriptedAudioOutput::Write(const int16_t* data, uint32_t samples, uint32_t user) {
  if (!open_) return;
  written.push_back({std::vector<int16_t>(data, data + samples), user});
  pending_.push_back({data, written.size() - 1});
  Event("output write " + std::to_string(user));
}

void ScriptedAudioOutput::Finish(const Queued& q) {
  const Buffer& b = written[q.index];
  if (!std::equal(b.samples.begin(), b.samples.end(), q.data)) ++changedWhileQueued;
  if (done_) done_(b.user);
}

bool ScriptedAudioOutput::CompleteNext() {
  if (pending_.empty()) return false;
  Queued q = pending_.front();
  pending_.pop_front();
  Finish(q);
  return true;
}

void ScriptedAudioOutput::Reset() {
  ++resetCalls;
  Event("output reset");
  while (!pending_.empty()) CompleteNext();
}

void ScriptedAudioOutput::Close() {
  ++closeCalls;
  Event("output close");
  pending_.clear();
  open_ = false;
  done_ = nullptr;
}
