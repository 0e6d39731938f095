// SPDX-License-Identifier: GPL-3.0-or-later
// The setup panel's buttons. The file and what follows from it belong to the station; the panel
// only gathers what the operator typed and chose.
#include "ui/setup_panel.h"

#include <string>

#include "core/state.h"
#include "station/station_file.h"
#include "ui/form1.h"

void OpenSetupPanel() {
  Form1->Panel1->SetEnabled(true);
  Form1->Panel1->SetVisible(true);
  Form1->Memo3->Clear();
  Form1->Memo3->InsertAtCaret(Callsign);
  Form1->Memo3->SetFocus();
  int index = PortChoiceIndex(PttPort);
  if (index >= 0) Form1->RadioGroup1->SetItemIndex(index);
}

void SaveStationConfig() {
  Form1->Panel1->SetEnabled(false);
  Form1->Panel1->SetVisible(false);
  TMemo& entry = *Form1->Memo3;
  // The file is one line: a line break that got into the field never reaches it.
  std::string call = entry.Text();
  std::erase(call, '\n');
  if (call.empty()) call = "NOCALL ";
  int index = Form1->RadioGroup1->ItemIndex();
  const char* port = (index >= 0 && index <= kNoPortChoice) ? kPortChoices[index] : "NONE";
  entry.SetText(call + " " + port);
  if (StoreStationConfig(entry.Text())) Form1->Memo4->SetFocus();
}

void CancelSetupPanel() {
  Form1->Memo4->SetFocus();
  Form1->Panel1->SetEnabled(false);
  Form1->Panel1->SetVisible(false);
}
