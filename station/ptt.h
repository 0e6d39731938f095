// The PTT keying: the serial port named by PttPort, its DTR and RTS switched together; or a rig
// keyed by CAT command through Hamlib; or none, as the machine settings choose.
#pragma once

#include <string>

#include "platform/machine_settings.h"

inline constexpr const char* kCannotOpenPortText = "Cannot open COM Port";

// How the transmitter is keyed, and the rig for Hamlib. Takes effect at the next open; nothing is
// opened or closed here. Serial until the machine settings say otherwise.
void SetPttKeying(PttMethod method, int rigModel, const std::string& rigPort, int rigSpeed);
PttMethod PttKeying();

// Opens the port named by PttPort with both lines off; a message box if it cannot be opened.
// With Hamlib or no keying chosen it opens nothing: the station file's port word then keys
// nothing, so a rig keyed by CAT never has a serial line raised behind its back.
void OpenComPort();
// Closes the open port, if any, without switching its lines first.
void ClosePttPort();
// Both lines on / off. A switch that did not take shows "Cannot switch PTT on <port>".
void KeyPtt();
void UnkeyPtt();

// Opens the chosen rig with PTT off; "Cannot open rig <model>: <Hamlib's reason>" if it cannot
// be, and the program goes on unkeyed.
void OpenRig();
// PTT off and the rig closed, if one is open.
void CloseRig();
bool RigOpen();

// Tx ON and Tx OFF: whichever is open, the serial port's lines or the rig.
void KeyTransmitter();
void UnkeyTransmitter();

// At the end of the program: the lines off and the port closed, the rig unkeyed and closed,
// without a message.
void ReleasePttPort();
