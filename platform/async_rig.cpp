// SPDX-License-Identifier: GPL-3.0-or-later
// The rig's worker: one thread, one queue. Only the worker touches the rig; everything the two
// threads share is under one mutex. A job whose caller stopped waiting reports through events.
#include "platform/async_rig.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct AsyncRig::Job {
  enum class Kind { Open, Reopen, Ptt, Check, Frequency, Close } kind;
  RigControl* rig = nullptr;  // Open
  int model = 0;
  std::string port;
  int speed = 0;
  bool on = false;          // Ptt; Reopen: the PTT to restore
  unsigned generation = 0;  // the link's generation it was queued in

  // Results, under the mutex once queued.
  bool done = false;
  bool waiting = true;  // the caller still waits for it
  bool ok = false;
  bool skipped = false;  // nothing was open to act on
  bool lost = false;     // the rig stopped answering
  double hz = 0;         // Frequency: the dial read
  std::string error;
};

struct AsyncRig::Shared {
  std::mutex mutex;
  std::condition_variable work;      // jobs queued, or stop
  std::condition_variable finished;  // a job done, or the worker gone
  std::deque<std::shared_ptr<Job>> queue;
  std::shared_ptr<Job> running;
  bool stop = false;
  bool exited = false;
  Timing timing;
  Link link = Link::Closed;
  unsigned generation = 0;
  bool wanted = false;  // the PTT last asked for
  bool watch = false;   // read the dial
  std::optional<double> dialHz;
  Clock::time_point lastDial = Clock::now();
  Clock::time_point lastAnswer = Clock::now();
  Clock::time_point nextRetry = Clock::now();
  Millis retry{0};
  std::vector<Event> events;

  // The worker's own: the rig in use and how it was opened.
  RigControl* rig = nullptr;
  int model = 0;
  std::string port;
  int speed = 0;

  void Run(Job& job);
  void Finish(Job& job);
  void Work();
};

// Outside the lock: only the worker gets here.
void AsyncRig::Shared::Run(Job& job) {
  switch (job.kind) {
    case Job::Kind::Open:
      if (rig && rig->IsOpen()) rig->Close();
      rig = job.rig;
      model = job.model;
      port = job.port;
      speed = job.speed;
      job.ok = rig->Open(model, port, speed, job.error);
      // A rig that did not open is not ours to touch again: the caller may drop it.
      if (!job.ok) rig = nullptr;
      break;
    case Job::Kind::Reopen:
      if (!rig) {
        job.skipped = true;
        break;
      }
      if (rig->IsOpen()) rig->Close();
      job.ok = rig->Open(model, port, speed, job.error);
      if (job.ok) rig->SetPtt(job.on);
      break;
    case Job::Kind::Ptt:
    case Job::Kind::Check:
    case Job::Kind::Frequency:
      if (!rig || !rig->IsOpen()) {
        job.skipped = true;
        break;
      }
      if (job.kind == Job::Kind::Frequency) {
        // A rig with no dial to read still answers: only silence counts as a lost link.
        job.ok = rig->GetFrequency(job.hz);
        job.lost = !job.ok && !rig->Responds();
        if (job.lost) rig->Close();
        break;
      }
      job.ok = job.kind == Job::Kind::Ptt ? rig->SetPtt(job.on) : rig->Responds();
      // A refusal from a rig that still answers is the rig's; no answer at all is a lost link.
      job.lost = !job.ok && (job.kind == Job::Kind::Check || !rig->Responds());
      if (job.lost) rig->Close();
      break;
    case Job::Kind::Close:
      if (rig && rig->IsOpen()) {
        rig->SetPtt(false);
        rig->Close();
      }
      rig = nullptr;
      job.ok = true;
      break;
  }
}

// Under the lock.
void AsyncRig::Shared::Finish(Job& job) {
  job.done = true;
  const bool current = job.generation == generation;
  const Clock::time_point now = Clock::now();
  if (job.ok) lastAnswer = now;
  if (job.kind == Job::Kind::Frequency && current) {
    dialHz = job.ok ? std::optional<double>(job.hz) : std::nullopt;
  }
  switch (job.kind) {
    case Job::Kind::Open:
      if (current && link == Link::Opening) link = job.ok ? Link::Open : Link::Closed;
      if (!job.ok && !job.waiting) events.push_back({Event::Kind::OpenFailed, job.error});
      break;
    case Job::Kind::Reopen:
      if (!current || link != Link::Lost || job.skipped) break;
      if (job.ok) {
        link = Link::Open;
        retry = timing.firstRetry;
        events.push_back({Event::Kind::Reconnected, {}});
      } else {
        nextRetry = now + retry;
        retry = std::min(retry * 2, timing.longestRetry);
      }
      break;
    case Job::Kind::Ptt:
    case Job::Kind::Check:
    case Job::Kind::Frequency:
      if (job.lost) {
        if (current && link == Link::Open) {
          dialHz.reset();
          link = Link::Lost;
          retry = timing.firstRetry;
          nextRetry = now + retry;
          events.push_back({Event::Kind::Lost, {}});
        }
      } else if (job.kind == Job::Kind::Ptt && !job.ok && !job.skipped && !job.waiting) {
        events.push_back({Event::Kind::PttFailed, {}});
      }
      break;
    case Job::Kind::Close:
      break;
  }
}

