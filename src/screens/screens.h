// The screens the scan shows: the missing-icons choice and the closing
// screens.  The menus that start the scan are in menus/.
#pragma once

void ShowMissingChoices();
void ShowAllPresentScreen();
void ShowDecompressScreen();
