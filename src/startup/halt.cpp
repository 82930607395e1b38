// The end of a coded start-up halt.
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

void AddUsageWhenNoDoorCode() {
    if (Session.DoorCode.empty()) ConsoleAfterword(NoDoorCodeUsage);
}

void HaltWithCode(const std::string& code) {
    LogEnd("halt " + code);
    ConsoleColour(7, 0);
    ConsolePrintLine(" Program halted :" + code);
    AddUsageWhenNoDoorCode();
    // Long enough for the sysop to read it.
    TickDelay(54);
    EndProgram();
}
