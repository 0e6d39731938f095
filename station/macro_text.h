// SPDX-License-Identifier: GPL-3.0-or-later
// Operating macro texts: the CQ and QRZ calls built from the call sign.
#pragma once

#include <string>

enum class MacroSet { Startup, Setup };

// Rebuilds CqMacro and QrzMacro from Callsign with the startup or the setup wording.
void BuildMacros(MacroSet set);
