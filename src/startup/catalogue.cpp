// The door catalogue TALVIXX.DAT: fixed 260-byte records, one per door,
// shared by all nodes.  Single-door mode looks the BBS's door code up here.
#include <cstdint>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

CatalogueReading CatalogueFromBytes(const std::string& bytes) {
    CatalogueReading catalogue;
    size_t count = bytes.size() / DoorRecordLength;
    catalogue.partialBytes = bytes.size() % DoorRecordLength;
    if (count > MostDoorsCounted) catalogue.errorNumber = ErrOverflow;
    catalogue.doors.reserve(count);
    for (size_t r = 0; r < count; r++)
        catalogue.doors.push_back(DoorRecordFromBytes(bytes.substr(r * DoorRecordLength, DoorRecordLength)));
    return catalogue;
}

std::string DoorCodeOf(const DoorRecord& door) { return TrimSpaces(door.code); }

int32_t FirstDoorWithCode(const CatalogueReading& catalogue, const std::string& code) {
    for (size_t r = 0; r < catalogue.doors.size(); r++)
        if (DoorCodeOf(catalogue.doors[r]) == code) return static_cast<int32_t>(r + 1);
    return 0;
}

DoorNumbers ReadDoorNumbers(const DoorRecord& door) {
    DoorNumbers numbers;
    double level = ReadNumber(door.securityLevel), askLimit = ReadNumber(door.askLimit);
    if (FitsInt32(level))
        numbers.securityLevel = NumberToInt32(level, LocUnknown);
    else
        numbers.securityLevelError = ErrOverflow;
    if (FitsInt16(askLimit))
        numbers.askLimit = NumberToInt16(askLimit, LocUnknown);
    else
        numbers.askLimitError = ErrOverflow;
    return numbers;
}

int32_t TakeChosenDoor(const DoorRecord& door, int location) {
    Session.ChosenDoorCode = DoorCodeOf(door);
    Session.DoorInfotxt = TrimSpaces(door.infoFile);
    Session.IconListFile = TrimSpaces(door.iconListFile);
    Session.IconArchive = TrimSpaces(door.iconArchive);
    Session.IconDir = TrimSpaces(door.iconDir);
    DoorNumbers numbers = ReadDoorNumbers(door);
    if (numbers.securityLevelError != 0) RaiseError(numbers.securityLevelError, location);
    return numbers.securityLevel;
}

void TakeAskLimit(const DoorRecord& door, int location) {
    DoorNumbers numbers = ReadDoorNumbers(door);
    if (numbers.askLimitError != 0) RaiseError(numbers.askLimitError, location);
    Session.AskLimit = numbers.askLimit;
}

[[noreturn]] static void StopDoorNotFound() {
    ConsoleBeginReport();
    ConsolePrintLine("");
    ConsoleColour(7, 0);
    ConsolePrint(" Sorry but ");
    ConsoleColour(14, 0);
    ConsolePrint(Session.DoorCode);
    ConsoleColour(7, 0);
    ConsolePrintLine(" was not found to be setup in the TSETUP...?..error");
    AddUsageWhenNoDoorCode();
    ClosePort();
    LogEnd("stop door-not-found");
    EndProgram();
}

[[noreturn]] static void StopSecurityTooLow() {
    ConsoleBeginReport();
    ConsoleColour(14, 0);
    ConsolePrintLine("");
    ConsolePrintLine(" " + Session.CallerName + " does not have High enough security level for icons.");
    ConsoleColour(7, 0);
    ClosePort();
    LogEnd("stop security");
    EndProgram();
}

void LookUpDoor() {
    std::string bytes;
    // Opened for reading and writing, as the setup tool expects: a missing
    // catalogue is created empty.
    if (int error = ReadFileBytes(DoorCatalogueName, bytes, WholeFileAccess::ReadWriteCreate))
        RaiseError(error, LocCatalogue);
    CatalogueReading catalogue = CatalogueFromBytes(bytes);
    if (catalogue.errorNumber != 0) RaiseError(catalogue.errorNumber, LocCatalogue);
    Session.DoorCount = static_cast<int16_t>(catalogue.doors.size());
    int32_t found = FirstDoorWithCode(catalogue, Session.DoorCode);
    if (found == 0) StopDoorNotFound();
    const DoorRecord& door = catalogue.doors[found - 1];
    int32_t doorLevel = TakeChosenDoor(door, LocCatalogue);
    if (Session.CallerSecurity < doorLevel) StopSecurityTooLow();
    TakeAskLimit(door, LocCatalogue);
}
