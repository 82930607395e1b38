// The door selection menu: in catalogue mode the caller picks a door game
// from the catalogue, fourteen doors a page in two columns, and only doors
// within the caller's security level get a button.  The sysop's console
// shows the same list as text, each hot key coloured by whether the caller
// may use that door.
//
// The catalogue is opened only while a page is listed and while the chosen
// record is read, so the setup tool may change it while a caller looks at
// the menu.  Listing a page reads only the records on that page.
#include <cstdint>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "meganum.h"
#include "menus.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"
#include "version.h"

// Console rows and colours of the list.
static constexpr int ListTopRow = 9;   // the first entry goes one row below
static constexpr int LeftColumn = 5;
static constexpr int RightColumn = 37;
static constexpr int MorePromptRow = 20;
static constexpr int OpenKeyColour = 13;    // light magenta
static constexpr int ClosedKeyColour = 4;   // red

// Button y coordinates on the caller's screen.
static constexpr int16_t ListTopY = 101;  // the first button row is 24 below
static constexpr int16_t ButtonRowStep = 24;

static constexpr char DoorButtonStyle[] = "!|1B7I0E0201FA02000F0F08070002040700007I";
static constexpr char MoreButton[] =
    "!|1B00000201EQ02000F0F080700020407000000|1UAN87DJ8I1700<>+ More<>+";
static constexpr char ListAreaBar[] = "!|S0101|B0Q3BGR7Z";

static void Send(const std::string& line) { TransmitText(line + Session.LineEnd); }

static void PrintIn(int colour, const std::string& text) {
    ConsoleColour(colour, 0);
    ConsolePrint(text);
}

static void PrintLineIn(int colour, const std::string& text) {
    ConsoleColour(colour, 0);
    ConsolePrintLine(text);
}

static std::string CreditsLine() {
    return std::string("Talvire icon scanner version ") + TalvireVersionText;
}

static void SendTitleScene() {
    TransmitText(Session.LineEnd +
                 "!|1K|*|1B00000200LC030F000F080700000F07000000|w0010271610|Y00000100" +
                 Session.LineEnd);
    Send("!|1U0E06H78M0000<><>|w0016271610|1B00000200M802000F080F0100000F07000000");
    Send("!|1U0N0WGW820000<><>|Y01000300|1B000002008000000F080F0700000F07000000");
    Send("!|1U0U0C3Q0M0000<>Talvire<>|Y00000100");
    Send("!|1U740GGS0K0000<>Multiple BBS Door Icon Scanner Utility<>");
    Send("!|1B000002008000010F080F0700000F07000000|1U5E0F7A0N0000<>Talvire -<>|c0F");
    Send("!|@1213This program will scan your hard drive for icons needed to use the");
    Send("!|@121DRIP door program you wish to enter.  If you are missing any of the");
    Send("!|@121Nicons, then Talvire will give you a choice on how you want those");
    // RIPscrip takes a backslash as an escape: the path's backslashes go doubled.
    Send("!|@121Xicons sent to you... 1 at a time and put in your \\\\rip\\\\icons directory,");
    Send("!|@1227or ZIP up the ones you are missing and send that file to you, or");
    Send("!|@122Hjust send all the icons for the door program in a ZIP.");
    Send("!|@1231Select the door program you wish Talvire to scan icons for, or Quit:");
    Send("!|1B00000201EU02000F080F0700020407000000|1UDW87GM8I2900<>Quit<>Q");
    Send("!|1B000002008000000F080F0700000407000000");
    Send("!|1U0H89AT8H0000<>" + CreditsLine() + "<>");
}

static void ShowLocalTitle() {
    PrintLineIn(11, "Talvire <> Multiple BBS Door Icon Scanner Utility");
    PrintLineIn(9, std::string(65, '-'));
    PrintLineIn(7, "This program will scan your hard drive for icons needed to use the");
    PrintLineIn(7, "RIP door program you wish to enter.  If you are missing any of the");
    PrintLineIn(7, "icons, then Talvire will give you a choice on how you want those");
    PrintLineIn(7, "icons sent to you... 1 at a time and put in your \\rip\\icons directory,");
    PrintLineIn(7, "or ZIP up the ones you are missing and send that file to you, or");
    PrintLineIn(7, "just send all the icons for the door program in a ZIP.");
    PrintLineIn(7, "");
    ConsoleLocate(19, 1);
    PrintIn(7, "Select the door program you wish Talvire to scan icons for, or ");
    PrintIn(15, "Q");
    PrintLineIn(7, "uit:");
}

static void OpenCatalogue(RecordFile& catalogue) {
    OpenRecordFile(catalogue, DoorCatalogueName, DoorRecordLength, RecordAccess::ReadOnlyShared,
                   LocDoorMenu);
    Session.DoorCount = NumberToInt16(RecordCount(catalogue, LocDoorMenu), LocDoorMenu);
}

