// SPDX-License-Identifier: GPL-3.0-or-later
// Startup sequence and engine reset, run once from the window's first activation; and the release
// of the devices when the window closes.
#pragma once

// The startup sequence: configuration, macros, PTT port, signal tables, reset, capture.
void RunStartupSequence();
// Sets the engine's running values, queues, tables, gains and rectangles; opens no device.
void ResetEngine();
// When the window closes (any path, signals included): stop playback, drop PTT, close devices.
void ShutdownEngine();
