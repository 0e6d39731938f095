// SPDX-License-Identifier: GPL-3.0-or-later
// The macro buttons: CQ, QRZ and the reply to the other station, into the transmit buffer.
#pragma once

// Inserts CqMacro / QrzMacro at the transmit buffer's caret and focuses it.
void InsertCqMacro();
void InsertQrzMacro();
// " <other station> DE <own call>" into the transmit buffer; nothing if Memo6 is empty.
void InsertReplyMacro();
