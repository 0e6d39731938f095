// SPDX-License-Identifier: GPL-3.0-or-later
// The setup panel: the call sign field and the port choice, over the station file.
#pragma once

// Set Up: the panel shown, filled from the settings in use.
void OpenSetupPanel();
// OK: the panel hidden, the typed call and the chosen port written as the station file and taken
// into use; the transmit buffer gets the focus once they are.
void SaveStationConfig();
// Cancel: the panel hidden, nothing changed.
void CancelSetupPanel();
