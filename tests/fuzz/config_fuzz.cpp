// The configuration file, as the first and (Wildcat multi-node) the node's
// file, then the port set-up that reads its IRQ, address and speed items.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterFuzzDirectory();
    WriteFuzzFile("TALVIRE1.CFG", data, size);
    WriteFuzzFile("TALVIRE2.CFG", data, size / 2);
    setenv("WCNODEID", "2", 1);
    Session = SessionFacts{};
    Session.ConfigFileName = "TALVIRE1.CFG";
    try {
        ReadConfiguration();
        for (int n = 1; n <= 13; n++) Require(IsCleanLine(Session.ConfigItems[n]), "clean item");
        Require(Session.BbsName == TrimSpaces(Session.BbsName), "trimmed name");
        Session.DropLines[1] = "COM1:";
        OpenCallerPort();
        const OpenPortRecord& open = LastOpenPort();
        Require(open.called && open.port == Session.PortNumber && open.irq == Session.PortIrq, "port");
        if (Session.IrqSetting != "0") Require(open.port >= 0 && open.port <= 0xFFF, "address");
    } catch (const DoorEnded&) {
    }
    return 0;
}
