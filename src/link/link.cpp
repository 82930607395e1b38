// The caller link's own routines: one key from whichever side presses one,
// the carrier watch and its orderly way out, and the scan's file cleanup.
#include <string>

#include "calllog.h"
#include "link.h"
#include "platform.h"
#include "session.h"
#include "talvire.h"
#include "toolbox.h"

// A one-character key a to z becomes A to Z.  A local extended key (NUL and
// its scan code) is passed on as it stands.
static std::string UpperCaseKey(std::string key) {
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = (char)(key[0] - 'a' + 'A');
    return key;
}

std::string GetKey() {
    // Only a key pressed from now on counts: whatever came before from
    // either side is thrown away.
    FlushInput();
    while (!ConsolePollKey().empty()) {
    }

    std::string key;
    for (;;) {
        if (InputWaiting() != 0) {
            CheckCarrier();
            key = UpperCaseKey(std::string(1, (char)ReadInputChar()));
            CheckCarrier();
        } else {
            key = UpperCaseKey(ConsolePollKey());
        }
        CheckCarrier();
        if (!key.empty()) return key;
        // Nothing from either side: sleep until the line, the keyboard or
        // the BBS's hang-up wakes us instead of spinning.
        WaitForActivity(-1);
    }
}

void CheckCarrier() {
    if (CarrierLost() == 0 && !HangUpSignalled()) return;
    ConsoleLocate(20, 15);
    ConsolePrintLine(" Carrier Dropped - Returning to BBS.");
    CloseAllFiles();
    RemoveTempFiles();
    ClosePort();
    LogHangUp();
    EndProgram();
}

static void DeleteIfPresent(const std::string& name) {
    if (FileExists(name)) DeleteFileNamed(name, LocLink);
}

void RemoveTempFiles() {
    DeleteIfPresent(Session.SendListName);
    DeleteIfPresent(Session.ScanCopyName);
}
