// SPDX-License-Identifier: GPL-3.0-or-later
// The Devices dialog, modal to the window: filled from the machine settings in use; OK saves and
// applies them, Cancel changes nothing.
#pragma once

#include <functional>

class DevicesDialog;

// Devices1's click.
void OpenDevicesDialog();

// Test seam: while set, OpenDevicesDialog hands the filled dialog to driver instead of running
// it, and takes its result as OK (true) or Cancel (false).
void SetDevicesDialogDriver(std::function<bool(DevicesDialog&)> driver);
