// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard of a panel shown on the main window as a dialog: while it is shown it has the
// keyboard to itself; Tab goes round its controls, Enter clicks its default button, Esc its cancel.
#pragma once

class TButton;
class TForm;
class TPanel;

// While the panel is shown and enabled: Tab and Shift+Tab go round the panel's own controls in the
// window's tab order; Enter clicks a focused button, else the default button (in a memo too: the
// panel's memos take no line breaks); Esc clicks the cancel button. No key reaches a control
// outside the panel, nor a menu's Alt letter: such a key only brings the focus back into the
// panel. While it is hidden the filter does nothing.
void InstallDialogKeys(TForm& form, TPanel* panel, TButton* defaultButton, TButton* cancelButton);
