// The menus: the door selection menu and the icon scanner menu with its
// door information panel.  They start the scan, so they sit above it; the
// screens the scan itself shows are in the folder above this one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

void DoorSelectionMenu();

// The door menu's own keys: "+" shows the next page, "Q" quits to the BBS.
// A door with either as its hot key can never be chosen there.
inline constexpr char NextPageKey[] = "+";
inline constexpr char QuitKey[] = "Q";

// One page of the door selection menu: its record numbers (1-14, 15-28,
// ...), the console row and button y of its last left-hand entry, and
// DoorHotKeys, the hot keys of the doors listed on it (slot i is record
// first + i; every other record's key is empty).  Lives for one menu call.
constexpr int DoorsPerMenuPage = 14;
struct DoorMenuPage {
    int32_t first = 1;
    int32_t last = DoorsPerMenuPage;
    int row = 9;
    int16_t y = 101;
    std::array<std::string, DoorsPerMenuPage> DoorHotKeys;
};
// Lists the page from the catalogue for both screens, reading only the
// records it shows; sets DoorCount.
void ListDoorPage(DoorMenuPage& page);

// 0: show the door selection menu again; -1: the session is over.
int16_t ScannerMenu();
void ShowDoorInfo();
