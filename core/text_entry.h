// SPDX-License-Identifier: GPL-3.0-or-later
// The capital filters every way of entering text into the transmit buffer shares.
#pragma once

#include <string>

// Key filters: capitals; the transmit buffer also swallows line feed and carriage return.
void FilterTransmitKey(char& key);
void FilterCapitalKey(char& key);
// Text pasted into the transmit buffer is made capitals like typed text (line breaks stay).
void CapitalisePastedText(std::string& text);
// Text for the call-sign field, pasted or about to be stored: capitals, and no line break, which
// would end the station file's one line.
void CapitaliseCallsignText(std::string& text);
