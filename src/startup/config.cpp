// The node's configuration file: thirteen lines, each one item, found from
// the command line's first word (and, on a Wildcat multi-node BBS, from the
// node number the BBS puts in WCNODEID).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

static_assert(std::is_same_v<ConfigItemList, decltype(SessionFacts::ConfigItems)>);

bool IsWildcatMultiNode(const std::string& bbsType, const std::string& multiNodeFlag) {
    return bbsType == WildcatBbsType && multiNodeFlag == ConfigYes;
}

std::string WildcatNodeId() {
    const char* node = std::getenv("WCNODEID");
    return node ? node : "";
}

std::string NodeConfigFileName(const std::string& node) { return "TALVIRE" + node + ".CFG"; }

// Reads the file's lines over the items from item 1 on; false when it
// halts or fails instead.  A missing file is told by a directory search,
// so one that is there but cannot be read is an error, not the halt.
static bool ReadConfigFile(ConfigReading& reading, const std::string& fileName, const char* haltCode) {
    reading.fileName = fileName;
    if (!FileExists(fileName)) {
        reading.fault.haltCode = haltCode;
        return false;
    }
    std::string text;
    if (int error = ReadFileBytes(fileName, text)) {
        reading.fault.errorNumber = error;
        reading.fault.location = LocConfiguration;
        return false;
    }
    std::vector<std::string> lines = TextLines(text, ConfigLineCount);
    for (size_t n = 0; n < lines.size(); n++) reading.items[n + 1] = lines[n];
    reading.itemsSupplied = std::max(reading.itemsSupplied, static_cast<int>(lines.size()));
    reading.filesRead++;
    return true;
}

// A node number (from the command line or from WCNODEID) picks the
// node's own file, TALVIREn.CFG.
static void ReadNodeConfig(ConfigReading& reading) {
    reading.configFileName = NodeConfigFileName(reading.nodeOrPath);
    ReadConfigFile(reading, reading.configFileName, CodeNodeConfigMissing);
}

ConfigReading ReadConfigurationFiles(const std::string& nodeOrPath, const std::string& configFileName,
                                     const std::string& wildcatNodeId, const ConfigItemList& items) {
    ConfigReading reading;
    reading.nodeOrPath = nodeOrPath;
    reading.configFileName = configFileName;
    reading.items = items;
    if (nodeOrPath.size() > 2) {
        // A path: that file and no other.
        ReadConfigFile(reading, nodeOrPath, CodeConfigPathMissing);
    } else if (nodeOrPath.empty()) {
        if (ReadConfigFile(reading, configFileName, CodeDefaultConfigMissing) &&
            IsWildcatMultiNode(reading.items[ConfigBbsType], reading.items[ConfigMultiNodeFlag])) {
            // The shared file only says that each node has its own; the
            // BBS tells which node this is.
            reading.nodeOrPath = wildcatNodeId;
            ReadNodeConfig(reading);
        }
    } else {
        ReadNodeConfig(reading);
    }
    return reading;
}

// The halt frame shared by XC001, XC003 and XC005: what could not be found
// and what the BBS passed on the command line.
[[noreturn]] static void HaltMissingConfig(const std::string& missingName, const std::string& code) {
    ConsoleBeginReport();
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

static void NameConfigItems() {
    const auto& item = Session.ConfigItems;
    Session.BbsType = item[ConfigBbsType];
    Session.IrqSetting = item[ConfigIrqSetting];
    Session.BaseAddressText = item[ConfigBaseAddress];
    Session.PortSpeed = item[ConfigPortSpeed];
    Session.MultiNodeFlag = item[ConfigMultiNodeFlag];
    Session.DropFileDir = item[ConfigDropFileDir];
    Session.DropFileType = item[ConfigDropFileType];
    Session.WorkDir = item[ConfigWorkDir];
    Session.ProtocolDriver = item[ConfigProtocolDriver];
    Session.ArchiverProgram = item[ConfigArchiverProgram];
    Session.ArchiverOptions = item[ConfigArchiverOptions];
    Session.QModemWarnFlag = item[ConfigQModemWarnFlag];
    Session.BbsName = TrimSpaces(item[ConfigBbsName]);
}

void ReadConfiguration() {
    ConfigReading reading =
        ReadConfigurationFiles(Session.NodeOrPath, Session.ConfigFileName, WildcatNodeId(), Session.ConfigItems);
    Session.NodeOrPath = reading.nodeOrPath;
    LogNoteCaller();
    Session.ConfigFileName = reading.configFileName;
    Session.ConfigItems = reading.items;
    // Named as soon as one file is read: a halt for a Wildcat node's
    // missing file comes after the shared file has been named.
    if (reading.filesRead > 0) NameConfigItems();
    if (!reading.fault.haltCode.empty()) HaltMissingConfig(reading.fileName, reading.fault.haltCode);
    if (reading.fault.errorNumber != 0) RaiseError(reading.fault.errorNumber, reading.fault.location);
    TickDelay(11);
}
