// The orderly end of a session, shared by every way out that the caller or
// the door itself takes (the normal end, Quit, Abort, a refused terminal,
// the idle limit, a lost carrier).
#include <cstdlib>

#include "callerlink.h"
#include "faults.h"
#include "platform.h"
#include "session.h"

void EndSession() {
    RemoveTempFiles();
    TransmitText(Session.LineEnd + "!|*" + Session.LineEnd);
    ClosePort();
}

void EndProgram() {
    ConsoleRestore();
    // Whatever fails while the process winds down (a destructor, an atexit
    // routine) must not print fault lines after the door has ended.
    MarkProgramEnding();
    std::exit(0);
}
