// SPDX-License-Identifier: GPL-3.0-or-later
// Macro texts. They keep their exact blanks: other stations' software and operators read them as
// they are sent.
#include "station/macro_text.h"

#include <cstdio>

#include "core/state.h"

void BuildMacros(MacroSet set) {
  const char* c = Callsign;
  if (set == MacroSet::Startup) {
    std::snprintf(QrzMacro, sizeof QrzMacro, "%s %s  %s %s", "  QRZ QRZ QRZ DE ", c, c, "K");
    std::snprintf(CqMacro, sizeof CqMacro, "%s %s %s %s %s %s", "  CQ CQ CQ CQ CQ DE ", c, c, c, c,
                  " PSE K");
  } else {
    std::snprintf(QrzMacro, sizeof QrzMacro, "%s %s %s%s", "  QRZ QRZ QRZ DE ", c, c, " KKK");
    std::snprintf(CqMacro, sizeof CqMacro, "%s %s %s %s %s %s", "  CQ CQ CQ CQ CQ DE ", c, c, c, c,
                  " AR PSE KKKKK");
  }
}
