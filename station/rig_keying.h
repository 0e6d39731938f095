// SPDX-License-Identifier: GPL-3.0-or-later
// The rig keyed by CAT, through its worker (platform/async_rig): the window waits a bounded time
// for the rig, and what the rig says later, a lost link and its return are shown from Timer4.
#pragma once

#include <chrono>

#include "platform/async_rig.h"

// The longest the window waits for the rig at any call but the last close (kept under 100 ms).
inline constexpr std::chrono::milliseconds kRigWait{80};
// The last close, at the end of the program, when the unkey is sent.
inline constexpr std::chrono::milliseconds kRigExitWait{1000};

// Opens the rig chosen (model, port, speed; name for messages) with PTT off. "Cannot open rig
// <name>: <reason>" when it cannot be, then or later.
void OpenRigLink(int model, const std::string& port, int speed, const std::string& name);
// PTT on or off; "Cannot switch PTT on <name>" if the rig refused it, then or later.
void SwitchRigLink(bool on);
// PTT off and closed, waiting for the rig as any call does; nothing if nothing is open.
void CloseRigLink();
// The same at the end of the program, waiting kRigExitWait at most: the unkey is tried, and a rig
// that does not answer cannot hold the exit.
void FinishRigLink();
// Open or being opened; a lost rig is not.
bool RigLinkOpen();
bool RigLinkLost();
// Timer4: late failures shown, an idle rig checked, a lost one reopened now and then. "Lost the
// link to rig <name>" once per loss.
void PollRigLink();

// Tests: the window's wait (a long one makes an answering fake rig synchronous), and the worker.
void SetRigWait(std::chrono::milliseconds wait);
AsyncRig& RigLink();
