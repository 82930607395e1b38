// Delivery: the protocol driver sends the missing icons one by one, the
// door's ready-made archive, or an archive of the missing icons that the
// archiver builds first.
#include <string>

#include "calllog.h"
#include "link.h"
#include "platform.h"
#include "scan.h"
#include "session.h"
#include "talvire.h"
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

// The wait for an outside program ends it when the caller hangs up; the
// door then takes the lost-carrier road instead of going on.
static uint16_t RunOutsideProgram(const std::string& program, const std::string& tail) {
    uint16_t result = RunProgram(program, tail);
    LogProgramRun(program, tail, result);
    CheckCarrier();
    return result;
}

static void RunArchiver(const std::string& tail) {
    RunOutsideProgram(Session.ArchiverProgram, tail);
    TickDelay(12);
}

// Builds the archive of the missing icons from the send list, with the
// caller's screen showing that the work goes on.  Gives the archive's name
// (in the current directory), empty when the door's archive kind is neither
// ZIP nor ARJ.
static std::string BuildMissingArchive() {
    SendStandBy("00");
    std::string kind = UpperCaseLetters(SplitFileSpec(Session.IconArchive).extension);
    std::string listArgument = " @" + OutsideName(Session.SendListName);
    std::string archiveName;
    if (kind == ".ZIP") {
        archiveName = Session.ChosenDoorCode + ".zip";
        if (Session.ArchiverOptions.empty()) {
            RunArchiver(archiveName + listArgument);
        } else {
            RunArchiver(Session.ArchiverOptions + " " + archiveName + listArgument);
        }
    }
    SendStandBy("01");
    if (kind == ".ARJ") {
        archiveName = Session.ChosenDoorCode + ".arj";
        if (Session.ArchiverOptions.empty()) {
            RunArchiver("-a " + archiveName + listArgument);
        } else {
            RunArchiver("-a" + Session.ArchiverOptions + archiveName + listArgument);
        }
    }
    SendStandBy("05");
    return archiveName;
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
        return;
    }
    // A failed transfer keeps the archive: the next "Z" builds onto it.
    ConsoleColour(14, 4);
    ConsoleLocate(20, 1);
    ConsolePrintLine("      Transfer Error or Abort by user. Transfer incomplete!       ");
    ConsoleLocate(23, 1);
    ConsolePrintLine("   Hit any Key to Continue...on to " + Session.BbsName);
}

void DeliverIcons(const std::string& choice) {
    std::string command = "port " + Session.PortText + " pB1024 sz ";
    std::string archiveName;
    LogDelivery(choice);
    if (choice == "C") {
        command += "@" + OutsideName(Session.SendListName);
        // Puts the caller's terminal into block transfer mode, so that the
        // icons land in its icon directory.
        TransmitText(std::string(1, '\x01') + "|9" + Session.Esc + "07040000<>\r");
    } else if (choice == "S") {
        command += OutsideName(Session.IconArchive);
    } else if (choice == "Z") {
        archiveName = BuildMissingArchive();
        command += archiveName;
        SendStandBy("07");
        TransmitText("!|c00|Y00000100!|@0R50 DONE..." + Session.LineEnd);
    }
    uint16_t result = RunOutsideProgram(Session.ProtocolDriver, command);
    ReportTransfer(result, choice, archiveName);
}
