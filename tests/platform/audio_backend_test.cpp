// SPDX-License-Identifier: GPL-3.0-or-later
// The PortAudio backends over a made-up sound system: a card at 48000 gives and takes 8000 Hz
// blocks, one notice each; cards are found by name, gone ones replaced, busy ones named with why.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/analysis.h"
#include "core/ready_queue.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "fake_sound_system.h"
#include "platform/audio.h"
#include "platform/dialogs.h"
#include "platform/portaudio/pa_devices.h"
#include "platform/portaudio/pa_input.h"
#include "platform/portaudio/pa_output.h"
#include "receiver/capture.h"
#include "station/startup.h"
#include "tests/support/audio_test_tools.h"
#include "transmitter/playback.h"

namespace {

// Two of the fake devices carry this same name, one under ALSA and one under JACK, so a test that
// picks this card has to give the sound system as well. The "(hw:1,0)" part matters too: it is the
// piece that may differ between the stored choice and the card found.
constexpr char kCodec[] = "USB Audio CODEC: - (hw:1,0)";

// The receiver's own analysis of each block in turn: the strongest bin of each block's last frame.
std::vector<int> PeakBins(const std::vector<std::vector<int16_t>>& blocks) {
  // AnalyseBlock leaves its result in the global Magnitudes, so the peak has to be read before the
  // next block goes in. The receiver is reset once, ahead of the loop, and the blocks then follow
  // one another as they would on the air.
  PixelSurface waterfall(512, 20), current(160, 24), previous(160, 24);
  ResetReceiver(waterfall, current, previous, true);
  ReceiveView view{waterfall, current, previous, nullptr, nullptr};
  std::vector<int> peaks;
  for (const auto& block : blocks) {
    AnalyseBlock(block.data(), view);
    // The search starts at kFirstBin and moves on a strictly greater value, so equal bins give the
    // lowest one, and a silent block gives kFirstBin rather than a stray index.
    int best = kFirstBin;
    for (int k = kFirstBin; k <= kLastBin; ++k) {
      if (Magnitudes[k] > Magnitudes[best]) best = k;
    }
    peaks.push_back(best);
  }
  return peaks;
}

// Runs the real PortAudio input and output code against a fake sound system held in the fixture.
// SetUp puts the shared state (notices, chosen devices, message box sink) back to a known start, a
// test changes the fake's devices and then opens, and the fake's opened... fields tell which
// device, rate and block size the last open used.
class AudioBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearNotices();
    ResetCaptureWatch();         // a failure told in an earlier test is told again here
    BlockLength = kBlockLength;  // the engine's priming writes blocks of this length
    // The fake goes in before anything is opened, so no test reaches the machine's real sound
    // system.
    UseSoundSystem(&fake);
    UseAudioInput(nullptr);
    UseAudioOutput(nullptr);
    ChooseAudioDevices({}, {});
    SetMessageBoxSink([this](const MessageBoxCall& call) { boxes.push_back(call); });
    // The tests rely on these positions: 0 is the default and takes 8000 directly, 1 is the card
    // that needs conversion, 2 is its JACK twin. A device added for one test goes at the end, as
    // number 3, so that these keep their numbers.
    fake.devices = {FakeSoundSystem::Make("default", "ALSA", {8000, 44100, 48000}),
                    FakeSoundSystem::Make(kCodec, "ALSA", {44100, 48000}),
                    FakeSoundSystem::Make(kCodec, "JACK Audio Connection Kit", {48000})};
    fake.defaultInput = fake.defaultOutput = 0;
  }
  // Both streams are closed while the fake is still installed, since they belong to it, and only
  // then is it taken out. The message box sink captures this fixture, so it must be gone before
  // the fixture is destroyed.
  void TearDown() override {
    CloseAudioInput();
    CloseAudioOutput();
    ClearReadyQueue();
    PortAudioInputDevice().Close();
    PortAudioOutput().Close();
    ChooseAudioDevices({}, {});
    UseSoundSystem(nullptr);
    SetMessageBoxSink(nullptr);
  }

  // Captures the whole signal from the fake card, a tenth of a second of its samples at a time,
  // handing each filled buffer back as the engine does. Returns the blocks in the order filled.
  std::vector<std::vector<int16_t>> Capture(double deviceRate) {
    AudioInput& input = PortAudioInputDevice();
    std::vector<std::vector<int16_t>> buffers(8, std::vector<int16_t>(kBlockLength));
    // The third argument is the buffer's index, and it comes back as the notice. That is what lets
    // a notice be used directly as an index into buffers below.
    for (uint32_t i = 0; i < 8; ++i) input.AddBuffer(buffers[i].data(), kBlockLength, i);
    input.Start();
    std::vector<std::vector<int16_t>> got;
    FakeCapture* card = fake.capture();
    // A card that was not opened or not started gives an empty list, so the caller's check on the
    // number of blocks fails instead of a null pointer being followed.
    if (!card || !card->started) return got;
    const size_t piece = static_cast<size_t>(deviceRate / 10);
    size_t fed = 0, seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // The next piece is fed once the reader has taken everything so far, so the fake card never
      // holds more than one piece: 4800 samples at 48000, 800 at 8000. When the whole signal has
      // been fed and read, the loop ends; the deadline turns a stalled reader into a short list
      // instead of a hang.
      if (card->Read() == fed) {
        if (fed == fake.signal.size()) break;
        const size_t n = std::min(piece, fake.signal.size() - fed);
        card->Feed(n);
        fed += n;
      }
      // Notices() gives the whole list since it was last cleared, not just the new ones, so seen
      // marks how far it has been dealt with.
      std::vector<uint32_t> now = Notices();
      for (; seen < now.size(); ++seen) {
        // The block is copied before its buffer is handed back, because the reader may fill that
        // buffer again as soon as it has it.
        got.push_back(buffers[now[seen]]);
        input.AddBuffer(buffers[now[seen]].data(), kBlockLength, now[seen]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Anything late would still come within a read interval or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // These last blocks are collected without handing their buffers back, as no more sound is
    // coming.
    for (std::vector<uint32_t> now = Notices(); seen < now.size(); ++seen) {
      got.push_back(buffers[now[seen]]);
    }
    return got;
  }

  // Stands in for PortAudio: tests set its devices, defaults, signal and failures, and read back
  // what was opened.
  FakeSoundSystem fake;
  // Message boxes the program would have shown, in order. An empty list means the operator was
  // told nothing.
  std::vector<MessageBoxCall> boxes;
};

// The parameter is the tone's frequency in Hz.
class CaptureResampling : public AudioBackendTest, public ::testing::WithParamInterface<double> {};

TEST_P(CaptureResampling, CardAt48000GivesEngineBlocksOfTheTone) {
  const double hz = GetParam();
  // Bin 1 is 0 Hz, hence the one added: 1000 / 1.953125 = 512 gives bin 513, and 500 / 1.953125 =
  // 256 gives bin 257.
  const int bin = hz == 1000.0 ? 513 : 257;  // (bin - 1) x 1.953125 Hz
  ChooseAudioDevices({kCodec, "ALSA"}, {});
  constexpr size_t kBlocks = 12;  // more than the 8 buffers, so each comes round again
  // A block's worth at 48000 is 12288 samples; a little more covers the filter's delay.
  fake.signal = Tone(hz, 48000, kBlocks * 12288 + 600);
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 1);
  EXPECT_EQ(fake.openedRate, 48000);
  // The read size grows with the rate so that it spans the same time: 512 frames at 8000 become
  // 3072 at 48000, 64 ms either way.
  EXPECT_EQ(fake.openedFrames, 512u * 6);
  EXPECT_EQ(OpenedAudioInput().name, kCodec);
  EXPECT_EQ(OpenedAudioInput().rate, 48000);
  EXPECT_TRUE(boxes.empty());

  std::vector<std::vector<int16_t>> blocks = Capture(48000);
  ASSERT_EQ(blocks.size(), kBlocks) << "one notice per block of 2048 samples";
  // Buffers are filled in the order they were given, so the first eight come back as 0 to 7 and
  // the remaining four blocks reuse 0 to 3.
  const std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};
  EXPECT_EQ(Notices(), expected);
  for (int peak : PeakBins(blocks)) EXPECT_EQ(peak, bin);
  // The blocks join up into one unbroken tone at 8000 per second.
  std::vector<int16_t> stream;
  for (const auto& b : blocks) stream.insert(stream.end(), b.begin(), b.end());
  // The right peak in each block would not show a sample lost or doubled where two blocks meet.
  // One sine fitted over the joined stream does, since a jump in phase raises the residual. The
  // first 100 samples are left out, where the filter is still filling.
  ToneFit fit = FitTone(stream, 100, stream.size(), hz, 8000);
  EXPECT_NEAR(fit.amplitude, 10000.0, 200.0);
  EXPECT_LT(fit.residual, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Tones, CaptureResampling, ::testing::Values(1000.0, 500.0));

