// The call log (the line format is in calllog.h).  It writes with plain
// system calls and ignores every failure: nothing here may end the call or
// reach the error handler.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "calllog.h"
#include "platform.h"
#include "session.h"
#include "toolbox.h"

static std::string Escaped(const std::string& text, bool escapeBlank) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c > 0x7e || (escapeBlank && c == ' ')) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string LogQuoted(const std::string& text) { return "\"" + Escaped(text, false) + "\""; }

static std::string LocalTimeText() {
    time_t now = time(nullptr);
    struct tm local {};
    char text[32] = "0000-00-00 00:00:00";
    if (localtime_r(&now, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void LogEvent(const std::string& event) {
    const char* logName = std::getenv("TALVIRE_LOG");
    if (logName == nullptr || *logName == '\0') return;
    std::string node = Session.NodeOrPath.empty() ? "-" : Escaped(Session.NodeOrPath, true);
    std::string line =
        LocalTimeText() + " node " + node + " " + LogQuoted(Session.CallerName) + " " + event + "\n";

    // O_NONBLOCK: a FIFO without a reader must not hold up the call.
    int fd = open(logName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return;
    // One write, so that lines from several nodes never interleave.
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
    close(fd);
}

void LogStart() {
    if (Session.DoorCode == "DOOR")
        LogEvent("start catalogue");
    else
        LogEvent("start door " + LogQuoted(Session.DoorCode));
}

void LogTerminal(const std::string& reply) {
    if (reply.empty())
        LogEvent("terminal refused");
    else
        LogEvent("terminal " + LogQuoted(Session.TerminalSoftware) + " reply " + LogQuoted(reply));
}

void LogDoorChosen() { LogEvent("door " + LogQuoted(Session.ChosenDoorCode)); }

static std::string ScanTallies() {
    return "scan " + LogQuoted(Session.ChosenDoorCode) + " icons " + DecimalText(Session.IconTotal) +
           " found " + DecimalText(Session.FoundCount) + " missing " + DecimalText(Session.MissingCount);
}

void LogScanResult(int32_t sendableCount) {
    LogEvent(ScanTallies() + " sendable " + DecimalText(sendableCount));
}

void LogScanStopped() { LogEvent(ScanTallies() + " stopped"); }

void LogDelivery(const std::string& choice) { LogEvent("delivery " + Escaped(choice, true)); }

// Each argument quoted on its own: a name with blanks stays one argument.
void LogProgramRun(const std::string& program, const std::vector<std::string>& words, uint16_t result) {
    std::string event = "run " + LogQuoted(HostPath(program));
    for (const std::string& word : words) event += " " + LogQuoted(word);
    LogEvent(event + " result " + DecimalText(result));
}

void LogEnd(const std::string& how) { LogEvent("end " + how); }

void LogHangUp() {
    int signalNumber = HangUpSignalNumber();
    if (CarrierLost() != 0 || signalNumber == 0)
        LogEnd("carrier-lost");
    else
        LogEnd(signalNumber == SIGHUP ? "signal SIGHUP" : signalNumber == SIGTERM ? "signal SIGTERM"
                                                                                  : "signal " + DecimalText(signalNumber));
}
