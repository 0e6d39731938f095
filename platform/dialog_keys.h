// Default and cancel buttons for a panel on the main window: while the buttons are shown, Enter
// clicks the default one and Esc the cancel one, unless the focused control takes the key itself.
#pragma once

class TButton;
class TForm;

// Enter is left to a focused memo (it takes line breaks) and clicks a focused button itself;
// Esc is left to a focused memo.
void InstallDialogKeys(TForm& form, TButton* defaultButton, TButton* cancelButton);