TEST_F(AudioBackendTest, CardThatTakes8000IsReadUntouched) {
  fake.signal = Tone(1000, 8000, 3 * kBlockLength);
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 0);
  EXPECT_EQ(fake.openedRate, 8000);
  EXPECT_EQ(fake.openedFrames, 512u);
  std::vector<std::vector<int16_t>> blocks = Capture(8000);
  ASSERT_EQ(blocks.size(), 3u);
  for (size_t b = 0; b < 3; ++b) {
    // Exact equality, not a fit: at the engine's own rate the samples must not pass through the
    // converter at all.
    EXPECT_TRUE(
        std::equal(blocks[b].begin(), blocks[b].end(), fake.signal.begin() + b * kBlockLength));
  }
}

TEST_F(AudioBackendTest, CardAt44100IsConvertedToo) {
  fake.devices[1].rates = {44100};
  fake.devices[1].info.defaultRate = 44100;
  ChooseAudioDevices({kCodec, "ALSA"}, {kCodec, "ALSA"});
  // A block at 44100 is 2048 x 44100 / 8000 = 11289.6 samples, rounded up to 11290. The 600 more
  // cover the filter's delay without reaching a fifth block.
  fake.signal = Tone(1000, 44100, 4 * 11290 + 600);
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedRate, 44100);
  std::vector<std::vector<int16_t>> blocks = Capture(44100);
  ASSERT_EQ(blocks.size(), 4u);
  for (int peak : PeakBins(blocks)) EXPECT_EQ(peak, 513);
}

