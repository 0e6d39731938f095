// The PTT port: opened by the name in PttPort with DTR and RTS off, both lines switched together
// to key and unkey the transmitter, closed when another port is chosen or the program ends.
#pragma once

inline constexpr const char* kCannotOpenPortText = "Cannot open COM Port";

// Opens the port named by PttPort with both lines off; a message box if it cannot be opened.
void OpenComPort();
// Closes the open port, if any, without switching its lines first.
void ClosePttPort();
// Both lines on / off. A switch that did not take shows "Cannot switch PTT on <port>".
void KeyPtt();
void UnkeyPtt();
// At the end of the program: both lines off, without a message, and the port closed.
void ReleasePttPort();
