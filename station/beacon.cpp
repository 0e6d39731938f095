// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/beacon.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "core/cwid.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "platform/audio.h"
#include "platform/audio_devices.h"
#include "platform/dialogs.h"
#include "station/device_settings.h"
#include "station/ptt.h"
#include "station/reception/headless_window.h"
#include "station/rig_keying.h"
#include "station/slot_progress.h"
#include "station/startup.h"
#include "station/station_file.h"
#include "station/switching.h"
#include "transmitter/playback.h"

namespace {

using std::chrono::milliseconds;

// The window's Timer2 runs every 10 ms; the schedule is stepped as the window's is.
constexpr milliseconds kPlaybackStep{10};
constexpr milliseconds kTickStep{100};

// The window's transmit buffer as text; the rest as the listener's window.
class BeaconWindow : public HeadlessWindow {
 public:
  void SetTimerEnabled(Timer timer, bool enabled) override {
    if (timer == Timer::Playback) playback = enabled;
  }
  std::string TxCaption() const override { return caption; }
  void SetTxCaption(std::string_view c) override { caption = c; }
  bool TakeTransmitCharacter(uint8_t& c) override {
    if (buffer.empty()) return false;
    c = static_cast<uint8_t>(buffer.front());
    buffer.pop_front();
    return true;
  }

  bool playback = false;
  std::string caption = "Tx ON";
  std::deque<char> buffer;
};

// Capture has no place in a beacon, yet Tx OFF reopens it as the window's receive needs: this
// device opens and records nothing, so no sound card is held between slots.
class NoInput : public AudioInput {
 public:
  bool Open(uint32_t, AudioDoneFn) override { return true; }
  void AddBuffer(int16_t*, uint32_t, uint32_t) override {}
  void Start() override {}
  void Stop() override {}
  void Reset() override {}
  void Close() override {}
};

// "15:41:56Z"
std::string HhmmssZ(UtcTime t) {
  return UtcStamp(t).substr(11);
}

// What keys the transmitter, said before the first slot: "PTT by COM1 RTS", "PTT: none".
std::string KeyingText() {
  std::string text = PttStateText();
  const std::string keyed = " keyed";
  if (text.size() > keyed.size() &&
      text.compare(text.size() - keyed.size(), keyed.size(), keyed) == 0 &&
      text.rfind("PTT: ", 0) == 0) {
    text = "PTT by " + text.substr(5, text.size() - 5 - keyed.size());
  }
  return text;
}

}  // namespace

struct BeaconSender::Engine {
  BeaconOptions options;
  ScheduleClocks clocks;
  std::FILE* out;
  const volatile std::sig_atomic_t* stop;
  BeaconWindow window;
  NoInput noInput;
  std::vector<MessageBoxCall> messages;
  std::optional<Schedule> schedule;
  SlotProgress progress;
  bool ours = false;    // a slot is on the air
  bool ticked = false;  // the schedule has been stepped, last at lastTick (elapsed clock)
  std::chrono::nanoseconds lastTick{0};
  bool opened = false;  // the engine holds devices to release

