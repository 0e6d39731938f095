// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: every control of the program, and its event handlers, each a short call into
// the engine. The flows below reach the few controls they need through FlowWindow, which the
// window implements; code of ui/ reaches them through Form1.
#pragma once

#include <memory>

#include "core/window.h"
#include "platform/toolkit.h"

class TForm1 : public TForm, public FlowWindow {
 public:
  TForm1();
  ~TForm1() override;

  // Components, in declaration order.
  std::unique_ptr<TTimer> Timer1;            // analysis, one captured block a tick
  std::unique_ptr<TImage> Image1;            // waterfall, 300 to 1300 Hz
  TMainMenu* MainMenu1 = nullptr;            // the menu bar; it and its items are owned by the form
  TMenuItem* File1 = nullptr;                // "&File"
  TMenuItem* Exit1 = nullptr;                // "E&xit"
  TMenuItem* Help1 = nullptr;                // "&Help"
  TMenuItem* About1 = nullptr;               // "&About"
  TMenuItem* SetUp1 = nullptr;               // "&Set Up"
  TMenuItem* Devices1 = nullptr;             // "&Devices": sound cards, PTT keying, time-out
  TMenuItem* Reception1 = nullptr;           // "&Reception": history, archive, receive state
  TMenuItem* Schedule1 = nullptr;            // "S&chedule": slots sent by the clock
  TMenuItem* LogQso1 = nullptr;              // "&Log QSO": the contact into the log
  std::unique_ptr<TPanel> Panel1;            // the setup panel, hidden until Set Up
  std::unique_ptr<TBitBtn> BitBtn1;          // "OK"
  std::unique_ptr<TBitBtn> BitBtn2;          // "Cancel"
  std::unique_ptr<TLabel> Label1;            // "SETUP OPTIONS"
  std::unique_ptr<TLabel> Label2;            // "Enter Callsign"
  std::unique_ptr<TMemo> Memo3;              // call sign field
  std::unique_ptr<TRadioGroup> RadioGroup1;  // "PTT Function": COM1..COM4, NONE
  std::unique_ptr<TMemo> Memo4;              // transmit buffer
  std::unique_ptr<TButton> Button1;          // "Tx ON" / "Tx OFF"
  std::unique_ptr<TTrackBar> TrackBar1;      // waterfall sensitivity 1..5
  std::unique_ptr<TLabel> Label9;            // "Waterfall Sens."
  std::unique_ptr<TTimer> Timer2;            // playback refill, while transmitting
  std::unique_ptr<TTimer> Timer3;            // capture drain
  std::unique_ptr<TButton> Button7;          // "CQ"
  std::unique_ptr<TButton> Button8;          // "QRZ"
  std::unique_ptr<TMemo> Memo6;              // the other station's call
  std::unique_ptr<TLabel> Label10;           // "Other Station"
  std::unique_ptr<TButton> Button10;         // "Macro1": reply to the other station
  std::unique_ptr<TButton> Button11;         // "CW ID"
  std::unique_ptr<TLabel> Label4;            // "Transmit Buffer"
  std::unique_ptr<TLabel> Label6;            // "1300Hz"
  std::unique_ptr<TImage> Image3;            // current Hell line
  std::unique_ptr<TTrackBar> TrackBar2;      // main display sensitivity 0..1000
  std::unique_ptr<TLabel> Label11;           // "Main Display Sens."
  std::unique_ptr<TImage> Image2;            // previous Hell line
  std::unique_ptr<TLabel> Label3;            // "300Hz"
  std::unique_ptr<TLabel> Label5;            // "500Hz"
  std::unique_ptr<TLabel> Label7;            // "1000Hz"
  std::unique_ptr<TMemo> Memo1;              // Sent Data
  std::unique_ptr<TLabel> Label8;            // "Sent Data"
  std::unique_ptr<TRadioGroup> RadioGroup2;  // "BandWidth": 10 Hz, 25 Hz, 50Hz
  std::unique_ptr<TTimer> Timer4;            // the status line, twice a second

  // Event handlers.
  void FormActivate();  // runs the startup sequence on the first activation only
  void Timer1Timer();
  void Exit1Click();
  void About1Click();
  void Help1Click();
  void SetUp1Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void Memo3KeyPress(char& key);
  void Memo4KeyPress(char& key);
  void Button1Click();
  void TrackBar1Change();
  void Timer2Timer();
  void Timer3Timer();
  void Button8Click();
  void Button7Click();
  void Memo6KeyPress(char& key);
  void Button10Click();
  void Memo6DblClick();
  void Button11Click();
  void TrackBar2Change();
  void RadioGroup2Click();
  void Devices1Click();
  void Timer4Timer();
  bool FormCloseQuery();
  void Reception1Click();
  void Schedule1Click();
  void LogQso1Click();

  bool Started() const { return started_; }
  // The status line from the engine's state and the transmit buffer.
  void UpdateStatusLine();
  // The sliders' tooltips from their positions.
  void UpdateSliderHints();

  // What the flows need of the window (FlowWindow).
  void SetTimerEnabled(Timer timer, bool enabled) override;
  std::string TxCaption() const override;
  void SetTxCaption(std::string_view caption) override;
  void SetTxEnabled(bool enabled) override;
  void SetCwIdEnabled(bool enabled) override;
  void SetSetupMenusEnabled(bool enabled) override;
  void SelectPortChoice(int index) override;
  void FocusTransmitBuffer() override;
  void ActivateTransmitBuffer() override;
  bool TakeTransmitCharacter(uint8_t& c) override;
  void EchoSentCharacter(char c) override;
  ReceiveView View() override;
  void WaterfallPainted() override;
  int WaterfallSensitivity() const override;
  int DisplaySensitivity() const override;
  void RefreshStatusLine() override;
  int BandwidthChoice() const override;

 private:
  bool started_ = false;
  bool setUpReminded_ = false;  // the reminder to run Set Up comes once a run
};

extern TForm1* Form1;