TEST_F(AudioBackendTest, LowestRateOfTheCardIsPreferred) {
  // The card's default rate stays 48000, which the tests above see opened when 16000 is not
  // offered. Adding 16000 is enough to move the choice there, for input and output alike.
  fake.devices[1].rates = {16000, 44100, 48000};
  ChooseAudioDevices({kCodec, "ALSA"}, {kCodec, "ALSA"});
  fake.signal = Tone(500, 16000, 3 * 4096 + 200);
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedRate, 16000);
  EXPECT_EQ(fake.openedFrames, 1024u);
  std::vector<std::vector<int16_t>> blocks = Capture(16000);
  ASSERT_EQ(blocks.size(), 3u);
  for (int peak : PeakBins(blocks)) EXPECT_EQ(peak, 257);
  ASSERT_TRUE(PortAudioOutput().Open(8000, Record));
  EXPECT_EQ(fake.openedRate, 16000);
}

TEST_F(AudioBackendTest, JackTakesOnlyItsServerRate) {
  fake.devices[2].rates = {96000};
  fake.devices[2].info.defaultRate = 96000;
  ChooseAudioDevices({}, {kCodec, "JACK Audio Connection Kit"});
  ASSERT_TRUE(PortAudioOutput().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 2);
  EXPECT_EQ(fake.openedRate, 96000);
  EXPECT_EQ(OpenedAudioOutput().rate, 96000);
}

// PortAudio's reading of a JACK capture overruns its buffer: a JACK input is never opened. A
// stored choice falls back to the default, saying why; a JACK default opens nothing.
TEST_F(AudioBackendTest, JackIsNeverOpenedForInput) {
  // An empty refusal means the device may be used for input. The two entries differ in their sound
  // system, and that alone decides it here.
  EXPECT_FALSE(InputRefusal(fake.devices[2].info).empty());
  EXPECT_TRUE(InputRefusal(fake.devices[1].info).empty());
  const std::vector<AudioDeviceInfo> list = ListAudioDevices();
  EXPECT_EQ(FindAudioDevice(list, {kCodec, kJackHostApi}, AudioDirection::Input), -1);
  EXPECT_EQ(FindAudioDevice(list, {kCodec, kJackHostApi}, AudioDirection::Output), 2);

  ChooseAudioDevices({kCodec, kJackHostApi}, {});
  OpenAudioInput(kSampleRate);
  ASSERT_NE(InputBlock, nullptr);
  EXPECT_EQ(fake.openedDevice, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string("Audio input device \"") + kCodec +
                               "\" cannot be used: using the system default");
  CloseAudioInput();
  ClearReadyQueue();

  // The mark of -1 is set by hand, so finding it unchanged afterwards proves that no device was
  // opened. With the default now on the JACK device as well, the fallback has nowhere to go.
  fake.openedDevice = -1;
  fake.defaultInput = 2;
  EXPECT_FALSE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, -1);
  EXPECT_EQ(PortAudioInputDevice().OpenFailure(),
            std::string("\"") + kCodec + "\": " + InputRefusal(fake.devices[2].info));
}

