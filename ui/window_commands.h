// The window's own menu commands beyond Exit: the About box and the help page.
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

// Shows the About box without blocking: the window and its timers go on working.
void ShowAboutBox();
// The help page to open: quintor2.htm of the working directory, else the installed copy; "" when
// there is neither.
std::string HelpPagePath();
// Opens the help page in the desktop's viewer without waiting; nothing happens when there is none.
void OpenHelpPage();