  void Say(const std::string& line) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  }

  // What the engine said since the last call, as one text ("" when nothing).
  std::string TakeMessages() {
    std::string text;
    for (const MessageBoxCall& m : messages) {
      std::string body = m.text;
      for (char& c : body) {
        if (c == '\n') c = ' ';
      }
      text += (text.empty() ? "" : "; ") + body;
    }
    messages.clear();
    return text;
  }

  void PressTx() { SwitchTransmitReceive(); }

  // Until the slot waited for starts; a step's length when none is waited for.
  std::chrono::nanoseconds UntilSlot() const {
    if (!schedule || schedule->CurrentState() != Schedule::State::Waiting) return kTickStep;
    const std::optional<Slot> next = schedule->CurrentSlot();
    return next ? std::chrono::nanoseconds(next->start - clocks.utc())
                : std::chrono::nanoseconds(kTickStep);
  }

  void PlaybackStep() {
    if (!window.playback) return;
    // As Timer2: the refill, then the watches, either of which may switch to receive.
    PollOutput();
    CheckOutputStream();
    CheckTransmitTimeout();
  }

  std::string BeginSlot(const ScheduleEvent& e) {
    const ScheduleSettings& s = schedule->Settings();
    const std::string text = SlotText(s);
    window.buffer.assign(text.begin(), text.end());
    PressTx();
    if (!Transmitting.load()) {
      window.buffer.clear();
      const std::string why = TakeMessages();
      return "slot " + std::to_string(e.number) +
             " not sent: " + (why.empty() ? std::string("Tx ON failed") : why);
    }
    ours = true;
    progress.Begin(s.id);
    return "";
  }

  // The end of a slot on the air: the transmitter released at the very moment Tx OFF would.
  void EndOurs() {
    if (!ours) return;
    ours = false;
    progress.Cancel();
    if (Transmitting.load()) PressTx();
    window.buffer.clear();
  }

  std::string SlotLine(const ScheduleEvent& e) {
    const ScheduleSettings& s = schedule->Settings();
    std::string line = ScheduleEventText(e) + ": \"" + s.text + "\"";
    if (s.repeats > 1) line += " x" + std::to_string(s.repeats);
    if (s.id != CwIdPlace::None) line += " + " + CwIdText(s.call.c_str());
    line += ", " + AirTimeText(schedule->AirTime()) + " on the air";
    const std::vector<Slot> next = schedule->Upcoming(clocks.utc(), 1);
    const bool more = schedule->CurrentState() != Schedule::State::Finished &&
                      !(s.slotCount > 0 && schedule->SlotsStarted() >= s.slotCount);
    line += more && !next.empty() ? "; next " + HhmmssZ(next.front().start) : "; no slot follows";
    return line;
  }

  // One step of the schedule; "" or why the beacon stops.
  std::string Tick() {
    if (ours) {
      if (!Transmitting.load()) {
        // Switched to receive by the engine: the time-out, or a lost sound stream.
        ours = false;
        progress.Cancel();
        window.buffer.clear();
        const std::string why = TakeMessages();
        if (why.find(kOutputStoppedText) != std::string::npos) return why;
        Say(why.empty() ? "the slot ended" : why);
        schedule->OperatorTxOff();
      } else if (progress.Follow(!window.buffer.empty())) {
        ours = false;
        PressTx();
        schedule->SlotSent();
      }
    }
    for (const ScheduleEvent& e : schedule->Tick()) {
      switch (e.kind) {
        case ScheduleEvent::Kind::SlotStart:
          if (std::string why = BeginSlot(e); !why.empty()) return why;
          break;
        case ScheduleEvent::Kind::SlotEnd:
          EndOurs();
          Say(SlotLine(e));
          break;
        case ScheduleEvent::Kind::Finished:
          break;  // the last slot's line has said it
        default:
          Say(ScheduleEventText(e));
      }
    }
    return "";
  }
};

BeaconSender::BeaconSender(BeaconOptions options, ScheduleClocks clocks, std::FILE* out,
                           const volatile std::sig_atomic_t* stopRequested)
    : engine_(std::make_unique<Engine>()) {
  engine_->options = std::move(options);
  const ScheduleClocks system = SystemScheduleClocks();
  if (!clocks.utc) clocks.utc = system.utc;
  if (!clocks.elapsed) clocks.elapsed = system.elapsed;
  engine_->clocks = std::move(clocks);
  engine_->out = out;
  engine_->stop = stopRequested;
}

BeaconSender::~BeaconSender() {
  Engine& e = *engine_;
  if (e.opened) {
    e.EndOurs();
    ShutdownEngine();
  }
  UseAudioInput(nullptr);
  SetMessageBoxSink(nullptr);
  if (HasCurrentWindow() && &CurrentWindow() == &e.window) SetCurrentWindow(nullptr);
}