// The button of one door: the left column at x 35, the right one at x 325;
// the terminal sends the hot key when the button is clicked or its key typed.
static std::string DoorButton(const DoorRecord& door, bool leftColumn, int16_t y) {
    std::string hotKeyField = MegaNum(static_cast<unsigned char>(door.hotKey[0]));
    return std::string(leftColumn ? "!|1U0Z" : "!|1U91") + MegaNum(y) + "0000" + hotKeyField +
           "00<>" + door.hotKey + TrimTrailingSpaces(door.title) + "<>" + door.hotKey;
}

static void ShowLocalEntry(const DoorRecord& door, int row, bool leftColumn, bool open) {
    ConsoleLocate(row, leftColumn ? LeftColumn : RightColumn);
    PrintIn(7, "[");
    PrintIn(open ? OpenKeyColour : ClosedKeyColour, door.hotKey);
    PrintIn(7, "]");
    PrintLineIn(15, door.title);
}

// Lists one door of the page: its console entry always, its button only
// when the caller's level reaches the door's.
static void ListDoor(int32_t number, const DoorRecord& door, DoorMenuPage& page) {
    bool leftColumn = number % 2 == 1;
    if (leftColumn) {
        page.row++;
        page.y += ButtonRowStep;
    }
    int32_t level = NumberToInt32(ReadNumber(door.securityLevel), LocDoorMenu);
    bool open = Session.CallerSecurity >= level;
    ShowLocalEntry(door, page.row, leftColumn, open);
    if (open) Send(DoorButton(door, leftColumn, page.y));
}

// The hot keys are kept for the page's records alone (open and closed doors
// alike), so the key of a door on another page chooses nothing.
void ListDoorPage(DoorMenuPage& page) {
    page.DoorHotKeys = {};
    RecordFile catalogue;
    OpenCatalogue(catalogue);
    for (int32_t r = page.first; r <= Session.DoorCount; r++) {
        DoorRecord door = DoorRecordFromBytes(ReadRecord(catalogue, r, LocDoorMenu));
        page.DoorHotKeys[r - page.first] = door.hotKey;
        ListDoor(r, door, page);
        if (r == page.last) {
            Send(MoreButton);
            ConsoleLocate(MorePromptRow, 1);
            PrintLineIn(7, " [+] for More");
            break;
        }
    }
    CloseRecordFile(catalogue);
}

// On from the last page comes page 1 again; the title scene stays, the old
// buttons are only painted over (the "+ More" button below the bar stays).
static void TurnPage(DoorMenuPage& page) {
    if (Session.DoorCount < page.last) {
        page.first = 1;
        page.last = DoorsPerMenuPage;
    } else {
        page.first = page.last + 1;
        page.last += DoorsPerMenuPage;
    }
    page.row = ListTopRow;
    page.y = ListTopY;
    Send(DoorButtonStyle);
    Send(ListAreaBar);
    ConsoleColour(7, 0);
    for (int row = ListTopRow + 1; row <= ListTopRow + 8; row++) {
        ConsoleLocate(row, 1);
        ConsolePrint(std::string(80, ' '));
    }
}

// The lowest record number whose hot key is the key, or 0.
static int32_t DoorWithHotKey(const DoorMenuPage& page, const std::string& key) {
    for (int i = 0; i < DoorsPerMenuPage; i++) {
        int32_t number = page.first + i;
        if (number > Session.DoorCount) break;
        if (page.DoorHotKeys[i] == key) return number;
    }
    return 0;
}

static std::string WaitForChoice() {
    std::string key;
    while (key.empty()) key = GetKey();
    PrintLineIn(7, key);
    TickDelay(18);
    return key;
}

// Reads the chosen record afresh and takes it when the caller may use it.
// A record the catalogue no longer holds (the setup tool shortened it while
// the caller looked at the menu) is refused like a door above the caller's
// level, instead of being taken as a door with empty names.
static bool TakeDoorIfOpen(int32_t number) {
    RecordFile catalogue;
    OpenCatalogue(catalogue);
    bool present = number <= Session.DoorCount;
    std::string bytes;
    if (present) bytes = ReadRecord(catalogue, number, LocDoorMenu);
    CloseRecordFile(catalogue);
    if (!present) return false;
    DoorRecord door = DoorRecordFromBytes(bytes);
    if (Session.CallerSecurity < TakeChosenDoor(door, LocDoorMenu)) return false;
    TakeAskLimit(door, LocDoorMenu);
    return true;
}

void DoorSelectionMenu() {
    for (;;) {
        ConsoleColour(7, 0);
        ConsoleClear();
        // Each screen goes to the line in one write.
        HoldTransmissions();
        SendTitleScene();
        ShowLocalTitle();
        Send(DoorButtonStyle);
        DoorMenuPage page;
        ListDoorPage(page);
        ReleaseTransmissions();

        std::string key = WaitForChoice();
        while (key == NextPageKey) {
            HoldTransmissions();
            TurnPage(page);
            ListDoorPage(page);
            ReleaseTransmissions();
            key = WaitForChoice();
        }
        if (key == QuitKey) {
            // The caller leaves for the BBS straight from here.
            ClosePort();
            LogEnd("quit");
            EndProgram();
        }
        int32_t chosen = DoorWithHotKey(page, key);
        if (chosen != 0 && TakeDoorIfOpen(chosen)) return;
    }
}