class PlaybackResampling : public AudioBackendTest, public ::testing::WithParamInterface<double> {};

TEST_P(PlaybackResampling, EngineBlocksPlayAt48000OneNoticeEach) {
  const double hz = GetParam();
  ChooseAudioDevices({}, {kCodec, "ALSA"});
  AudioOutput& output = PortAudioOutput();
  ASSERT_TRUE(output.Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 1);
  EXPECT_EQ(fake.openedRate, 48000);  // the card's own rate, its default
  EXPECT_EQ(fake.openedFrames, 256u * 6);
  EXPECT_EQ(OpenedAudioOutput().rate, 48000);
  FakePlayback* card = fake.playback();
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->started);  // nothing plays before the first buffer

  // Two buffers circulating, each refilled with the tone's next block when it comes back.
  constexpr size_t kBlocks = 10;
  const std::vector<int16_t> tone = Tone(hz, 8000, kBlocks * kBlockLength);
  std::vector<int16_t> buffers[2] = {std::vector<int16_t>(kBlockLength),
                                     std::vector<int16_t>(kBlockLength)};
  size_t next = 0;
  // Puts the tone's next block into buffer b and queues it under b's own number, so the notice
  // that comes back names the buffer that is free to refill.
  auto queue = [&](uint32_t b) {
    std::copy_n(tone.begin() + next * kBlockLength, kBlockLength, buffers[b].begin());
    output.Write(buffers[b].data(), kBlockLength, b);
    ++next;
  };
  queue(0);
  queue(1);
  EXPECT_TRUE(card->started);
  std::vector<size_t> noticeAt;  // frames played when each notice came
  size_t seen = 0;
  // The loop plays the ten blocks and four callbacks more, to show the silence after them: 10 x
  // 12288 + 4 x 1536 = 129024 frames. A block lasts 12288 / 1536 = 8 callbacks, so one buffer is
  // refilled while the other still plays.
  while (card->played.size() < kBlocks * 12288 + 4 * 1536) {
    card->Pump(1536);
    for (std::vector<uint32_t> now = Notices(); seen < now.size(); ++seen) {
      noticeAt.push_back(card->played.size());
      if (next < kBlocks) queue(now[seen]);
    }
  }
  const std::vector<uint32_t> users = Notices();
  ASSERT_EQ(users.size(), kBlocks);
  for (size_t k = 0; k < kBlocks; ++k) {
    EXPECT_EQ(users[k], k % 2);
    // Block k is done when its last sample has gone to the card: within one callback.
    const double due = (k + 1) * 12288.0;
    // The count was taken after the callback that brought the notice, so it can only be known to a
    // callback's length. For block 0, due at 12288 frames, a notice between 10752 and 13888
    // passes.
    EXPECT_GE(noticeAt[k] + 1536, due) << k;
    EXPECT_LE(noticeAt[k], due + 1536 + 64) << k;
  }
  // On the card: the tone at 48000 per second, unbroken, then silence.
  const std::vector<int16_t>& played = card->played;
  // The fit keeps 600 frames clear of both ends, where the filter rises and dies away. The silence
  // check below likewise starts 600 frames after the last block.
  ToneFit fit = FitTone(played, 600, kBlocks * 12288 - 600, hz, 48000);
  EXPECT_NEAR(fit.amplitude, 10000.0, 200.0);
  EXPECT_LT(fit.residual, 0.01);
  for (size_t i = kBlocks * 12288 + 600; i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Tones, PlaybackResampling, ::testing::Values(1000.0, 500.0));

