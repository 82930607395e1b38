// DOOR.SYS as the door's reader takes it, then the port line it gives.
#include "fuzz_support.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DropFileReading drop = DoorSysFromText(std::string(reinterpret_cast<const char*>(data), size));
    for (int n = 1; n <= DropLineCount; n++) Require(IsCleanLine(drop.lines[n]), "clean line");
    if (drop.lineCount < DropLineCount) {
        Require(drop.fault.errorNumber == ErrInputPastEnd && drop.callerName.empty(), "a short file is input past end");
        return 0;
    }
    Require(drop.callerName == drop.lines[10], "name");
    if (drop.fault.errorNumber != 0) {
        Require(drop.fault.errorNumber == ErrOverflow && (drop.faultLine == 15 || drop.faultLine == 19) &&
                    !FitsInt32(ReadNumber(drop.lines[drop.faultLine])),
                "only a number beyond 32 bits");
        return 0;
    }
    Session = SessionFacts{};
    Session.IrqSetting = "0";
    Session.DropLines = drop.lines;
    try {
        OpenCallerPort();
        Require(Session.PortText.size() == 1, "one port character");
        Require(Session.PortNumber >= 0 && Session.PortNumber <= 2, "standard port");
    } catch (const DoorEnded&) {
    }
    return 0;
}
