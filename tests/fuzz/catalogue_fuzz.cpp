// The door catalogue as the door's reader takes it: the records, the
// single-door look-up, and the chosen door's fields and numbers.
#include "fuzz_support.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CatalogueReading catalogue = CatalogueFromBytes(bytes);
    Require(catalogue.doors.size() == size / DoorRecordLength && catalogue.partialBytes == size % DoorRecordLength,
            "door count");
    // The first record's own code, so that look-ups often succeed.
    std::string code = TrimSpaces(bytes.substr(0, 6));
    int32_t found = FirstDoorWithCode(catalogue, code);
    if (found != 0) Require(DoorCodeOf(catalogue.doors[found - 1]) == code, "the door asked for");
    size_t before = found != 0 ? static_cast<size_t>(found - 1) : catalogue.doors.size();
    for (size_t r = 0; r < before; r++) Require(DoorCodeOf(catalogue.doors[r]) != code, "the first with the code");

    DoorRecord door = DoorRecordFromBytes(bytes.substr(0, 300));
    Require(door.code.size() == 6 && door.securityLevel.size() == 10 && door.askLimit.size() == 3, "field widths");
    DoorNumbers numbers = ReadDoorNumbers(door);
    Session = SessionFacts{};
    try {
        Require(TakeChosenDoor(door, 0) == numbers.securityLevel && numbers.securityLevelError == 0, "the level");
        TakeAskLimit(door, 0);
        Require(Session.AskLimit == numbers.askLimit && numbers.askLimitError == 0, "the ask limit");
    } catch (const DoorEnded& ended) {
        Require(ended.errorNumber == ErrOverflow, "only an overflow");
    }
    return 0;
}