TEST_F(AudioBackendTest, PlaybackResetHandsBackWhatIsQueuedAndStartsClean) {
  ChooseAudioDevices({}, {kCodec, "ALSA"});
  AudioOutput& output = PortAudioOutput();
  ASSERT_TRUE(output.Open(8000, Record));
  const std::vector<int16_t> tone = Tone(1000, 8000, kBlockLength);
  output.Write(tone.data(), kBlockLength, 0);
  output.Write(tone.data(), kBlockLength, 1);
  FakePlayback* card = fake.playback();
  // Three callbacks are 4608 frames, well short of the 12288 in one block, so neither buffer has
  // finished. Both notices seen after the reset therefore come from the reset, in the order
  // queued.
  card->Pump(1536 * 3);
  output.Reset();
  EXPECT_FALSE(card->started);
  EXPECT_EQ(Notices(), (std::vector<uint32_t>{0, 1}));
  // Started again by the next buffer, with nothing of the old one left in the filter.
  const std::vector<int16_t> silence(kBlockLength, 0);
  output.Write(silence.data(), kBlockLength, 0);
  EXPECT_TRUE(card->started);
  // The tone played before the reset is still in the card's record, so the check for silence
  // starts from here.
  const size_t from = card->played.size();
  card->Pump(1536 * 4);
  for (size_t i = from; i < card->played.size(); ++i) ASSERT_EQ(card->played[i], 0) << i;
}

TEST_F(AudioBackendTest, OutputThatTakes8000IsPlayedUntouched) {
  AudioOutput& output = PortAudioOutput();
  ASSERT_TRUE(output.Open(8000, Record));
  EXPECT_EQ(fake.openedRate, 8000);
  EXPECT_EQ(fake.openedFrames, 256u);
  const std::vector<int16_t> tone = Tone(1000, 8000, kBlockLength);
  output.Write(tone.data(), kBlockLength, 0);
  fake.playback()->Pump(kBlockLength);
  EXPECT_EQ(fake.playback()->played, tone);
  EXPECT_EQ(Notices(), std::vector<uint32_t>{0});
}

TEST_F(AudioBackendTest, ChosenDeviceIsFoundByNameAndSoundSystem) {
  ChooseAudioDevices({kCodec, "ALSA"}, {kCodec, "JACK Audio Connection Kit"});
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 1);
  EXPECT_EQ(OpenedAudioInput().hostApi, "ALSA");
  ASSERT_TRUE(PortAudioOutput().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 2);
  EXPECT_EQ(OpenedAudioOutput().hostApi, "JACK Audio Connection Kit");
  PortAudioInputDevice().Close();
  EXPECT_EQ(OpenedAudioInput().name, "");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AudioBackendTest, CardNumberThatMovedStillMatches) {
  fake.devices[1].info.name = "USB Audio CODEC: - (hw:2,0)";
  ChooseAudioDevices({kCodec, "ALSA"}, {});
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AudioBackendTest, GoneInputFallsBackToTheDefaultWithOneWarning) {
  // No fake device has this name. The choice has also never been opened, which is what allows the
  // default to stand in; a device that was open and then went is treated differently, as a later
  // test shows.
  ChooseAudioDevices({"Yaesu FT-991A Audio", "ALSA"}, {});
  OpenAudioInput(kSampleRate);
  ASSERT_NE(InputBlock, nullptr);
  EXPECT_EQ(fake.openedDevice, 0);
  EXPECT_EQ(OpenedAudioInput().name, "default");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Audio input device \"Yaesu FT-991A Audio\" is not present: using the system default");
  EXPECT_EQ(boxes[0].title, "OSTRAK CW Program");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  // Every Tx OFF reopens capture: the operator has been told once.
  CloseAudioInput();
  OpenAudioInput(kSampleRate);
  EXPECT_EQ(boxes.size(), 1u);
  CloseAudioInput();
  // The same choice saved again changes nothing; a new choice is reported afresh.
  ChooseAudioDevices({"Yaesu FT-991A Audio", "ALSA"}, {});
  OpenAudioInput(kSampleRate);
  EXPECT_EQ(boxes.size(), 1u);
  CloseAudioInput();
  ChooseAudioDevices({"IC-7300 USB", "ALSA"}, {});
  OpenAudioInput(kSampleRate);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text,
            "Audio input device \"IC-7300 USB\" is not present: using the system default");
  CloseAudioInput();
  ClearReadyQueue();
}