void AsyncRig::Shared::Work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    work.wait(lock, [&] { return stop || !queue.empty(); });
    if (queue.empty()) break;
    running = queue.front();
    queue.pop_front();
    std::shared_ptr<Job> job = running;
    lock.unlock();
    Run(*job);
    lock.lock();
    Finish(*job);
    running.reset();
    finished.notify_all();
  }
  exited = true;
  finished.notify_all();
}

AsyncRig::AsyncRig() : shared_(std::make_shared<Shared>()) {
  // Signals are the window's to take; a dropped network rig must give EPIPE, not SIGPIPE.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread([shared = shared_] { shared->Work(); }).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

AsyncRig::~AsyncRig() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->stop = true;
  shared_->work.notify_all();
  // The worker holds its own reference to the shared state: if a rig keeps it past the wait,
  // it ends with the process.
  shared_->finished.wait_for(lock, std::chrono::seconds(1), [&] { return shared_->exited; });
}

void AsyncRig::SetTiming(const Timing& timing) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->timing = timing;
}

AsyncRig::Timing AsyncRig::GetTiming() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->timing;
}

AsyncRig::Result AsyncRig::Submit(const std::shared_ptr<Job>& job, Millis wait) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  job->generation = s.generation;
  // Queued switches and checks nobody waits for any more are overtaken by a newer switch or
  // the close: only the last PTT asked for matters.
  if (job->kind == Job::Kind::Ptt || job->kind == Job::Kind::Close) {
    std::erase_if(s.queue, [](const std::shared_ptr<Job>& j) {
      return j->kind == Job::Kind::Ptt || j->kind == Job::Kind::Check ||
             j->kind == Job::Kind::Frequency;
    });
  }
  // Behind a call whose caller already gave up, waiting would only add up: the window goes on.
  // The close still waits its time: it may be the last chance to unkey.
  const bool behind = job->kind != Job::Kind::Close && (s.running || !s.queue.empty());
  s.queue.push_back(job);
  s.work.notify_one();
  if (behind || !s.finished.wait_for(lock, wait, [&] { return job->done; })) {
    job->waiting = false;
    return Result::Pending;
  }
  return job->ok ? Result::Done : Result::Failed;
}

AsyncRig::Result AsyncRig::Open(RigControl& rig, int model, const std::string& port,
                                int serialSpeed, std::string& error) {
  auto job = std::make_shared<Job>();
  job->kind = Job::Kind::Open;
  job->rig = &rig;
  job->model = model;
  job->port = port;
  job->speed = serialSpeed;
  Millis wait;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->generation;
    shared_->link = Link::Opening;
    shared_->wanted = false;
    shared_->dialHz.reset();
    wait = shared_->timing.wait;
  }
  Result result = Submit(job, wait);
  if (result == Result::Failed) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    error = job->error;
  }
  return result;
}

AsyncRig::Result AsyncRig::SetPtt(bool on) {
  auto job = std::make_shared<Job>();
  job->kind = Job::Kind::Ptt;
  job->on = on;
  Millis wait;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->wanted = on;
    wait = shared_->timing.wait;
  }
  return Submit(job, wait);
}

AsyncRig::Result AsyncRig::Close(Millis wait) {
  auto job = std::make_shared<Job>();
  job->kind = Job::Kind::Close;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->generation;
    shared_->link = Link::Closed;
    shared_->wanted = false;
    shared_->dialHz.reset();
  }
  return Submit(job, wait);
}

AsyncRig::Link AsyncRig::State() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->link;
}

std::vector<AsyncRig::Event> AsyncRig::Poll() {
  Shared& s = *shared_;
  std::shared_ptr<Job> job;
  Millis wait;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool idle = !s.running && s.queue.empty();
    const Clock::time_point now = Clock::now();
    if (idle && s.link == Link::Open && s.watch && now - s.lastDial >= s.timing.frequency) {
      // The reading answers for the link as well; nobody waits for it.
      job = std::make_shared<Job>();
      job->kind = Job::Kind::Frequency;
      s.lastDial = now;
    } else if (idle && s.link == Link::Open && now - s.lastAnswer >= s.timing.check) {
      job = std::make_shared<Job>();
      job->kind = Job::Kind::Check;
    } else if (idle && s.link == Link::Lost && now >= s.nextRetry) {
      job = std::make_shared<Job>();
      job->kind = Job::Kind::Reopen;
      job->on = s.wanted;
    }
    wait = job && job->kind == Job::Kind::Frequency ? Millis(0) : s.timing.wait;
  }
  if (job) Submit(job, wait);
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<Event> out;
  out.swap(s.events);
  return out;
}

void AsyncRig::WatchFrequency(bool on) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (on && !shared_->watch) shared_->lastDial = Clock::now() - shared_->timing.frequency;
  shared_->watch = on;
  if (!on) shared_->dialHz.reset();
}

std::optional<double> AsyncRig::Frequency() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->dialHz;
}

bool AsyncRig::WaitIdle(Millis limit) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->finished.wait_for(lock, limit,
                                    [&] { return !shared_->running && shared_->queue.empty(); });
}
