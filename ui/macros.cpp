// SPDX-License-Identifier: GPL-3.0-or-later
// The macro buttons. The texts are the station's; the buttons put them where the operator types,
// through the capital filter like everything else that enters the buffer: a call read from a
// hand-edited station file may be in small letters, which the font cannot send.
#include "ui/macros.h"

#include <string>

#include "core/state.h"
#include "core/text_entry.h"
#include "ui/form1.h"

namespace {
void InsertIntoBuffer(std::string text) {
  CapitalisePastedText(text);
  Form1->Memo4->InsertAtCaret(text);
}
}  // namespace

void InsertCqMacro() {
  InsertIntoBuffer(CqMacro);
  Form1->Memo4->SetFocus();
}

void InsertQrzMacro() {
  InsertIntoBuffer(QrzMacro);
  Form1->Memo4->SetFocus();
}

void InsertReplyMacro() {
  TMemo& other = *Form1->Memo6;
  if (other.GetTextLen() == 0) return;
  InsertIntoBuffer(" ");
  other.SelectAll();
  other.CopyToClipboard();  // operators expect the other call on the clipboard afterwards
  // Insert the field's own text rather than pasting: another program may hold the clipboard.
  InsertIntoBuffer(other.Text());
  InsertIntoBuffer(" DE ");
  InsertIntoBuffer(Callsign);
  Form1->Memo4->SetFocus();
}