TEST_F(AudioBackendTest, GoneOutputFallsBackToTheDefaultWithAWarning) {
  // A twin under another sound system is not the device chosen.
  ChooseAudioDevices({}, {kCodec, "OSS"});
  OpenAudioOutput(kSampleRate);
  ASSERT_TRUE(AudioOutputOpen());
  EXPECT_EQ(fake.openedDevice, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string("Audio output device \"") + kCodec +
                               "\" is not present: using the system default");
  CloseAudioOutput();
}

TEST_F(AudioBackendTest, DeviceWithoutTheDirectionCountsAsGone) {
  // The JACK twin can still be found by name but is not taken in its place. The warning appears
  // although the device is opened directly, without OpenAudioInput, so the fallback itself raises
  // it.
  fake.devices[1].info.canInput = false;
  ChooseAudioDevices({kCodec, "ALSA"}, {});
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 0);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(AudioBackendTest, BusyInputIsNamedWithTheReason) {
  // A device that is present but cannot be had is not replaced by the default, unlike one that is
  // gone: nothing is opened and the reason is passed on.
  fake.devices[1].checkFailure = "Device unavailable";
  ChooseAudioDevices({kCodec, "ALSA"}, {});
  OpenAudioInput(kSampleRate);
  EXPECT_EQ(InputBlock, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            std::string("Cannot Open Audio Input Device\n\"") + kCodec + "\": Device unavailable");
  EXPECT_EQ(boxes[0].title, "OSTRAK CW Program");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_EQ(OpenedAudioInput().name, "");
}

TEST_F(AudioBackendTest, OutputThatFailsToOpenIsNamedWithTheReason) {
  // Here the format check passes and the failure comes from the opening itself; the operator sees
  // the same form of message.
  fake.devices[1].openFailure = "Device unavailable";
  ChooseAudioDevices({}, {kCodec, "ALSA"});
  OpenAudioOutput(kSampleRate);
  EXPECT_FALSE(AudioOutputOpen());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            std::string("Cannot Open Audio Output Device\n\"") + kCodec + "\": Device unavailable");
}

TEST_F(AudioBackendTest, CardThatTakesNoRateOfOursIsNamed) {
  // The card accepts 22050, which is not among the rates tried, and refuses the 96000 it gives as
  // its default, so no rate is left.
  fake.devices[1].rates = {22050};
  fake.devices[1].info.defaultRate = 96000;
  ChooseAudioDevices({kCodec, "ALSA"}, {});
  EXPECT_FALSE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(PortAudioInputDevice().OpenFailure(),
            std::string("\"") + kCodec + "\": Invalid sample rate");
}

TEST_F(AudioBackendTest, NoDeviceAtAllKeepsThePlainMessage) {
  fake.devices.clear();
  fake.defaultInput = fake.defaultOutput = -1;
  OpenAudioInput(kSampleRate);
  OpenAudioOutput(kSampleRate);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Cannot Open Audio Input Device");
  EXPECT_EQ(boxes[1].text, "Cannot Open Audio Output Device");
  EXPECT_TRUE(ListAudioDevices().empty());
}

TEST_F(AudioBackendTest, NoDeviceBecauseTheServerCannotBeReachedSaysWhy) {
  fake.devices.clear();
  fake.defaultInput = fake.defaultOutput = -1;
  // With a reason for there being no devices, the message names "System default" and adds the
  // reason. The test above, with none, gets the bare first line.
  fake.absence = "the sound server cannot be reached: Connection refused";
  OpenAudioInput(kSampleRate);
  OpenAudioOutput(kSampleRate);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "Cannot Open Audio Input Device\n\"System default\": the sound server cannot be "
            "reached: Connection refused");
  EXPECT_EQ(boxes[1].text,
            "Cannot Open Audio Output Device\n\"System default\": the sound server cannot be "
            "reached: Connection refused");
}

// Only a device chosen by name is pinned: the default's stream may follow the server's default.
TEST_F(AudioBackendTest, OnlyAChosenDeviceIsOpenedPinned) {
  struct Case {
    AudioDeviceChoice choice;
    bool pinned;
  };
  // The three cases are no choice, a choice that is present, and a choice that is gone. The last
  // opens the default in its place, so it must not be pinned either. The flag holds the latest
  // open, so it is read after each one.
  for (const Case& c : {Case{{}, false}, Case{{kCodec, "ALSA"}, true},
                        Case{{"Yaesu FT-991A Audio", "ALSA"}, false}}) {
    ChooseAudioDevices(c.choice, c.choice);
    ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record)) << c.choice.name;
    EXPECT_EQ(fake.openedPinned, c.pinned) << "input " << c.choice.name;
    ASSERT_TRUE(PortAudioOutput().Open(8000, Record)) << c.choice.name;
    EXPECT_EQ(fake.openedPinned, c.pinned) << "output " << c.choice.name;
    PortAudioInputDevice().Close();
    PortAudioOutput().Close();
  }
}

