// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own commands beyond Exit: the About box, the help page, the question before
// closing while transmitting, and the reminder to run Set Up.
#pragma once

#include <string>

inline constexpr const char* kAboutTitle = "Information";
// Four lines, single line breaks between them.
inline constexpr const char* kAboutText =
    "QUINTORA 2...A Slow FSK FeldHell TX/RX Program\n"
    "for Tropo Scatter Experimentation,\n"
    "Quintor 2 for Linux, free software\n"
    "March 2001";
inline constexpr const char* kHelpPageName = "quintor2.htm";
inline constexpr const char* kHelpNotFoundText =
    "The help page quintor2.htm was not found.\n"
    "It belongs in the program's data folder or the folder you start it from.";
inline constexpr const char* kHelpNotOpenedText = "The help page could not be opened:\n";
inline constexpr const char* kCloseWhileTransmittingText =
    "Still transmitting.\nStop transmitting and quit?";
inline constexpr const char* kSetUpReminderText =
    "No call sign is set, so none can be sent.\n"
    "The transmission goes on; run Set Up to enter your call.";

// Shows the About box without blocking: the window and its timers go on working.
void ShowAboutBox();
// The help page to open: quintor2.htm of the working directory, else the installed copy, else the
// one in the source tree the program was built from; "" when there is none.
std::string HelpPagePath();
// The source tree's docs folder the program looks in last ("" for none); tests point it elsewhere.
void SetSourceHelpFolder(std::string folder);
std::string SourceHelpFolder();
// Opens the help page in the program's help window without waiting; says so when there is none
// or it cannot be read.
void OpenHelpPage();

// The window may close: always in receive; while transmitting only if the operator says so (the
// question's default, and Esc, keep the transmission going).
bool MayCloseWindow();
// A call sign of the station's own, not empty nor the "NOCALL" Set Up writes for none.
bool CallsignSet();
// Tells the operator, without stopping anything, that Set Up has not been run.
void RemindToRunSetUp();
