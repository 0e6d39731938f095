// A window for the receive flow without any display: the waterfall and the two Hell lines as
// pixel surfaces of the window's sizes, the receiver's controls at the window's defaults, and
// the timers, buttons and transmit buffer as nothing at all (the listener's loop drives capture
// and analysis itself; it never transmits).
#pragma once

#include "core/window.h"

class HeadlessWindow : public FlowWindow {
 public:
  HeadlessWindow() = default;

  void SetTimerEnabled(Timer, bool) override {}
  std::string TxCaption() const override { return "Tx ON"; }
  void SetTxCaption(std::string_view) override {}
  void SetTxEnabled(bool) override {}
  void SetCwIdEnabled(bool) override {}
  void SetSetupMenusEnabled(bool) override {}
  void SelectPortChoice(int) override {}
  void FocusTransmitBuffer() override {}
  void ActivateTransmitBuffer() override {}
  bool TakeTransmitCharacter(uint8_t&) override { return false; }
  void EchoSentCharacter(char) override {}
  ReceiveView View() override;
  void WaterfallPainted() override {}
  int WaterfallSensitivity() const override { return waterfallSensitivity; }
  int DisplaySensitivity() const override { return displaySensitivity; }
  int BandwidthChoice() const override { return bandwidthChoice; }

  // The window's images: Image1 (512 x 20), Image3 and Image2 (512 x 24).
  PixelSurface waterfall{512, 20};
  PixelSurface currentLine{512, 24};
  PixelSurface previousLine{512, 24};
  // The controls' starting positions in the window: 3 (1..5), 300 (0..1000), 1 (25 Hz; 0..2).
  int waterfallSensitivity = 3;
  int displaySensitivity = 300;
  int bandwidthChoice = 1;
};
