// The call log (the line format is in calllog.h).  It ignores every
// failure: nothing here may end the call or reach the error handler.
#include <cstdlib>
#include <string>

#include "calllog.h"
#include "faults.h"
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

std::string CallLogName() {
    const char* logName = std::getenv("TALVIRE_LOG");
    return logName != nullptr ? logName : "";
}

bool CallLogKept() { return !CallLogName().empty(); }

// What follows a line's date and time: the node and the caller's name.
static std::string NodeAndCaller() {
    std::string node = Session.NodeOrPath.empty() ? "-" : Escaped(Session.NodeOrPath, true);
    return " node " + node + " " + LogQuoted(Session.CallerName) + " ";
}

void LogNoteCaller() {
    if (!CallLogKept()) return;
    KeepFaultLogLine(CallLogName(), NodeAndCaller() + "end ");
}

void LogEvent(const std::string& event) {
    if (!CallLogKept()) return;
    std::string logName = CallLogName();
    std::string line = LocalDateTimeText() + NodeAndCaller() + event + "\n";
    // One write, so that lines from several nodes never interleave.
    AppendToFile(logName, line);
    LogNoteCaller();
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

// Tenths of a second, rounded, as S.S.
static std::string SecondsText(int64_t milliseconds) {
    int64_t tenths = (milliseconds < 0 ? 0 : milliseconds + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

void LogTransfers(const std::vector<TransferFile>& files, const std::string& asked, long runMilliseconds) {
    if (files.empty()) LogEvent("transfer " + LogQuoted(asked) + " seconds " + SecondsText(runMilliseconds));
    for (const TransferFile& file : files) {
        std::string result = file.outcome.empty() ? "incomplete" : file.outcome;
        LogEvent("transfer " + LogQuoted(file.name) + " bytes " + std::to_string(file.sent) + " of " +
                 std::to_string(file.size) + " seconds " + SecondsText(file.milliseconds) + " result " + result);
    }
}

void LogProgramText(const std::string& text) {
    std::string line;
    for (char c : text + "\n") {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty()) LogEvent("program " + LogQuoted(line));
        line.clear();
    }
}

void LogEnd(const std::string& how) { LogEvent("end " + how); }

void LogHangUp() {
    int signalNumber = HangUpSignalNumber();
    if (CarrierLost() != 0 || signalNumber == 0)
        LogEnd("carrier-lost");
    else
        LogEnd("signal " + HangUpSignalName(signalNumber));
}
