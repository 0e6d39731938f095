// SPDX-License-Identifier: GPL-3.0-or-later
// A window for the receive flow without a display: the window's images as pixel surfaces, its
// receiver controls at their defaults, and timers, buttons and transmit buffer as nothing at all.
#pragma once

#include "core/window.h"

// The listener's loop drives capture and analysis itself and never transmits.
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
