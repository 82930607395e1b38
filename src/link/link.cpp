// The caller link's own routines: one key from whichever side presses one,
// the carrier watch and its orderly way out, and the scan's file cleanup.
#include <chrono>
#include <cstdlib>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "toolbox.h"

// A one-character key a to z becomes A to Z.  A local extended key (NUL and
// its scan code) is passed on as it stands.
static std::string UpperCaseKey(std::string key) {
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = (char)(key[0] - 'a' + 'A');
    return key;
}

// The caller left the door waiting too long: the call ends as a quit
// would, and the sysop sees why.
[[noreturn]] static void EndIdleCall(long seconds) {
    ConsoleBeginReport();
    ConsoleLocate(20, 15);
    ConsolePrintLine(" No key for " + DecimalText(seconds) + " seconds - Returning to BBS.");
    LogEnd("idle");
    CloseAllFiles();
    ConsoleColour(7, 0);
    EndSession();
    EndProgram();
}

using IdleClock = std::chrono::steady_clock;

// How long the wait may sleep before the idle limit is reached; -1 when
// there is no limit.  Ends the call once the limit has passed.
static int IdleWaitMilliseconds(long limitSeconds, IdleClock::time_point since) {
    if (limitSeconds == 0) return -1;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(IdleClock::now() - since);
    long long left = limitSeconds * 1000LL - waited.count();
    if (left <= 0) EndIdleCall(limitSeconds);
    return left > 1000000000LL ? 1000000000 : static_cast<int>(left);
}

std::string GetKey() {
    // Only a key pressed from now on counts: whatever came before from
    // either side is thrown away.
    FlushInput();
    while (!ConsolePollKey().empty()) {
    }

    long idleLimit = IdleLimitSeconds();
    IdleClock::time_point waitingSince = IdleClock::now();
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
        WaitForActivity(IdleWaitMilliseconds(idleLimit, waitingSince));
    }
}

void CheckCarrier() {
    if (CarrierLost() == 0 && !HangUpSignalled()) return;
    ConsoleBeginReport();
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
    KeepScratchPath(ScratchSendList, "");
    KeepScratchPath(ScratchScanCopy, "");
    RemoveArchiveDir();
}

// The directory is no longer this scan's to remove.
void ForgetArchiveDir() {
    Session.ArchiveDir.clear();
    KeepScratchPath(ScratchArchive, "");
    KeepScratchPath(ScratchArchiveDir, "");
}

void RemoveArchiveDir() {
    if (Session.ArchiveDir.empty()) return;
    // Whatever else is in it is the archiver's leftover from this scan.
    RemoveDirectoryWithFiles(Session.ArchiveDir);
    ForgetArchiveDir();
}
