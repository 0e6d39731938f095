// SPDX-License-Identifier: GPL-3.0-or-later
// The PTT keying: the serial port named by PttPort, its DTR and RTS switched together or one of
// them alone; a CM108 sound card's GPIO pin; a GPIO chip's line; a rig keyed by CAT command
// through Hamlib; or none, as the machine settings choose.
#pragma once

#include <string>

#include "platform/machine_settings.h"

inline constexpr const char* kCannotOpenPortText = "Cannot open COM Port";

// How the transmitter is keyed, and the rig for Hamlib. Takes effect at the next open; nothing is
// opened or closed here. Serial until the machine settings say otherwise.
void SetPttKeying(PttMethod method, int rigModel, const std::string& rigPort, int rigSpeed);
PttMethod PttKeying();
// The CM108 device and pin, the GPIO chip and line; taken like SetPttKeying's.
void SetPttPins(const PttPinChoice& pins);

// Opens the port named by PttPort with both lines off; a message box if it cannot be opened,
// saying why on a second line when the device's reason is known. With any keying but the serial
// port's it opens nothing: the station file's port word then keys nothing, so a rig keyed by CAT
// never has a serial line raised behind its back.
void OpenComPort();
// Closes the open port, if any, without switching its lines first.
void ClosePttPort();
// The keying lines on / off. A switch that did not take shows "Cannot switch PTT on <port>".
void KeyPtt();
void UnkeyPtt();

// Opens the chosen rig with PTT off; "Cannot open rig <model>: <Hamlib's reason>" if it cannot
// be, and the program goes on unkeyed.
void OpenRig();
// PTT off and the rig closed, if one is open.
void CloseRig();
bool RigOpen();

// Opens the CM108 pin or GPIO line when the keying is one of them, released; "Cannot open
// <device>: <reason>" if it cannot be, and the program goes on unkeyed.
void OpenPttPins();
// Released and closed, if open.
void ClosePttPins();
bool PttPinsOpen();

// Tx ON and Tx OFF: whichever is open, the serial port's lines or the rig.
void KeyTransmitter();
void UnkeyTransmitter();

// At the end of the program: the lines off and the port closed, the pins released and closed, the
// rig unkeyed and closed, without a message.
void ReleasePttPort();

// What keys the transmitter now, for the status line while transmitting: "PTT: COM1 RTS keyed",
// "PTT: not keyed (rig not open)", "PTT: none".
std::string PttStateText();
