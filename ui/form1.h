// The main window: every control of the program, and its event handlers, each a short call into
// the engine. Code outside the handlers reaches the controls through Form1.
#pragma once

#include <memory>

#include "platform/toolkit.h"

class TForm1 : public TForm {
 public:
  TForm1();
  ~TForm1() override;

  // Components, in declaration order.
  std::unique_ptr<TTimer> Timer1;
  std::unique_ptr<TImage> Image1;
  TMainMenu* MainMenu1 = nullptr;  // the menu bar and its items are owned by the form
  TMenuItem* File1 = nullptr;
  TMenuItem* Exit1 = nullptr;
  TMenuItem* Help1 = nullptr;
  TMenuItem* About1 = nullptr;
  TMenuItem* SetUp1 = nullptr;
  TMenuItem* Devices1 = nullptr;  // sound cards, PTT keying and time-out of this machine
  std::unique_ptr<TPanel> Panel1;
  std::unique_ptr<TBitBtn> BitBtn1;
  std::unique_ptr<TBitBtn> BitBtn2;
  std::unique_ptr<TLabel> Label1;
  std::unique_ptr<TLabel> Label2;
  std::unique_ptr<TMemo> Memo3;
  std::unique_ptr<TRadioGroup> RadioGroup1;
  std::unique_ptr<TMemo> Memo4;
  std::unique_ptr<TButton> Button1;
  std::unique_ptr<TTrackBar> TrackBar1;
  std::unique_ptr<TLabel> Label9;
  std::unique_ptr<TTimer> Timer2;
  std::unique_ptr<TTimer> Timer3;
  std::unique_ptr<TButton> Button7;
  std::unique_ptr<TButton> Button8;
  std::unique_ptr<TMemo> Memo6;
  std::unique_ptr<TLabel> Label10;
  std::unique_ptr<TButton> Button10;
  std::unique_ptr<TButton> Button11;
  std::unique_ptr<TLabel> Label4;
  std::unique_ptr<TLabel> Label6;
  std::unique_ptr<TImage> Image3;
  std::unique_ptr<TTrackBar> TrackBar2;
  std::unique_ptr<TLabel> Label11;
  std::unique_ptr<TImage> Image2;
  std::unique_ptr<TLabel> Label3;
  std::unique_ptr<TLabel> Label5;
  std::unique_ptr<TLabel> Label7;
  std::unique_ptr<TMemo> Memo1;
  std::unique_ptr<TLabel> Label8;
  std::unique_ptr<TRadioGroup> RadioGroup2;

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

  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

extern TForm1* Form1;
