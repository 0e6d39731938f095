// Operating macros and text entry: the CQ and QRZ calls built from the call sign, the reply to the
// other station, and the key filters of the text fields.
#pragma once

#include <string>

enum class MacroSet { Startup, Setup };

// Rebuilds CqMacro and QrzMacro from Callsign with the startup or the setup wording.
void BuildMacros(MacroSet set);
// Inserts CqMacro / QrzMacro at the transmit buffer's caret and focuses it.
void InsertCqMacro();
void InsertQrzMacro();
// " <other station> DE <own call>" into the transmit buffer; nothing if Memo6 is empty.
void InsertReplyMacro();
// Key filters: capitals; the transmit buffer also swallows line feed and carriage return.
void FilterTransmitKey(char& key);
void FilterCapitalKey(char& key);
// Text pasted into the transmit buffer is made capitals like typed text (line breaks stay).
void CapitalisePastedText(std::string& text);
