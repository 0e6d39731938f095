// SPDX-License-Identifier: GPL-3.0-or-later
// The rig's worker: a rig that hangs costs the caller no more than the wait, what it says later
// comes back through Poll, a lost rig is reopened with its PTT as last asked, and the caller's
// thread and the worker share nothing unguarded while a rig is slow.
#include "platform/async_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A rig that can be held in any call until released, and made to stop answering.
class GatedRig final : public RigControl {
 public:
  std::atomic<bool> hold{false};    // calls wait until released
  std::atomic<bool> silent{false};  // no answer: opens, switches and checks fail
  std::atomic<bool> refuse{false};  // answers, but takes no switch
  std::atomic<bool> keyed{false};
  std::atomic<int> opens{0}, switches{0}, checks{0}, closes{0};

  bool Open(int, const std::string&, int, std::string& error) override {
    Gate();
    ++opens;
    if (silent) {
      error = "timed out";
      return false;
    }
    open_ = true;
    return true;
  }
  bool SetPtt(bool on) override {
    Gate();
    ++switches;
    if (silent || refuse || !open_) return false;
    keyed = on;
    return true;
  }
  // As Hamlib's: the close unkeys, whatever the link was like.
  void Close() override {
    keyed = false;
    open_ = false;
    ++closes;
  }
  bool IsOpen() const override { return open_; }
  bool Responds() override {
    ++checks;
    return open_ && !silent;
  }
  std::atomic<double> dial{0};
  std::atomic<int> reads{0};
  bool GetFrequency(double& hz) override {
    Gate();
    ++reads;
    if (silent || !open_ || dial <= 0) return false;
    hz = dial;
    return true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold = false;
    gate_.notify_all();
  }

 private:
  void Gate() {
    std::unique_lock<std::mutex> lock(mutex_);
    gate_.wait(lock, [&] { return !hold; });
  }
  std::mutex mutex_;
  std::condition_variable gate_;
  std::atomic<bool> open_{false};
};

AsyncRig::Timing Fast() {
  AsyncRig::Timing t;
  t.wait = 50ms;
  t.check = 20ms;
  t.firstRetry = 10ms;
  t.longestRetry = 40ms;
  return t;
}

