// The macro buttons. The texts are the station's; the buttons put them where the operator types.
#include "ui/macros.h"

#include "core/state.h"
#include "ui/form1.h"

void InsertCqMacro() {
  Form1->Memo4->InsertAtCaret(CqMacro);
  Form1->Memo4->SetFocus();
}

void InsertQrzMacro() {
  Form1->Memo4->InsertAtCaret(QrzMacro);
  Form1->Memo4->SetFocus();
}

void InsertReplyMacro() {
  TMemo& other = *Form1->Memo6;
  if (other.GetTextLen() == 0) return;
  TMemo& buffer = *Form1->Memo4;
  buffer.InsertAtCaret(" ");
  other.SelectAll();
  other.CopyToClipboard();  // operators expect the other call on the clipboard afterwards
  // Insert the field's own text rather than pasting: another program may hold the clipboard.
  buffer.InsertAtCaret(other.Text());
  buffer.InsertAtCaret(" DE ");
  buffer.InsertAtCaret(Callsign);
  buffer.SetFocus();
}
