// The node's configuration file: thirteen lines, each one item, found from
// the command line's first word (and, on a Wildcat multi-node BBS, from the
// node number the BBS puts in WCNODEID).
#include <cstdlib>
#include <string>

#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

// The halt frame shared by XC001, XC003 and XC005: what could not be found
// and what the BBS passed on the command line.
[[noreturn]] static void HaltMissingConfig(const std::string& missingName, const std::string& code) {
    SoundEffect(6);
    ConsolePrintLine("");
    ConsoleColour(12, 0);
    ConsolePrint(" Can't locate ");
    ConsoleColour(14, 0);
    ConsolePrintLine(missingName);
    ConsoleColour(11, 0);
    ConsolePrintLine(" You passed ``" + Session.NodeOrPath + "'' on the command line.");
    ConsoleColour(7, 0);
    ConsolePrintLine("");
    HaltWithCode(code);
}

// Reads the file's lines into ConfigItems from item 1 on.  Items past the
// end of this file keep what an earlier file put there.
static void ReadConfigLines(const std::string& fileName) {
    TextFile file;
    OpenTextForReading(file, fileName, LocConfiguration);
    int count = 0;
    while (count < ConfigLineCount && !TextAtEnd(file, LocConfiguration)) {
        count++;
        Session.ConfigItems[count] = ReadTextLine(file, LocConfiguration);
    }
    CloseTextFile(file);
}

bool IsWildcatMultiNode(const std::string& bbsType, const std::string& multiNodeFlag) {
    return bbsType == "WILDCAT" && multiNodeFlag == "Y";
}

std::string NodeConfigFileName(const std::string& node) { return "TALVIRE" + node + ".CFG"; }

static void NameConfigItems() {
    const auto& item = Session.ConfigItems;
    Session.BbsType = item[1];
    Session.IrqSetting = item[2];
    Session.BaseAddressText = item[3];
    Session.PortSpeed = item[4];
    Session.MultiNodeFlag = item[5];
    Session.DropFileDir = item[6];
    Session.DropFileType = item[7];
    Session.WorkDir = item[8];
    Session.ProtocolDriver = item[9];
    Session.ArchiverProgram = item[10];
    Session.ArchiverOptions = item[11];
    Session.QModemWarnFlag = item[12];
    Session.BbsName = TrimSpaces(item[13]);
}

// A node number (from the command line or from WCNODEID) picks the
// node's own file, TALVIREn.CFG.
static void ReadNodeConfig() {
    Session.ConfigFileName = NodeConfigFileName(Session.NodeOrPath);
    if (!FileExists(Session.ConfigFileName)) HaltMissingConfig(Session.ConfigFileName, "XC003");
    ReadConfigLines(Session.ConfigFileName);
}

void ReadConfiguration() {
    if (Session.NodeOrPath.size() > 2) {
        // A path: that file and no other.
        if (!FileExists(Session.NodeOrPath)) HaltMissingConfig(Session.NodeOrPath, "XC001");
        ReadConfigLines(Session.NodeOrPath);
    } else if (Session.NodeOrPath.empty()) {
        if (!FileExists(Session.ConfigFileName)) HaltMissingConfig(Session.ConfigFileName, "XC005");
        ReadConfigLines(Session.ConfigFileName);
        NameConfigItems();
        if (IsWildcatMultiNode(Session.BbsType, Session.MultiNodeFlag)) {
            // The shared file only says that each node has its own; the
            // BBS tells which node this is.
            const char* node = std::getenv("WCNODEID");
            Session.NodeOrPath = node ? node : "";
            ReadNodeConfig();
        }
    } else {
        ReadNodeConfig();
    }
    NameConfigItems();
    TickDelay(11);
}
