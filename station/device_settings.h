// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's devices as the program uses them: read at startup before any device opens, and
// changed through the Devices dialog, whose OK saves them and takes them into use at once.
#pragma once

#include "platform/machine_settings.h"

// Startup, before any device opens: reads the machine settings and applies the COM port mapping,
// the sound devices, the keying method and the time-out. Opens nothing itself.
void LoadDeviceSettings();
// Startup, at the PTT step: opens the rig when the keying is Hamlib's. (The serial port is the
// station file's, opened by OpenComPort.)
void OpenKeyingRig();
// True from a load that had to leave out a keying setting until the Devices dialog's OK: no port
// or rig is opened meanwhile. LoadDeviceSettings says so in its one message about the file.
bool KeyingHeld();
// The settings in use.
const MachineSettings& CurrentDeviceSettings();

// The Devices dialog's OK: save, then take into use. If they cannot be saved: "Cannot create file
// <path>", and nothing changes.
bool ApplyDeviceSettings(const MachineSettings& settings);

// The Schedule dialog's last schedule, kept with the machine settings for the next run. False if
// the file could not be written; while keying is held nothing is written (the file's own keying
// lines wait for the Devices dialog) and it is kept for this run only.
bool RememberSchedule(const ScheduleChoice& schedule);

// The Log QSO dialog's file, locator and log program, kept the same way as the schedule.
bool RememberLogChoice(const LogChoice& log);
// The archive's settings from the Archive dialog, kept the same way.
bool RememberArchiveChoice(const ArchiveChoice& archive);
// The Reception window's layout as it was left, through the same settings file.
bool RememberReceptionLayout(const ReceptionLayoutChoice& layout);
