// SPDX-License-Identifier: GPL-3.0-or-later
// What the receive and transmit flows and the station need of a window: the few controls they
// read or change, behind one narrow interface, so the same flows run with the window or without.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/analysis.h"

class FlowWindow {
 public:
  virtual ~FlowWindow() = default;

  // The three timers that drive the program (Timer1 analysis, Timer2 playback, Timer3 capture).
  enum class Timer { Analysis, Playback, Capture };
  virtual void SetTimerEnabled(Timer timer, bool enabled) = 0;

  // Button1: "Tx ON" in receive, "Tx OFF" in transmit.
  virtual std::string TxCaption() const = 0;
  virtual void SetTxCaption(std::string_view caption) = 0;
  virtual void SetTxEnabled(bool enabled) = 0;
  virtual void SetCwIdEnabled(bool enabled) = 0;          // Button11
  virtual void SetSetupMenusEnabled(bool enabled) = 0;    // Set Up and Devices
  virtual void SelectPortChoice(int index) = 0;           // RadioGroup1: 0..3 COM1..COM4, 4 NONE

  // The transmit buffer (Memo4): keyboard focus now, or as the active control of the window.
  virtual void FocusTransmitBuffer() = 0;
  virtual void ActivateTransmitBuffer() = 0;
  // Cuts the first character out of the transmit buffer; false when it is empty.
  virtual bool TakeTransmitCharacter(uint8_t& c) = 0;
  // Appends a sent character to Sent Data (Memo1).
  virtual void EchoSentCharacter(char c) = 0;

  // The receive images (Image1, Image3, Image2) as the analysis paints them, and the repaint of
  // the waterfall after a block.
  virtual ReceiveView View() = 0;
  virtual void WaterfallPainted() = 0;
  // Receiver controls: waterfall sensitivity 1..5 (TrackBar1), display sensitivity 0..1000
  // (TrackBar2), display bandwidth 0..2 (RadioGroup2, -1 when none is chosen).
  virtual int WaterfallSensitivity() const = 0;
  virtual int DisplaySensitivity() const = 0;
  virtual int BandwidthChoice() const = 0;

  // The status line brought up to date now: a message box about to wait for the operator must not
  // leave it saying what was true before (a window without one has nothing to do).
  virtual void RefreshStatusLine() {}
};

// The window the flows work on; set by whoever creates it (the main window, a headless listener,
// a test), nullptr before.
FlowWindow& CurrentWindow();
bool HasCurrentWindow();
void SetCurrentWindow(FlowWindow* window);
