// Macro texts and key filters. The texts keep their exact blanks: other stations' software and
// operators read them as they are sent.
#include "ui/macros.h"

#include <cstdio>

#include "engine/state.h"
#include "ui/form1.h"

namespace {
char Capital(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

void BuildMacros(MacroSet set) {
  const char* c = Callsign;
  if (set == MacroSet::Startup) {
    std::snprintf(QrzMacro, sizeof QrzMacro, "%s %s  %s %s", "  QRZ QRZ QRZ DE ", c, c, "K");
    std::snprintf(CqMacro, sizeof CqMacro, "%s %s %s %s %s %s", "  CQ CQ CQ CQ CQ DE ", c, c, c, c,
                  " PSE K");
  } else {
    std::snprintf(QrzMacro, sizeof QrzMacro, "%s %s %s%s", "  QRZ QRZ QRZ DE ", c, c, " KKK");
    std::snprintf(CqMacro, sizeof CqMacro, "%s %s %s %s %s %s", "  CQ CQ CQ CQ CQ DE ", c, c, c, c,
                  " AR PSE KKKKK");
  }
}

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

void FilterCapitalKey(char& key) {
  key = Capital(key);
}

void FilterTransmitKey(char& key) {
  key = Capital(key);
  if (key == 10 || key == 13) key = 0;
}

void CapitalisePastedText(std::string& text) {
  for (char& c : text) c = Capital(c);
}
