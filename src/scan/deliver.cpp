// Delivery: the protocol driver sends the missing icons one by one, the
// door's ready-made archive, or an archive of the missing icons that the
// archiver builds first.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "scan.h"
#include "session.h"
#include "toolbox.h"

// The outside programs are programs of this system and read its own names:
// every file named on their command lines is given as the resolver finds it
// on disk, made absolute.
static std::string OutsideName(const std::string& dosName) {
    return dosName.empty() ? dosName : AbsoluteHostPath(dosName);
}

static void SendStandBy(const std::string& colour) {
    TransmitText("!|c" + colour + "|Y00000100!|@0R4QSTAND BY...|@0R50Compressing|@0R5AIcons..." +
                 Session.LineEnd);
}

// ------------------------------------------------ the scan's archive directory

// Every "Z" builds its archive afresh in a directory of its own, named by
// the scan's digits (those of its send list) in the work directory and made
// exclusively: nodes sharing the work directory never build into, send or
// delete each other's archive, and an archive kept after a failed transfer
// is never added onto.  Digits whose directory exists (a kept archive, or
// another scan's) are passed over.  Empty when no directory can be made.
static std::string MakeArchiveDir() {
    std::string base = Session.SendListName;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    size_t digitsAt = base.find_last_not_of("0123456789") + 1;  // 0 when all digits
    std::string prefix = base.substr(0, digitsAt);
    long n = std::atol(base.c_str() + digitsAt);
    for (int attempt = 0; attempt < 1000; attempt++, n++) {
        std::string dir = AbsoluteHostPath(prefix + std::to_string(n));
        Claim claim = ClaimNewDirectory(dir);
        if (claim == Claim::Claimed) return dir;
        if (claim == Claim::Failed) break;
    }
    return "";
}

// The missing-icons archive: the door code and the extension, in the
// scan's own directory; the caller still receives the bare name.
static std::string MissingArchiveName(const std::string& extension) {
    Session.ArchiveDir = MakeArchiveDir();
    if (Session.ArchiveDir.empty()) return "";
    std::string name = Session.ArchiveDir + "/" + Session.ChosenDoorCode + extension;
    KeepScratchPath(ScratchArchiveDir, Session.ArchiveDir);
    KeepScratchPath(ScratchArchive, name);
    return name;
}

// -------------------------------------------------------- the outside programs

// The wait for an outside program ends it when the caller hangs up; the
// door then takes the lost-carrier road instead of going on.  What the
// program writes never reaches the caller: where it would, the call log
// keeps it.
// A protocol driver's files and times, from its report, go into the log
// before its run.
static uint16_t RunOutsideProgram(const std::string& program, const CommandWords& words,
                                  ProgramHandles handles) {
    handles.keepText = CallLogKept();
    long started = MonotonicMilliseconds();
    uint16_t result = RunProgram(program, words, handles);
    LogProgramText(handles.text);
    if (handles.onReport) LogTransfers(Session.TransferFiles, words.back(), MonotonicMilliseconds() - started);
    LogProgramRun(program, words, result);
    CheckCarrier();
    return result;
}

// The archiver reads nothing from the caller and writes only for the sysop.
static void RunArchiver(const CommandWords& words) {
    ProgramHandles handles;
    handles.inputFromNull = true;
    handles.outputToo = true;
    RunOutsideProgram(Session.ArchiverProgram, words, handles);
    TickDelay(12);
}

// The options as the archiver reads a command tail, with the archive and
// the send list each one word after them.
static void BuildZipArchive(const std::string& archiveName, const std::string& listWord) {
    CommandWords words = TailWords(Session.ArchiverOptions);
    words.push_back(archiveName);
    words.push_back(listWord);
    RunArchiver(words);
}

// ARJ's switches run straight into the archive name ("-a-yGAME.arj"), as
// this system has always written them; the name is still never split.
static void BuildArjArchive(const std::string& archiveName, const std::string& listWord) {
    std::string switches = Session.ArchiverOptions.empty() ? "-a " : "-a" + Session.ArchiverOptions;
    CommandWords words = TailWords(switches);
    char last = switches.back();
    if (last == ' ' || last == '\t') words.push_back(archiveName);
    else words.back() += archiveName;
    words.push_back(listWord);
    RunArchiver(words);
}

// Builds the archive of the missing icons from the send list, with the
// caller's screen showing that the work goes on.  Gives the archive's name,
// empty when the door's archive kind is neither ZIP nor ARJ.
static std::string BuildMissingArchive() {
    SendStandBy("00");
    std::string kind = UpperCaseLetters(SplitFileSpec(Session.IconArchive).extension);
    std::string listWord = "@" + OutsideName(Session.SendListName);
    std::string archiveName;
    if (kind == ".ZIP") {
        archiveName = MissingArchiveName(".zip");
        if (!archiveName.empty()) BuildZipArchive(archiveName, listWord);
    }
    SendStandBy("01");
    if (kind == ".ARJ") {
        archiveName = MissingArchiveName(".arj");
        if (!archiveName.empty()) BuildArjArchive(archiveName, listWord);
    }
    SendStandBy("05");
    return archiveName;
}

