// The door catalogue: the single-door look-up and the record cutter that
// the door selection menu shares.
#include "fuzz_support.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterFuzzDirectory();
    WriteFuzzFile("TALVIXX.DAT", data, size);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Session = SessionFacts{};
    // The first record's own code, so that look-ups often succeed.
    Session.DoorCode = TrimSpaces(bytes.substr(0, 6));
    Session.CallerName = "FUZZ CALLER";
    Session.CallerSecurity = 100;
    try {
        LookUpDoor();
        Require(Session.ChosenDoorCode == Session.DoorCode, "the door asked for");
        Require(Session.DoorCount == (int16_t)(size / DoorRecordLength), "door count");
    } catch (const DoorEnded&) {
    }
    try {
        DoorRecord door = DoorRecordFromBytes(bytes.substr(0, 300));
        Require(door.code.size() == 6 && door.securityLevel.size() == 10 && door.askLimit.size() == 3,
                "field widths");
        TakeChosenDoor(door, 0);
        TakeAskLimit(door, 0);
    } catch (const DoorEnded&) {
    }
    return 0;
}
