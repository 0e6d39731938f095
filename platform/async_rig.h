// SPDX-License-Identifier: GPL-3.0-or-later
// A rig's calls run on a worker thread of their own, so that a rig that never answers costs the
// caller (the window) at most a bounded wait. Whatever the rig says after the caller has gone on
// comes back through Poll, which also checks an idle link now and then and reopens a lost one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rig.h"

class AsyncRig {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  // Closed: nothing open or being opened. Opening: an open is under way. Lost: the rig stopped
  // answering and the link is reopened now and then.
  enum class Link { Closed, Opening, Open, Lost };
  // Done and Failed: the rig answered within the wait. Pending: the call goes on without the
  // caller; a failure it ends in comes back from Poll. A call (but Close) queued behind one still
  // under way does not wait at all, so that a handler making several calls waits once. All calls
  // come from one thread (the window's).
  enum class Result { Done, Failed, Pending };

  struct Event {
    enum class Kind {
      OpenFailed,   // an open that went on without the caller failed (error: the rig's reason)
      PttFailed,    // a PTT switch that went on without the caller was refused
      Lost,         // an open rig stopped answering
      Reconnected,  // a lost rig answers again, with the PTT as last asked
    };
    Kind kind;
    std::string error;
  };

  struct Timing {
    Millis wait{80};             // the longest any call but Close waits for the rig
    Millis check{3000};          // an idle open rig is asked for its PTT this often
    Millis firstRetry{1000};     // a lost rig is reopened after this...
    Millis longestRetry{30000};  // ...doubling up to this
    Millis frequency{1000};      // a watched dial is read this often, at most
  };

  AsyncRig();
  // Waits a second at most for the worker; one still held by a rig is left to the process's end.
  ~AsyncRig();
  AsyncRig(const AsyncRig&) = delete;
  AsyncRig& operator=(const AsyncRig&) = delete;

  void SetTiming(const Timing& timing);
  Timing GetTiming() const;

  // Opens rig (whatever was open is closed first). The rig is used from the worker only, from
  // here until a Close has run; it must outlive that.
  Result Open(RigControl& rig, int model, const std::string& port, int serialSpeed,
              std::string& error);
  // Transmit or receive; remembered, so that a reconnected rig is switched to it.
  Result SetPtt(bool on);
  // PTT off and closed, waiting at most `wait`. The link counts as closed at once.
  Result Close(Millis wait);
  Link State() const;

  // From the caller's timer: what happened since the last call, and the idle check, the dial's
  // reading or the next reopening of a lost rig when they are due (each waits as any call does,
  // but the dial's reading, which never makes the caller wait).
  std::vector<Event> Poll();

  // Reads the rig's dial from Poll while on. Frequency: the last reading, none while the link is
  // not open or the rig did not say.
  void WatchFrequency(bool on);
  std::optional<double> Frequency() const;

  // Tests: waits until no call is queued or running.
  bool WaitIdle(Millis limit);

 private:
  struct Shared;
  struct Job;
  Result Submit(const std::shared_ptr<Job>& job, Millis wait);
  std::shared_ptr<Shared> shared_;
};