// ------------------------------------------------------ the transfer's progress

// The sysop's console shows the file being sent on its bottom row, kept up
// to date from the driver's report, as the DOS drivers drew their own
// window on the local screen.
constexpr int ProgressRow = 25;
constexpr size_t ProgressWidth = 79;  // the last column would scroll the screen
constexpr size_t LongestShownName = 24;

// m:ss, or h:mm:ss from an hour.
static std::string DurationText(int64_t seconds) {
    auto twoDigits = [](int64_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    std::string minutes = seconds >= 3600 ? std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60)
                                          : std::to_string(seconds / 60);
    return minutes + ":" + twoDigits(seconds % 60);
}

static std::string ProgressText(size_t number) {
    const TransferFile& file = Session.TransferFiles[number - 1];
    size_t count = Session.TransferFiles.size();
    std::string text = (file.outcome == "skipped" ? " Skipped " : " Sending ") + file.name.substr(0, LongestShownName);
    if (count > 1) text += " (" + std::to_string(number) + " of " + std::to_string(count) + ")";
    text += ": " + std::to_string(file.sent) + " of " + std::to_string(file.size) + " bytes";
    int64_t rate = TransferRate(file);
    if (rate <= 0) return text;
    text += ", " + std::to_string(rate) + " cps";
    if (file.outcome == "taken") return text + ", done";
    if (file.outcome.empty())
        text += ", " + DurationText((std::max<int64_t>(file.size - file.sent, 0) + rate - 1) / rate) + " left";
    return text;
}

// The driver's report channel: each record it understands redraws the row.
static void TakeDriverReport(const std::string& record) {
    size_t number = TakeTransferRecord(Session.TransferFiles, record);
    if (number == 0) return;
    int row = ConsoleCursorRow(), column = ConsoleCursorColumn();
    std::string text = ProgressText(number);
    text.resize(ProgressWidth, ' ');
    ConsoleColour(14, 1);
    ConsoleLocate(ProgressRow, 1);
    ConsolePrint(text);
    ConsoleColour(7, 0);
    ConsoleLocate(row, column);
    ConsoleDrawRowNow(ProgressRow);
}

static void ReportTransfer(uint16_t result, const std::string& choice, const std::string& archiveName) {
    if (result == 0) {
        ConsoleColour(15, 1);
        ConsoleLocate(20, 1);
        ConsolePrintLine("      Good Transfer.... Transfer completed!       ");
        ConsoleColour(14, 0);
        ConsoleLocate(21, 1);
        ConsolePrintLine(" Give your user time to DROP to DOS if needed.");
        ConsoleColour(15, 0);
        ConsoleLocate(23, 1);
        ConsolePrintLine("      Hit any Key to Continue...on to " + Session.BbsName);
        if (choice == "Z" && FileExists(archiveName)) DeleteFileNamed(archiveName, LocDelivery);
        RemoveArchiveDir();
        return;
    }
    // A failed transfer keeps the archive where it is, for the sysop; no
    // later scan builds into that directory or deletes it.
    ForgetArchiveDir();
    ConsoleColour(14, 4);
    ConsoleLocate(20, 1);
    ConsolePrintLine("      Transfer Error or Abort by user. Transfer incomplete!       ");
    ConsoleLocate(23, 1);
    ConsolePrintLine("   Hit any Key to Continue...on to " + Session.BbsName);
}

void DeliverIcons(const std::string& choice) {
    CommandWords command = TailWords("port " + Session.PortText + " pB1024 sz");
    std::string archiveName;
    LogDelivery(choice);
    if (choice == "C") {
        command.push_back("@" + OutsideName(Session.SendListName));
        // Puts the caller's terminal into block transfer mode, so that the
        // icons land in its icon directory.
        TransmitText(std::string(1, '\x01') + "|9" + Session.Esc + "07040000<>\r");
    } else if (choice == "S") {
        command.push_back(OutsideName(Session.IconArchive));
    } else if (choice == "Z") {
        archiveName = BuildMissingArchive();
        if (!archiveName.empty()) command.push_back(archiveName);
        SendStandBy("07");
        TransmitText("!|c00|Y00000100!|@0R50 DONE..." + Session.LineEnd);
    }
    // The driver is handed the door's own line as the port its tail names,
    // so that it sends on this caller's line whatever device the port would
    // stand for.  Its standard input and output stay the door's: a driver
    // of the kind that talks on them reaches the caller there.
    ProgramHandles handles;
    handles.linePort = static_cast<int16_t>(ReadNumber(Session.PortText));
    handles.onReport = TakeDriverReport;
    Session.TransferFiles.clear();
    uint16_t result = RunOutsideProgram(Session.ProtocolDriver, command, handles);
    ReportTransfer(result, choice, archiveName);
}
