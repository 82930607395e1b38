// The icon scan: for each icon of the chosen door, ask the caller's terminal
// whether it has the file, judge its size and date, then get the missing
// ones to the caller.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "rip.h"
#include "scan.h"
#include "screens.h"
#include "session.h"
#include "toolbox.h"

// What one scan holds besides the session facts.
struct ScanState {
    RecordFile scanCopy;
    IconList list;  // the scan copy as read at the start; statuses kept here too
    TextFile sendList;
    int16_t sendableCount = 0;
    bool qmodem = false;
    ReplyFieldSlots replyFields;  // not emptied between icons
};

static bool SlowLine() { return Session.ConnectSpeedText == "2400"; }

// The sysop's setting for terminals that answer an absent file at once with
// "0" and a carriage return: such a reply then ends the wait, instead of the
// wait running its whole limit for every icon the caller lacks.
static bool QuickReplies() {
    const char* setting = std::getenv("TALVIRE_QUICK_REPLIES");
    return setting != nullptr && std::string(setting) == "Y";
}

void CutReplyFields(const std::string& reply, ReplyFieldSlots& fields) {
    int position = 1;
    for (int slot = 1; slot <= ReplyFieldCount; slot++) {
        fields[slot] = NextWord(position, reply, ".");
        if (fields[slot].empty()) break;
    }
}

static void CloseScanFiles(ScanState& scan) {
    if (scan.scanCopy.fd >= 0) CloseRecordFile(scan.scanCopy);
    if (scan.sendList.fd >= 0) CloseTextFile(scan.sendList);
    scan.scanCopy.fd = -1;
    scan.sendList.fd = -1;
}

// The end of every scan that returns: nothing of it stays on disk.
static void EndScan(ScanState& scan) {
    CloseScanFiles(scan);
    RemoveTempFiles();
}

static void ReportCopyFailure(const CopyResult& copy) {
    ConsolePrintLine(" Error! While Creating tempFile (Copy) [ " + SignedNumberForm(copy.errorNumber) + " ]");
    if (copy.indicator == 1) ConsolePrintLine(" Error Prossessing " + Session.IconListFile);
    if (copy.indicator == 2) ConsolePrintLine(" Error Prossessing " + Session.ScanCopyName);
}

// Setting up: the temporary files, RIP on, the total.  False when the icon
// list holds no icons (the scan is then over).
static bool SetUpScan(ScanState& scan) {
    scan.sendableCount = 0;
    scan.qmodem = false;
    MakeTempFileNames();
    CopyResult copy = CopyFile(Session.IconListFile, Session.ScanCopyName, 1024);
    if (!copy.ok) {
        ReportCopyFailure(copy);
        TickDelay(24);
    }
    TransmitText(Session.LineEnd + Session.Esc + "[2!" + Session.LineEnd);
    scan.qmodem = Session.TerminalSoftware.find("QM") != std::string::npos;

    OpenRecordFile(scan.scanCopy, Session.ScanCopyName, IconRecordLength, RecordAccess::ReadWrite, LocScan);
    std::string bytes;
    if (int error = ReadFileBytes(Session.ScanCopyName, bytes)) RaiseError(error, LocScan);
    scan.list = IconListFromBytes(bytes);
    int32_t records = static_cast<int32_t>(std::min<size_t>(scan.list.icons.size(), MostIconsScanned));
    Session.IconTotal = static_cast<int16_t>(records);
    if (Session.IconTotal == 0) {
        CloseScanFiles(scan);
        ConsoleBell();
        ConsolePrintLine(" There are no icons in your " + Session.IconListFile + " file!");
        return false;
    }
    Session.IconTotalText = DecimalText(Session.IconTotal);
    TransmitText(Session.LineEnd + "!|Y00000100|1B00000200M801010F0F080700000F07000000|1U6S1J8E1U0000<>" +
                 Session.IconTotalText + "<>" + Session.LineEnd);
    TickDelay(SlowLine() ? 74 : 20);
    DrawLocalStatusBox();
    ShowIconCap(scan.list.icons.size());
    return true;
}

// Waits for the terminal's reply to one file query.  Each round takes at
// most one received character, so that a "#" typed on either side is seen
// at once; a round that found nothing to take sleeps until the line or the
// keyboard has something, or the clock reaches its next whole second.
ReplyOutcome WaitForReply(std::string& reply) {
    int32_t start = SecondsOfDayNow();
    int32_t limit = SlowLine() ? 4 : 1;
    bool quick = QuickReplies();
    reply.clear();
    for (;;) {
        int32_t now = SecondsOfDayNow();
        bool tookOne = false;
        if (InputWaiting()) {
            char c = static_cast<char>(ReadInputChar());
            tookOne = true;
            // Terminals that end their reply with CR LF leave the LF behind
            // after the wait is over; it belongs to the previous reply.
            if (!(c == '\n' && reply.empty())) reply += c;
        }
        CheckCarrier();
        std::string key = ConsolePollKey();
        if (key == "#" || reply.find('#') != std::string::npos) return ReplyOutcome::Abandoned;
        if (!reply.empty() && reply.back() == '\r' && reply.front() == '1') return ReplyOutcome::Answered;
        if (quick && !reply.empty() && reply.back() == '\r') return ReplyOutcome::NotAnswered;
        if (SecondsSince(start, now) > limit) return ReplyOutcome::NotAnswered;
        if (!tookOne) WaitForActivity(MillisecondsUntilNextSecond());
    }
}

