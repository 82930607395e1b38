// Menus and screens.
#pragma once

#include <cstdint>

void DoorSelectionMenu();

// 0: show the door selection menu again; -1: the session is over.
int16_t ScannerMenu();
void ShowDoorInfo();

void ShowMissingChoices();
void ShowAllPresentScreen();
void ShowDecompressScreen();
