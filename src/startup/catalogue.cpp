// The door catalogue TALVIXX.DAT: fixed 260-byte records, one per door,
// shared by all nodes.  Single-door mode looks the BBS's door code up here.
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

int32_t TakeChosenDoor(const DoorRecord& door, int location) {
    Session.ChosenDoorCode = TrimSpaces(door.code);
    Session.DoorInfotxt = TrimSpaces(door.infoFile);
    Session.IconListFile = TrimSpaces(door.iconListFile);
    Session.IconArchive = TrimSpaces(door.iconArchive);
    Session.IconDir = TrimSpaces(door.iconDir);
    return NumberToInt32(ReadNumber(door.securityLevel), location);
}

void TakeAskLimit(const DoorRecord& door, int location) {
    Session.AskLimit = NumberToInt16(ReadNumber(door.askLimit), location);
}

[[noreturn]] static void StopDoorNotFound() {
    ConsolePrintLine("");
    ConsoleColour(7, 0);
    ConsolePrint(" Sorry but ");
    ConsoleColour(14, 0);
    ConsolePrint(Session.DoorCode);
    ConsoleColour(7, 0);
    ConsolePrintLine(" was not found to be setup in the TSETUP...?..error");
    ClosePort();
    LogEnd("stop door-not-found");
    EndProgram();
}

[[noreturn]] static void StopSecurityTooLow() {
    ConsoleColour(14, 0);
    ConsolePrintLine("");
    ConsolePrintLine(" " + Session.CallerName + " does not have High enough security level for icons.");
    ConsoleColour(7, 0);
    ClosePort();
    LogEnd("stop security");
    EndProgram();
}

// The first record whose code (blanks removed) is exactly DoorCode;
// false when there is none.  Sets DoorCount.
static bool FindDoor(DoorRecord& found) {
    RecordFile catalogue;
    // Opened for reading and writing, as the setup tool expects: a missing
    // catalogue is created empty.
    OpenRecordFile(catalogue, DoorCatalogueName, DoorRecordLength, RecordAccess::ReadWrite, LocCatalogue);
    int32_t count = RecordCount(catalogue, LocCatalogue);
    if (count > 32767) RaiseError(ErrOverflow, LocCatalogue);
    Session.DoorCount = (int16_t)count;
    bool isFound = false;
    for (int32_t r = 1; r <= Session.DoorCount && !isFound; r++) {
        DoorRecord door = DoorRecordFromBytes(ReadRecord(catalogue, r, LocCatalogue));
        if (TrimSpaces(door.code) == Session.DoorCode) {
            found = door;
            isFound = true;
        }
    }
    CloseRecordFile(catalogue);
    return isFound;
}

void LookUpDoor() {
    DoorRecord door;
    if (!FindDoor(door)) StopDoorNotFound();
    int32_t doorLevel = TakeChosenDoor(door, LocCatalogue);
    if (Session.CallerSecurity < doorLevel) StopSecurityTooLow();
    TakeAskLimit(door, LocCatalogue);
}
