// SPDX-License-Identifier: GPL-3.0-or-later
// The tooltips of the window's buttons and sliders: what each button does, and what a slider is
// set to, in the operator's words.
#pragma once

#include <string>

inline constexpr const char* kTxHint = "Switch between receive and transmit";
inline constexpr const char* kCqHint = "Put a CQ call into the transmit buffer";
inline constexpr const char* kQrzHint = "Put a QRZ call into the transmit buffer";
inline constexpr const char* kReplyHint = "Answer the call in Other Station";
inline constexpr const char* kCwIdHint = "Send your call sign in Morse";
inline constexpr const char* kSetupOkHint = "Save the call sign and PTT port";
inline constexpr const char* kSetupCancelHint = "Close Set Up without saving";
inline constexpr const char* kOtherStationHint = "The other station's call; double-click clears it";

// "Waterfall sensitivity: 3 (1 to 5)" and "Main display sensitivity: 300 (0 to 1000)".
std::string WaterfallSensitivityHint(int value);
std::string DisplaySensitivityHint(int value);