// A chosen device that was open and then went (a sink's module unloaded, a card unplugged) is
// waited for by name, never replaced by the default, and found again when it is back.
TEST_F(AudioBackendTest, ADeviceThatWentIsWaitedForByName) {
  fake.devices.push_back(FakeSoundSystem::Make("quintor_null.monitor", "PulseAudio", {8000}));
  ChooseAudioDevices({"quintor_null.monitor", "PulseAudio"}, {});
  OpenAudioInput(kSampleRate);
  ASSERT_NE(InputBlock, nullptr);
  EXPECT_EQ(fake.openedDevice, 3);
  CloseAudioInput();

  // A copy is kept so that the very same device can come back later in the test.
  const FakeSoundSystem::Device gone = fake.devices.back();
  fake.devices.pop_back();
  // Cleared so that the check below can tell "nothing opened" from the earlier successful open of
  // device 3.
  fake.openedDevice = -1;
  OpenAudioInput(kSampleRate);
  EXPECT_EQ(InputBlock, nullptr);
  EXPECT_EQ(fake.openedDevice, -1) << "the default was opened in its place";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Cannot Open Audio Input Device\n\"quintor_null.monitor\": the device is not present");

  fake.devices.push_back(gone);
  PortAudioInputDevice().Close();
  ASSERT_TRUE(PortAudioInputDevice().Open(8000, Record));
  EXPECT_EQ(fake.openedDevice, 3);
  EXPECT_EQ(OpenedAudioInput().name, "quintor_null.monitor");
}

TEST_F(AudioBackendTest, ListShowsEveryNamedDevice) {
  fake.devices.push_back({});  // a place PortAudio could not describe
  std::vector<AudioDeviceInfo> list = ListAudioDevices();
  // The nameless entry is left out, so the count stays at three.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].name, kCodec);
  EXPECT_EQ(list[2].hostApi, "JACK Audio Connection Kit");
  EXPECT_EQ(list[1].defaultRate, 48000);
}

TEST(FindAudioDevice, NameSoundSystemDirectionAndMovedCards) {
  std::vector<AudioDeviceInfo> devices = {
      {"default", "ALSA", true, true, 44100},
      {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "ALSA", true, true, 48000},
      {"USB Audio CODEC: - (hw:2,0)", "ALSA", false, true, 48000},
      {"USB Audio CODEC: - (hw:3,0)", "ALSA", true, false, 48000},
      {"system", "JACK Audio Connection Kit", true, true, 48000},
  };
  // An empty name matches nothing, which leaves the default to the caller. An empty sound system,
  // two lines on, matches whichever one has the name.
  EXPECT_EQ(FindAudioDevice(devices, {"", ""}, AudioDirection::Input), -1);
  EXPECT_EQ(FindAudioDevice(devices, {"default", "ALSA"}, AudioDirection::Input), 0);
  EXPECT_EQ(FindAudioDevice(devices, {"system", ""}, AudioDirection::Output), 4);
  EXPECT_EQ(FindAudioDevice(devices, {"system", "ALSA"}, AudioDirection::Output), -1);
  // The codec's playback and capture halves, whatever card numbers they have today.
  EXPECT_EQ(
      FindAudioDevice(devices, {"USB Audio CODEC: - (hw:1,0)", "ALSA"}, AudioDirection::Output), 2);
  EXPECT_EQ(
      FindAudioDevice(devices, {"USB Audio CODEC: - (hw:1,0)", "ALSA"}, AudioDirection::Input), 3);
  EXPECT_EQ(
      FindAudioDevice(devices, {"USB Audio CODEC: - (hw:3,0)", "ALSA"}, AudioDirection::Input), 3);
  // The card number may differ but may not be missing: a name without its "(hw:...)" part is not
  // taken for the codec.
  EXPECT_EQ(FindAudioDevice(devices, {"USB Audio CODEC", "ALSA"}, AudioDirection::Input), -1);
}

}  // namespace
