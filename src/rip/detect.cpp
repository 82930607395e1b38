// Finding out, once per run, whether the caller's terminal speaks RIPscrip
// and which program it is.  The door serves RIPscrip callers only: a
// terminal that does not answer the version query is turned away.
//
// The version answer is "RIPSCRIP" + two digits major + two digits minor +
// a vendor digit + a sub-version digit, 14 characters and no line end.
#include <cstdlib>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "rip.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

// The answer is 14 characters; more are left unread.
constexpr size_t VersionAnswerLength = 14;
// Collecting ends in the first pass whose noted time is more than this many
// whole seconds after the start: between 2 and 3 seconds in all.
constexpr int32_t AnswerWaitSeconds = 2;
// The pause after collecting, about 0.6 seconds.
constexpr int SettleTicks = 11;

// Characters of the answer, numbered from 1 as the RIPscrip reply counts them.
static std::string AnswerPart(const std::string& answer, size_t first, size_t count) {
    if (answer.size() < first) return "";
    return answer.substr(first - 1, count);
}

// The sysop's setting for terminals that take ESC "[1!" as a one-way
// switch (they never turn RIPscrip back on and then ignore the version
// query): the query is sent without switching RIPscrip off first.
static bool KeepRipOnWhileAsking() {
    const char* setting = std::getenv("TALVIRE_NO_RIP_OFF");
    return setting != nullptr && std::string(setting) == "Y";
}

static void SendVersionQuery() {
    const std::string& end = Session.LineEnd;
    if (KeepRipOnWhileAsking())
        TransmitText(end + end + end);
    else
        TransmitText(end + end + Session.Esc + "[1!" + end);
    TransmitText(" ....testing RIP Terminal type...." + end);
    // Only what the terminal sends from now on can be its answer: a line
    // may carry other traffic before the call reached the door (a telnet
    // client's option negotiation, keys typed at the BBS).
    FlushInput();
    TransmitText(Session.Esc + "[!" + end);
}

// At most one character a pass; when none is waiting the loop sleeps until
// the line wakes it or the next whole second begins, the only moments at
// which it has anything new to decide.
static std::string CollectVersionAnswer() {
    std::string answer;
    int32_t start = SecondsOfDayNow();
    bool noted = false;
    int32_t lastNoted = start;
    for (;;) {
        if (noted && SecondsSince(start, lastNoted) > AnswerWaitSeconds) break;
        lastNoted = SecondsOfDayNow();
        noted = true;
        // A caller who hangs up (or a BBS that ends the door) while the
        // door waits for the answer is gone: no reason to wait it out.
        CheckCarrier();
        if (InputWaiting() != 0)
            answer += (char)ReadInputChar();
        else
            WaitForActivity(MillisecondsUntilNextSecond());
        if (answer.size() >= VersionAnswerLength) break;
    }
    return answer;
}

static void SendWarningFile() {
    TextFile file;
    OpenTextForReading(file, QModemWarningFile, LocDetect);
    while (!TextAtEnd(file, LocDetect)) TransmitText(ReadTextLine(file, LocDetect) + Session.LineEnd);
    CloseTextFile(file);
}

// QModem Pro callers may be warned, by the sysop's choice, and then choose
// to leave or to go on.
static void WarnQModemCaller() {
    ConsolePrintLine("  Sending ``QMPWARN.RIP'' to user.");
    ConsoleColour(7, 0);
    ConsolePrintLine("");
    ConsolePrintLine("  User Choices:   [A]bort   or  [C]ontinue with Scan");

    TransmitText(Session.Esc + "[2!" + Session.LineEnd);
    if (FileExists(QModemWarningFile))
        SendWarningFile();
    else
        TransmitText("!|1B3C0F0201FA02010F09080700040F0700003C|1U6S6I00000020<>Continue<>^M|#|#|#" +
                     Session.LineEnd);

    // The Continue button sends a carriage return, which is not a choice.
    std::string key;
    do {
        key = GetKey();
    } while (key != "A" && key != "C");
    if (key == "A") {
        EndSession();
        LogEnd("abort");
        EndProgram();
    }
    ConsolePrintLine(" RIPterm .... continuing with Scan....");
    ConsoleColour(7, 0);
}

// For standard error after a refusal: where the query went unanswered.
static std::string RefusalAfterword() {
    const std::string& device = LastOpenPort().device;
    if (device.empty()) return "talvire: no caller's line is open (port 0, a local logon): no terminal can answer";
    return "talvire: no RIPscrip answer came on the caller's line " + device;
}

// Names the terminal from characters 9 to 13 of the answer.
static void RecordTerminalSoftware(const std::string& answer) {
    std::string vendor = AnswerPart(answer, 13, 1);
    if (vendor == "0") {
        Session.TerminalSoftware = "Unknown?";
        return;
    }
    std::string major = AnswerPart(answer, 9, 2);
    if (!major.empty() && major[0] == '0') major.erase(0, 1);
    std::string minor = AnswerPart(answer, 11, 2);
    std::string version = major + "." + minor;

    if (vendor == "1") {
        ConsolePrintLine("RIPterm ver" + version + " Detected ! ");
        Session.TerminalSoftware = "RIPterm ver" + version;
    } else if (vendor == "2") {
        Session.TerminalSoftware = "QModem Pro ver" + version;
        ConsolePrintLine("QModem Pro " + version + " Detected ! ");
    }
}

void DetectRipTerminal() {
    ConsolePrintLine("");
    ConsoleColour(10, 0);
    ConsolePrint("Sending RIPterm Vendor Check ==> ");
    ConsoleColour(15, 0);

    SendVersionQuery();
    std::string answer = CollectVersionAnswer();
    // Whatever still arrives now stays unread; the next GetKey drops it.
    TickDelay(SettleTicks);

    if (answer.empty()) {
        ConsoleBeginReport();
        ConsolePrintLine(" Not a RIP caller... ending TALVIRE.");
        ConsoleAfterword(RefusalAfterword());
        LogTerminal(answer);
        ClosePort();
        LogEnd("refused");
        EndProgram();
    }
    RecordTerminalSoftware(answer);
    LogTerminal(answer);
    if (AnswerPart(answer, 13, 1) == "2" && Session.QModemWarnFlag == ConfigYes) WarnQModemCaller();

    const std::string& end = Session.LineEnd;
    TransmitText(end + end + Session.Esc + "[2!" + end);
    ConsolePrintLine("");
}
