// DOOR.SYS, the drop file the BBS writes for the caller: who is calling,
// on which port, at what speed, with what security level and time left.
#include <string>

#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

// On a Wildcat multi-node BBS each node has its own directory, named by
// DropFileDir with the node number right after it (C:\WC\NODE + 2).
std::string DropFileLocation(const std::string& dropFileDir, const std::string& wildcatNode) {
    return dropFileDir + wildcatNode + "\\DOOR.SYS";
}

// Exactly twenty lines; a shorter file is input past its end.  The minutes
// are read before the security level, so line 19 is the one an overflow
// names when both lines hold one.
DropFileReading DoorSysFromText(const std::string& text) {
    DropFileReading drop;
    drop.textRead = true;
    std::vector<std::string> lines = TextLines(text, DropLineCount);
    drop.lineCount = static_cast<int>(lines.size());
    for (size_t n = 0; n < lines.size(); n++) drop.lines[n + 1] = lines[n];
    if (drop.lineCount < DropLineCount) {
        drop.fault = {"", ErrInputPastEnd, LocDropFile};
        return drop;
    }
    drop.callerName = drop.lines[10];
    drop.connectSpeedText = drop.lines[2];
    for (int line : {19, 15}) {
        if (!FitsInt32(ReadNumber(drop.lines[line]))) {
            drop.fault = {"", ErrOverflow, LocDropFile};
            drop.faultLine = line;
            return drop;
        }
    }
    drop.minutesLeft = NumberToInt32(ReadNumber(drop.lines[19]), LocDropFile);
    drop.callerSecurity = NumberToInt32(ReadNumber(drop.lines[15]), LocDropFile);
    return drop;
}

DropFileReading ReadDoorSysFile(const std::string& path) {
    DropFileReading drop;
    if (!FileExists(path)) {
        drop.fault.haltCode = CodeNoDropFile;
        return drop;
    }
    std::string text;
    if (int error = ReadFileBytes(path, text)) {
        drop.fault = {"", error, LocDropFile};
        return drop;
    }
    return DoorSysFromText(text);
}

[[noreturn]] static void HaltNotDoorSys() {
    ConsoleBeginReport();
    SoundEffect(7);
    ConsolePrintLine("");
    ConsolePrintLine("");
    ConsoleColour(10, 0);
    ConsolePrintLine(" QOR only supports DOOR.SYS drop files at this time");
    ConsolePrintLine(" Double check what drop file you specfied in the SETUP program, QORSETUP.");
    HaltWithCode(CodeNotDoorSys);
}

[[noreturn]] static void HaltNoDropFile() {
    ConsoleBeginReport();
    SoundEffect(6);
    ConsoleColour(12, 0);
    ConsolePrintLine("");
    ConsolePrintLine(" Can't locate Drop File!");
    ConsoleColour(14, 0);
    ConsolePrint(" QOR is looking for ");
    ConsoleColour(11, 0);
    ConsolePrintLine(Session.DropFilePath);
    HaltWithCode(CodeNoDropFile);
}

static std::string FindDropFilePath() {
    if (IsWildcatMultiNode(Session.BbsType, Session.MultiNodeFlag)) {
        Session.WildcatNode = WildcatNodeId();
        return DropFileLocation(Session.DropFileDir, Session.WildcatNode);
    }
    return DropFileLocation(Session.DropFileDir, "");
}

void ReadDropFile() {
    if (Session.DropFileType != DoorSysType) HaltNotDoorSys();
    Session.DropFilePath = FindDropFilePath();
    DropFileReading drop = ReadDoorSysFile(Session.DropFilePath);
    if (!drop.fault.haltCode.empty()) HaltNoDropFile();
    for (int n = 1; n <= drop.lineCount; n++) Session.DropLines[n] = drop.lines[n];
    // Until all twenty lines are read the caller is unknown, also to the
    // call log line of the error.
    if (drop.lineCount < DropLineCount) RaiseError(drop.fault.errorNumber, drop.fault.location);
    Session.CallerName = drop.callerName;
    LogNoteCaller();
    if (drop.fault.errorNumber != 0) RaiseError(drop.fault.errorNumber, drop.fault.location);
    Session.MinutesLeft = drop.minutesLeft;
    Session.CallerSecurity = drop.callerSecurity;

    // The time left is only shown to the sysop; the door never enforces it.
    ConsolePrintLine(" User's Time From DoorSys =" + SignedNumberForm(Session.MinutesLeft));
    ConsolePrintLine(Session.CallerName);
    TickDelay(11);

    Session.ConnectSpeedText = drop.connectSpeedText;
}