static void ShowFoundMarks(int foundColour, int missingColour) {
    ConsoleColour(foundColour, 1);
    ConsoleLocate(13, 11);
    ConsolePrint("FOUND");
    ConsoleColour(missingColour, 1);
    ConsoleLocate(13, 24);
    ConsolePrint("MISSING");
}

// Judges one icon from its reply; gives its status for the scan copy.
static int16_t JudgeIcon(ScanState& scan, bool answered, const std::string& reply,
                         const IconRecord& record, int32_t recordDate) {
    if (!answered) {
        ShowFoundMarks(8, 12);
        ShowScanResult(0, 0);
        return 0;
    }
    ShowFoundMarks(10, 8);
    CheckCarrier();
    CutReplyFields(reply, scan.replyFields);
    int16_t sizeMatch = ReadNumber(scan.replyFields[2]) == static_cast<double>(record.size) ? 1 : 0;
    int16_t dateMatch = DateValue(scan.replyFields[3]) == recordDate ? 1 : 0;
    ShowScanResult(sizeMatch, dateMatch);
    return (sizeMatch == 1 && dateMatch == 1) ? -1 : 0;
}

// The name as the caller's status scene shows it: a control character
// would end the RIPscrip line, and "|" begin another command, so each
// shows as "?".
static std::string ShownName(std::string name) {
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || u == '|') c = '?';
    }
    return name;
}

// Pass one: every icon asked for and judged.  False when the scan was
// abandoned with "#".  A name that is not a plain file name is never asked
// for: it would make the terminal look outside its icons directory, or
// carry commands of its own; it counts as an icon the caller lacks.
static bool AskForEveryIcon(ScanState& scan) {
    std::string reply;
    for (int32_t k = 1; k <= Session.IconTotal; k++) {
        CheckCarrier();
        IconRecord& record = scan.list.icons[k - 1];
        std::string name = TrimTrailingSpaces(record.name);
        ConsoleColour(13, 1);
        ConsoleLocate(12, 22);
        ConsolePrint(std::string(12, ' '));
        ConsoleLocate(12, 22);
        ConsolePrint(name);
        bool plain = IsPlainFileName(name);
        TransmitText("!|1B00000200M801000F080F0700000407000000" + Session.LineEnd);
        TransmitText("!|1U8M2PGY370000<>Scanning Icon:  " + ShownName(name) + "<>|#|#|#" +
                     Session.LineEnd);
        int32_t recordDate = RecordDateValue(record);
        ReplyOutcome outcome = ReplyOutcome::NotAnswered;
        if (plain) {
            TransmitText(Session.LineEnd + "!|1F030000" + name + Session.LineEnd);
            outcome = WaitForReply(reply);
        }
        if (outcome == ReplyOutcome::Abandoned) return false;
        record.status = JudgeIcon(scan, outcome == ReplyOutcome::Answered, reply, record, recordDate);
        WriteRecord(scan.scanCopy, k, IconRecordToBytes(record), LocScan);
        DrawProgressBar(static_cast<int16_t>(k), 0, Session.IconTotal);
        ConsoleLocate(10, 36);
        if (scan.qmodem) TickDelay(10);
    }
    return true;
}

// Pass two: the failed icons that the working icons directory holds go into
// the send list.  The outside programs that read it run on this system, so
// each line is the icon's host name as found on disk, made absolute.
static void WriteSendList(ScanState& scan) {
    CreateTextFile(scan.sendList, Session.SendListName, LocScan);
    // A list that names an icon twice still sends it once: an archiver
    // refuses two members of one name.
    std::set<std::string> listed;
    for (int32_t k = 1; k <= Session.IconTotal; k++) {
        const IconRecord& record = scan.list.icons[k - 1];
        if (record.status != 0) continue;
        std::string name = TrimTrailingSpaces(record.name);
        std::string path = Session.IconDir + "\\" + name;
        if (IsPlainFileName(name) && FileExists(path)) {
            std::string hostName = AbsoluteHostPath(path);
            if (!listed.insert(hostName).second) continue;
            scan.sendableCount++;
            WriteTextLine(scan.sendList, hostName, LocScan);
        } else {
            ConsoleColour(12, 0);
            ConsolePrintLine(" " + name + "  NOT found in... ");
            ConsolePrintLine(" ...Working Icons Directory (" + Session.IconDir + "\\" + ")!!");
            ConsoleColour(7, 0);
        }
    }
    CloseScanFiles(scan);
}

// Delivery: few missing icons go at once, one by one; more let the caller
// choose.
static void DeliverMissingIcons(ScanState& scan) {
    if (scan.sendableCount == 0) {
        ShowAllPresentScreen();
        return;
    }
    if (Session.MissingCount <= Session.AskLimit) {
        DeliverIcons("C");
        return;
    }
    ShowMissingChoices();
    std::string key;
    do {
        key = GetKey();
    } while (key != "Z" && key != "C" && key != "S" && key != "A");
    if (key == "A") {
        CloseScanFiles(scan);
        ConsoleColour(7, 0);
        EndSession();
        LogEnd("abort");
        EndProgram();
    }
    DeliverIcons(key);
    if (key == "C") {
        ShowAllPresentScreen();
    } else {
        ShowDecompressScreen();
    }
}

void ScanIcons() {
    ScanState scan;
    if (SetUpScan(scan) && AskForEveryIcon(scan)) {
        WriteSendList(scan);
        LogScanResult(scan.sendableCount);
        DeliverMissingIcons(scan);
    } else {
        LogScanStopped();
    }
    EndScan(scan);
}
