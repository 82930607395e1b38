// DOOR.SYS, then the port line it gives.
#include "fuzz_support.h"
#include "platform.h"
#include "session.h"
#include "startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterFuzzDirectory();
    WriteFuzzFile("DOOR.SYS", data, size);
    Session = SessionFacts{};
    Session.DropFileType = "DOORSYS";
    Session.DropFileDir = ".";
    Session.IrqSetting = "0";
    try {
        ReadDropFile();
        for (int n = 1; n <= 20; n++) Require(IsCleanLine(Session.DropLines[n]), "clean line");
        Require(Session.CallerName == Session.DropLines[10], "name");
        OpenCallerPort();
        Require(Session.PortText.size() == 1, "one port character");
        Require(Session.PortNumber >= 0 && Session.PortNumber <= 2, "standard port");
    } catch (const DoorEnded&) {
    }
    return 0;
}