// Polls until pred holds or two seconds pass; every event seen meanwhile goes to events.
template <typename Pred>
bool PollUntil(AsyncRig& link, std::vector<AsyncRig::Event>& events, Pred pred) {
  const auto deadline = Clock::now() + 2s;
  while (Clock::now() < deadline) {
    for (AsyncRig::Event& e : link.Poll()) events.push_back(e);
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(AsyncRigTest, AnsweringRigIsSwitchedWithinTheCall) {
  GatedRig rig;
  AsyncRig link;
  link.SetTiming(Fast());
  std::string error;
  ASSERT_EQ(link.Open(rig, 1, "", 0, error), AsyncRig::Result::Done);
  EXPECT_EQ(link.State(), AsyncRig::Link::Open);
  EXPECT_EQ(link.SetPtt(true), AsyncRig::Result::Done);
  EXPECT_TRUE(rig.keyed);
  EXPECT_EQ(link.Close(1s), AsyncRig::Result::Done);
  EXPECT_FALSE(rig.keyed);
  EXPECT_EQ(link.State(), AsyncRig::Link::Closed);
}

TEST(AsyncRigTest, AHungRigCostsTheCallerOnlyTheWaitAndItsLateFailureIsReported) {
  GatedRig rig;
  AsyncRig link;
  link.SetTiming(Fast());
  rig.hold = true;
  rig.silent = true;
  std::string error;
  auto start = Clock::now();
  EXPECT_EQ(link.Open(rig, 1, "", 0, error), AsyncRig::Result::Pending);
  EXPECT_EQ(link.State(), AsyncRig::Link::Opening);
  EXPECT_EQ(link.SetPtt(true), AsyncRig::Result::Pending);
  EXPECT_EQ(link.SetPtt(false), AsyncRig::Result::Pending);
  // Three calls, each bounded by the 50 ms wait; generous for a loaded machine.
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_TRUE(link.Poll().empty());
  rig.Release();
  std::vector<AsyncRig::Event> events;
  ASSERT_TRUE(PollUntil(link, events, [&] { return !events.empty(); }));
  EXPECT_EQ(events[0].kind, AsyncRig::Event::Kind::OpenFailed);
  EXPECT_EQ(events[0].error, "timed out");
  EXPECT_EQ(link.State(), AsyncRig::Link::Closed);
  // The switches queued behind the open had nothing to act on, and said nothing.
  ASSERT_TRUE(link.WaitIdle(2s));
  EXPECT_TRUE(link.Poll().empty());
}

TEST(AsyncRigTest, ALostRigIsNoticedIdleAndReopenedWithThePttAsLastAsked) {
  GatedRig rig;
  AsyncRig link;
  link.SetTiming(Fast());
  std::string error;
  ASSERT_EQ(link.Open(rig, 1, "", 0, error), AsyncRig::Result::Done);
  ASSERT_EQ(link.SetPtt(true), AsyncRig::Result::Done);
  rig.silent = true;
  std::vector<AsyncRig::Event> events;
  ASSERT_TRUE(PollUntil(link, events, [&] { return link.State() == AsyncRig::Link::Lost; }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, AsyncRig::Event::Kind::Lost);
  // Reopening fails while it is silent, with longer pauses, and says nothing more.
  const int opens = rig.opens;
  ASSERT_TRUE(PollUntil(link, events, [&] { return rig.opens >= opens + 3; }));
  EXPECT_EQ(events.size(), 1u);
  rig.keyed = false;
  rig.silent = false;
  ASSERT_TRUE(PollUntil(link, events, [&] { return link.State() == AsyncRig::Link::Open; }));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, AsyncRig::Event::Kind::Reconnected);
  EXPECT_TRUE(rig.keyed);
  link.Close(1s);
  EXPECT_FALSE(rig.keyed);
}

// The dial is read from Poll without the caller ever waiting for it, no more often than asked, and
// forgotten the moment the rig stops answering; a switch asked while a reading hangs still lands.
TEST(AsyncRigTest, TheDialIsReadWithoutWaitingAndForgottenWhenTheRigIsLost) {
  GatedRig rig;
  rig.dial = 10138000;
  AsyncRig link;
  AsyncRig::Timing timing = Fast();
  timing.frequency = 100ms;
  link.SetTiming(timing);
  std::string error;
  ASSERT_EQ(link.Open(rig, 1, "", 0, error), AsyncRig::Result::Done);
  std::vector<AsyncRig::Event> events;
  link.Poll();
  ASSERT_TRUE(link.WaitIdle(2s));
  EXPECT_FALSE(link.Frequency()) << "read before it was watched";
  link.WatchFrequency(true);
  ASSERT_TRUE(PollUntil(link, events, [&] { return link.Frequency().has_value(); }));
  EXPECT_EQ(*link.Frequency(), 10138000);
  // Polled every 5 ms for half a second: about five readings, not a hundred.
  const int before = rig.reads;
  const auto until = Clock::now() + 500ms;
  while (Clock::now() < until) {
    link.Poll();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_LE(rig.reads - before, 7);

  // A reading that hangs: Poll returns at once, the switch waits its turn and lands.
  rig.hold = true;
  std::this_thread::sleep_for(120ms);
  const auto start = Clock::now();
  link.Poll();
  link.Poll();
  EXPECT_LT(Clock::now() - start, 40ms);
  EXPECT_EQ(link.SetPtt(true), AsyncRig::Result::Pending);
  rig.Release();
  ASSERT_TRUE(link.WaitIdle(2s));
  EXPECT_TRUE(rig.keyed);

  rig.silent = true;
  ASSERT_TRUE(PollUntil(link, events, [&] { return !link.Frequency().has_value(); }));
  ASSERT_TRUE(PollUntil(link, events, [&] { return !events.empty(); }));
  EXPECT_EQ(events[0].kind, AsyncRig::Event::Kind::Lost);
  rig.silent = false;
  ASSERT_TRUE(PollUntil(link, events, [&] { return link.Frequency().has_value(); }));
  link.WatchFrequency(false);
  EXPECT_FALSE(link.Frequency());
  link.Close(1s);
}

TEST(AsyncRigTest, ASwitchRefusedAfterTheCallerWentOnIsReported) {
  GatedRig rig;
  AsyncRig link;
  link.SetTiming(Fast());
  std::string error;
  ASSERT_EQ(link.Open(rig, 1, "", 0, error), AsyncRig::Result::Done);
  rig.hold = true;
  EXPECT_EQ(link.SetPtt(true), AsyncRig::Result::Pending);
  // The rig goes on answering checks but takes no switch: a refusal, not a lost link.
  rig.refuse = true;
  rig.Release();
  ASSERT_TRUE(link.WaitIdle(2s));
  std::vector<AsyncRig::Event> events = link.Poll();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, AsyncRig::Event::Kind::PttFailed);
  EXPECT_EQ(link.State(), AsyncRig::Link::Open);
}

TEST(AsyncRigTest, CallsFromTheWindowRaceNothingWithASlowWorker) {
  GatedRig rig;
  AsyncRig link;
  AsyncRig::Timing t = Fast();
  t.wait = 1ms;
  link.SetTiming(t);
  std::string error;
  link.Open(rig, 1, "", 0, error);
  std::atomic<bool> stop{false};
  // Something else flips the rig's mood while the caller hammers the link.
  std::thread mood([&] {
    for (int i = 0; !stop; ++i) {
      rig.silent = i % 7 == 0;
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    link.SetPtt(i % 2 == 0);
    if (i % 10 == 0) link.Poll();
    (void)link.State();
  }
  stop = true;
  mood.join();
  rig.silent = false;
  EXPECT_TRUE(link.WaitIdle(5s));
  link.Close(5s);
  EXPECT_EQ(link.State(), AsyncRig::Link::Closed);
  EXPECT_FALSE(rig.keyed);
}

TEST(AsyncRigTest, CloseAndDestructionAreBoundedWhileTheRigHangs) {
  // Outlives the worker, which may still be finishing with it after its owner is gone.
  static GatedRig rig;
  GatedRig* held = &rig;
  auto link = std::make_unique<AsyncRig>();
  link->SetTiming(Fast());
  std::string error;
  ASSERT_EQ(link->Open(*held, 1, "", 0, error), AsyncRig::Result::Done);
  held->hold = true;
  link->SetPtt(true);
  auto start = Clock::now();
  EXPECT_EQ(link->Close(200ms), AsyncRig::Result::Pending);
  link.reset();
  EXPECT_LT(Clock::now() - start, 3s);
  // The worker, still in the rig, finishes once it is let go; the rig outlives it here.
  held->Release();
  // Its last call is the close; after it the worker touches the rig no more, so the rig can go
  // with the process.
  const auto deadline = Clock::now() + 2s;
  while (held->closes == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_GE(held->closes, 1);
  EXPECT_FALSE(held->keyed);
}

}  // namespace