std::string BeaconSender::Open() {
  Engine& e = *engine_;
  SetCurrentWindow(&e.window);
  SetMessageBoxSink([&e](const MessageBoxCall& call) { e.messages.push_back(call); });
  UseAudioInput(&e.noInput);
  e.opened = true;

  // As the window starts: the machine's devices first, then the station file's call and port.
  LoadDeviceSettings();
  if (std::string why = e.TakeMessages(); !why.empty()) return why;
  if (KeyingHeld()) return "the keying settings could not be read: check them in Devices";
  if (!e.options.device.empty()) {
    const AudioDeviceChoice choice{e.options.device, ""};
    if (FindAudioDevice(ListAudioDevices(), choice, AudioDirection::Output) < 0) {
      return "no output device \"" + e.options.device + "\" (quintor2 devices lists them)";
    }
    ChooseAudioDevices({}, choice);
  }
  struct stat st;
  if (stat(kConfigFileName, &st) == 0) {
    if (!LoadStationConfig()) return e.TakeMessages();
  } else {
    Callsign[0] = '\0';
    std::strcpy(PttPort, "NONE");
  }
  ScheduleSettings& s = e.options.settings;
  if (s.call.empty()) s.call.assign(Callsign, strnlen(Callsign, kCallsignSize));
  if (s.id != CwIdPlace::None && (s.call.empty() || s.call == "NOCALL")) {
    return std::string("the identification needs a call sign: --call CALL, a station file ") +
           kConfigFileName + " in this folder, or --no-id";
  }
  std::strncpy(Callsign, s.call.c_str(), kCallsignSize - 1);
  Callsign[kCallsignSize - 1] = '\0';
  if (std::strcmp(PttPort, "NONE") != 0) OpenComPort();
  OpenKeyingRig();
  if (std::string why = e.TakeMessages(); !why.empty()) return why;
  BuildSignalTables();
  BuildCwId(kCwIdHz);
  ResetEngine();

  // The output tried now, keying nothing, so a missing device is said at the start and not at
  // the first slot, perhaps hours later.
  OpenAudioOutput(SampleRate);
  const bool played = AudioOutputOpen();
  CloseAudioOutput();
  if (!played) return e.TakeMessages();

  std::string refusal;
  e.schedule = Schedule::Make(s, e.clocks, refusal);
  if (!e.schedule) return refusal;
  const std::vector<Slot> next = e.schedule->Upcoming(e.clocks.utc(), 1);
  e.Say("beacon: " + KeyingText() + "; a slot takes " + AirTimeText(e.schedule->AirTime()) +
        " on the air" +
        (next.empty() ? std::string() : "; first slot " + HhmmssZ(next.front().start)));
  return "";
}

std::string BeaconSender::Run() {
  for (;;) {
    if (std::optional<std::string> end = Step()) return *end;
    std::this_thread::sleep_for(Pause());
  }
}

std::optional<std::string> BeaconSender::Step() {
  Engine& e = *engine_;
  if (!e.schedule) return "the beacon is not open";
  if (e.stop && *e.stop) {
    e.schedule->Stop();
    std::string why = e.Tick();
    e.EndOurs();
    return why;
  }
  e.PlaybackStep();
  // The schedule's step every 100 ms, and at once when a slot falls due: Run's sleep ends on its
  // very time, so Tx ON does not wait for the next step.
  const std::chrono::nanoseconds now = e.clocks.elapsed();
  if (!e.ticked || now - e.lastTick >= kTickStep ||
      e.UntilSlot() <= std::chrono::nanoseconds::zero()) {
    e.ticked = true;
    e.lastTick = now;
    if (std::string why = e.Tick(); !why.empty()) {
      e.EndOurs();
      return why;
    }
    if (e.schedule->CurrentState() == Schedule::State::Finished) return "";
  }
  return std::nullopt;
}

std::chrono::nanoseconds BeaconSender::Pause() const {
  return std::clamp<std::chrono::nanoseconds>(engine_->UntilSlot(), std::chrono::milliseconds(1),
                                              kPlaybackStep);
}
