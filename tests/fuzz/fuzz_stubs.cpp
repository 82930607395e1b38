// Stand-ins in the fuzz build for the program's ways out (the error
// handler, the orderly end and the halts), which end the process, and for the console, clock, speaker and
// serial line, which the readers only report through or are fed by.
// Everything the readers themselves use (file names, text and record
// files, number and date reading, the caller link) is the door's own code.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>

#include "callerlink.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

// ------------------------------------------------------ the ways out
static void FuzzErrorRoute(int errorNumber, int) {
    CloseAllFiles();
    throw DoorEnded{errorNumber};
}
static const bool faultsRouted = (InstallFaultRoute(FuzzErrorRoute), true);
void EndProgram() {
    CloseAllFiles();
    throw DoorEnded{};
}
void HaltWithCode(const std::string&) { EndProgram(); }
void AddUsageWhenNoDoorCode() {}
void EndSession() { ClosePort(); }

// -------------------------------------------- console, clock, speaker
// The readers' console lines are checked for what they may hold, then
// dropped.
void ConsoleClear() {}
void ConsoleColour(int foreground, int background) {
    Require(foreground >= 0 && foreground <= 15 && background >= 0 && background <= 7, "colour");
}
void ConsoleLocate(int row, int column) {
    Require(row >= 1 && row <= 25 && column >= 1 && column <= 80, "cursor");
}
void ConsolePrint(const std::string&) {}
void ConsolePrintLine(const std::string&) {}
void ConsolePrintLineBytes(const char*) {}
void ConsoleBeginReport() {}
void ConsoleAfterword(const std::string&) {}
int ConsoleCursorRow() { return 1; }
int ConsoleCursorColumn() { return 1; }
void TickDelay(int) {}
void SoundEffect(int) {}

// ------------------------------------------------------- serial line
// Only what OpenCallerPort passes is of interest; nothing is opened.
static OpenPortRecord lastOpen;
void OpenPort(int16_t port, int16_t& irq, int16_t dataBits, int16_t parity, int32_t speed,
              int16_t flowControl, int16_t accessMode) {
    lastOpen = OpenPortRecord{true, port, irq, dataBits, parity, speed, flowControl, accessMode, ""};
}
void ClosePort() {}
void ClosePortNow() {}
const OpenPortRecord& LastOpenPort() { return lastOpen; }

// The caller's side of the line: the script's bursts arrive one per wait,
// and the carrier goes once the last burst has been read.  The clock runs
// only while the door waits, so a timed wait takes no real time.
static std::string lineScript;
static size_t lineArrived = 0;   // bytes of the script that have arrived
static size_t lineRead = 0;      // bytes the door has taken or flushed
static long fakeMilliseconds = 0;
static std::string lineSent;

static void NextBurstArrives() {
    if (lineArrived >= lineScript.size()) return;
    size_t pause = lineScript.find(LinePause, lineArrived);
    lineArrived = pause == std::string::npos ? lineScript.size() : pause + 1;
}

void FeedLine(const std::string& script, long startMilliseconds) {
    lineScript = script;
    lineArrived = lineRead = 0;
    lineSent.clear();
    fakeMilliseconds = startMilliseconds;
    NextBurstArrives();
}

const std::string& LineSent() { return lineSent; }

void FlushInput() { lineRead = lineArrived; }
int16_t InputWaiting() {
    while (lineRead < lineArrived && lineScript[lineRead] == LinePause) lineRead++;
    return lineRead < lineArrived ? 1 : 0;
}
int16_t ReadInputChar() {
    Require(InputWaiting() != 0, "a character read only when one is waiting");
    return (unsigned char)lineScript[lineRead++];
}
int16_t CarrierLost() { return lineRead >= lineScript.size() ? 1 : 0; }
bool HangUpSignalled() { return false; }
int HangUpSignalNumber() { return 0; }
long IdleLimitSeconds() { return 0; }
std::string HangUpSignalName(int signalNumber) { return std::to_string(signalNumber); }
void TransmitText(const std::string& text) {
    if (lineSent.size() < 65536) lineSent += text;
}
void HoldTransmissions() {}
void ReleaseTransmissions() {}
// Every byte has reached the caller at once.
int32_t LineBacklogMilliseconds() { return 0; }
void WaitForActivity(int maxMilliseconds) {
    if (lineArrived < lineScript.size()) {
        fakeMilliseconds += maxMilliseconds < 0 ? 50 : std::min(maxMilliseconds, 50);
        NextBurstArrives();
    } else {
        fakeMilliseconds += maxMilliseconds < 0 ? 1000 : maxMilliseconds;
    }
}
std::string ConsolePollKey() { return ""; }
void ConsoleBell() {}
void ConsoleRestore() {}
void ConsoleSuspend() {}
void ConsoleResume() {}
void ConsoleDrawRowNow(int) {}
void PlatformStart() {}
int HangUpSignalFd() { return -1; }
// No outside program runs here: each one is a program file not found.
uint16_t ExecuteProgram(const std::string&, const std::vector<std::string>&, ProgramHandles& handles) {
    handles.text.clear();
    return 2;
}
void EndRunningProgram() {}
void EndRunningProgramNow() {}

// ------------------------------------------------------------ the clock
std::string TimeOfDayText() {
    long seconds = (fakeMilliseconds / 1000) % 86400;
    char text[16];
    snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}
long MonotonicMilliseconds() { return fakeMilliseconds; }
std::string LocalDateTimeText() { return "1994-01-31 " + TimeOfDayText(); }
void LocalDateTimeNow(char* text) {
    std::string now = LocalDateTimeText();
    std::copy(now.begin(), now.end(), text);
    text[now.size()] = '\0';
}
int MillisecondsUntilNextSecond() { return (int)(1000 - fakeMilliseconds % 1000); }
uint32_t BiosTickCount() { return (uint32_t)(fakeMilliseconds * 182 / 10000); }

