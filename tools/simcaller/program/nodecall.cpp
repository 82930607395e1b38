// `call`: one call of the simulated caller against a node the sysop built,
// through the door and driver installed.  The node is read with the door's
// own readers, from the node's directory, as the door will read it; nothing
// of it is changed except by the door itself (its call log, its work files)
// and a DOOR.SYS written for the call when the BBS has left none, which goes
// again after it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "callcommands.h"
#include "platform.h"
#include "playcall.h"
#include "process.h"
#include "startup.h"
#include "toolbox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int Refuse(const std::string& message) {
    fprintf(stderr, "talvire-simcaller: %s\n", message.c_str());
    return ExitFailed;
}

// The door installed with this program: the one beside it, else the first
// on PATH.
std::string FindTheDoor() {
    std::string beside = ThisProgramsDir() + "/talvire";
    if (!ThisProgramsDir().empty() && access(beside.c_str(), X_OK) == 0) return beside;
    return FindProgram("talvire", "");
}

// The node as the door reads it for this call.
struct Node {
    std::string dir;
    std::string configName;
    ConfigItemList items;
    CatalogueReading catalogue;
    std::string dropPath;     // the DOOR.SYS the door reads, as a host path
    DropFileReading drop;
    std::string writtenDrop;  // the DOOR.SYS written for the call; "" when the BBS's was there
};

bool ReadTheConfiguration(const NodeCallOptions& o, Node& node, std::string& why) {
    ConfigReading config = ReadConfigurationFiles(o.node, DefaultConfigFileName, WildcatNodeId());
    node.configName = config.fileName;
    node.items = config.items;
    if (!config.fault.haltCode.empty()) {
        why = node.dir + " holds no " + config.fileName + " (the door would halt with " + config.fault.haltCode +
              "): write node " + o.node + "'s configuration there, as the sysop's guide shows";
        return false;
    }
    if (config.fault.errorNumber != 0) {
        why = "cannot read " + config.fileName + " in " + node.dir + " (the door would stop with error " +
              std::to_string(config.fault.errorNumber) + ")";
        return false;
    }
    if (node.items[ConfigDropFileType] != DoorSysType) {
        why = config.fileName + " line " + std::to_string(ConfigDropFileType) + " is not " + DoorSysType +
              " (the door would halt with " + CodeNotDoorSys + ")";
        return false;
    }
    return true;
}

bool ReadTheCatalogue(const NodeCallOptions& o, Node& node, std::string& why) {
    std::string bytes;
    int error = ReadFileBytes("TALVIXX.DAT", bytes);
    if (error == 53 || error == 76) {
        why = node.dir + " holds no door catalogue TALVIXX.DAT (the door would make an empty one and list no "
                         "doors): add the doors with talvire-setup doors add";
        return false;
    }
    if (error != 0) {
        why = "cannot read TALVIXX.DAT in " + node.dir + " (the door would stop with error " + std::to_string(error) +
              ")";
        return false;
    }
    node.catalogue = CatalogueFromBytes(bytes);
    if (node.catalogue.doors.empty()) {
        why = "the door catalogue TALVIXX.DAT in " + node.dir + " lists no doors";
        return false;
    }
    if (o.door != "DOOR" && FirstDoorWithCode(node.catalogue, o.door) == 0) {
        why = "TALVIXX.DAT in " + node.dir + " has no door " + o.door + " (talvire-setup doors list shows the codes)";
        return false;
    }
    return true;
}

// The highest level any door asks, so that a DOOR.SYS of this call opens
// every door of the catalogue.
int32_t HighestDoorLevel(const CatalogueReading& catalogue) {
    int32_t highest = 0;
    for (const DoorRecord& door : catalogue.doors) {
        DoorNumbers numbers = ReadDoorNumbers(door);
        if (numbers.securityLevelError == 0 && numbers.securityLevel > highest) highest = numbers.securityLevel;
    }
    return highest;
}

// A whole DOOR.SYS as a BBS writes it for a remote caller on COM1.
std::string TrialDoorSys(const std::string& nodeNumber, int32_t level) {
    char today[16] = {};
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(today, sizeof today, "%m/%d/%y", &local);
    std::string text;
    for (const std::string& line :
         {std::string("COM1:"), std::string("38400"), std::string("8"), nodeNumber, std::string("38400"),
          std::string("Y"), std::string("Y"), std::string("Y"), std::string("Y"), std::string("TRIAL CALLER"),
          std::string("TALVIRE-SIMCALLER"), std::string("555 555-0100"), std::string("555 555-0101"),
          std::string("TRIAL"), std::to_string(level), std::string("1"), std::string(today), std::string("3600"),
          std::string("60"), std::string("GR")})
        text += line + "\r\n";
    return text;
}

// The node's DOOR.SYS: the BBS's when it left one, else one written for
// this call into the directory the configuration names.
bool TakeTheDropFile(const NodeCallOptions& o, Node& node, std::string& why) {
    bool multiNode = IsWildcatMultiNode(node.items[ConfigBbsType], node.items[ConfigMultiNodeFlag]);
    std::string location = DropFileLocation(node.items[ConfigDropFileDir], multiNode ? WildcatNodeId() : "");
    node.dropPath = AbsoluteHostPath(location);
    node.drop = ReadDoorSysFile(location);
    if (node.drop.fault.haltCode.empty()) {
        if (!node.drop.fault.EndsDoor()) return true;
        std::string error = " (the door would stop with error " + std::to_string(node.drop.fault.errorNumber) + ")";
        if (!node.drop.textRead)
            why = "cannot read DOOR.SYS at " + node.dropPath + error;
        else if (node.drop.faultLine != 0)
            why = node.dropPath + " line " + std::to_string(node.drop.faultLine) +
                  " does not fit a signed 32-bit number" + error;
        else
            why = node.dropPath + " has " + std::to_string(node.drop.lineCount) + " lines of the " +
                  std::to_string(DropLineCount) + " the door reads" + error;
        return false;
    }
    std::string folder = fs::path(node.dropPath).parent_path().string();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        why = "the directory " + folder + ", where " + node.configName + " line " +
              std::to_string(ConfigDropFileDir) + " says the BBS writes DOOR.SYS, does not exist";
        return false;
    }
    std::string text = TrialDoorSys(o.node, HighestDoorLevel(node.catalogue));
    // A new file only: one the BBS writes meanwhile is never overwritten.
    FILE* out = fopen(node.dropPath.c_str(), "wx");
    bool written = out && fwrite(text.data(), 1, text.size(), out) == text.size();
    int failure = errno;
    if (out && fclose(out) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) {
        if (out) unlink(node.dropPath.c_str());
        why = "cannot write a DOOR.SYS for the call at " + node.dropPath + ": " + strerror(failure);
        return false;
    }
    node.writtenDrop = text;
    node.drop = DoorSysFromText(text);
    return true;
}

// The setting that names the line of the port the door opens, worked out
// as the door does: DOOR.SYS line 1 names COM1 or COM2, or configuration
// line 2 gives an IRQ and line 3 the port's address.  "" with the reason
// when the door would open no line.
std::string LineSettingOf(const Node& node, std::string& why) {
    PortReading port = ReadPortSettings(node.drop.lines[1], node.items[ConfigIrqSetting],
                                        node.items[ConfigBaseAddress], node.items[ConfigPortSpeed]);
    std::string shown = node.dropPath + " line 1 \"" + node.drop.lines[1] + "\"";
    if (port.noPortLine) {
        why = shown + " names no port";
        return "";
    }
    if (port.fault.errorNumber != 0) {
        why = "the door would stop with error " + std::to_string(port.fault.errorNumber) + " reading its port from " +
              shown + " and " + node.configName + " lines 2 to 4";
        return "";
    }
    if (!port.fault.haltCode.empty()) {
        why = shown + " needs an IRQ and port address on " + node.configName + " lines 2 and 3 (the door would halt with " +
              port.fault.haltCode + ")";
        return "";
    }
    if (port.portNumber == 0) {
        why = port.configuredUart
                  ? node.configName + " line 2 gives an IRQ but line 3 no port address: the door opens no line"
                  : shown + " is a local logon: the door sends nothing down any line" +
                        (node.writtenDrop.empty() ? " (without a DOOR.SYS there the call writes one of its own)" : "");
        return "";
    }
    return PortSettingName(port.portNumber);
}

// The hot key of the first door on the list's first page that the caller
// may use and can press: GetKey gives upper case, "+" pages, "Q" quits, and
// a key earlier on the page chooses that earlier door.
std::string FirstChoosableHotKey(const Node& node) {
    const std::vector<DoorRecord>& doors = node.catalogue.doors;
    std::string seen;
    for (size_t r = 0; r < doors.size() && r < 14; r++) {
        const std::string& key = doors[r].hotKey;
        if (key.size() != 1) continue;
        char c = key[0];
        bool earlier = seen.find(c) != std::string::npos;
        seen += c;
        DoorNumbers numbers = ReadDoorNumbers(doors[r]);
        bool open = numbers.securityLevelError == 0 && node.drop.callerSecurity >= numbers.securityLevel;
        if (!open || earlier || c <= ' ' || c == '+' || c == 'Q' || (c >= 'a' && c <= 'z')) continue;
        return key;
    }
    return "";
}

// The icons the caller has, copied with their times (the door compares
// dates) onto the caller's disk of this call.
bool CopyTheIcons(const std::string& from, const std::string& disk, size_t& count, std::string& why) {
    std::error_code ec;
    fs::create_directories(disk, ec);
    count = 0;
    if (from.empty()) return true;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        fs::path to = fs::path(disk) / entry.path().filename();
        fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::last_write_time(to, fs::last_write_time(entry.path(), ec), ec);
        if (ec) {
            why = "cannot copy " + entry.path().string() + ": " + ec.message();
            return false;
        }
        count++;
    }
    if (ec) why = "cannot read the directory " + from + ": " + ec.message();
    return !ec;
}

// The user's environment for the door, without any line setting of its
// own (the call names its line) and without telnet (the line carries
// none); the door's other settings stay as the sysop set them.
std::vector<std::string> DoorEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        if (entry.rfind("TALVIRE_COM", 0) == 0 || entry.rfind("TALVIRE_UART_", 0) == 0 ||
            entry.rfind("TALVIRE_TELNET", 0) == 0)
            continue;
        env.push_back(entry);
    }
    return env;
}

// The call log the door writes: the sysop's own when TALVIRE_LOG names one
// (a relative name from the node's directory, as the door takes it), else
// one of the call's.
void ChooseTheLog(CallSetup& setup, const std::string& scratch) {
    const char* sysops = getenv("TALVIRE_LOG");
    if (sysops && *sysops) {
        setup.logPath = fs::absolute(fs::path(setup.nodeDir) / sysops).string();
    } else {
        setup.logPath = scratch + "/CALL.LOG";
        std::erase_if(setup.environment, [](const std::string& entry) { return entry.rfind("TALVIRE_LOG=", 0) == 0; });
        setup.environment.push_back("TALVIRE_LOG=" + setup.logPath);
    }
    std::error_code ec;
    uintmax_t size = fs::file_size(setup.logPath, ec);
    setup.logFrom = ec ? 0 : size;
}

void RemoveTheWrittenDropFile(const Node& node) {
    if (node.writtenDrop.empty()) return;
    std::string now;
    FileKind kind = FileKind::Missing;
    if (ReadHostFileBytes(node.dropPath, now, WholeFileAccess::ReadOnly, kind) == 0 && now == node.writtenDrop) {
        unlink(node.dropPath.c_str());
        return;
    }
    printf("--- DOOR.SYS at %s changed during the call (the BBS wrote it?); it is left as it is.\n",
           node.dropPath.c_str());
}

void PrintTheCall(const NodeCallOptions& o, const Node& node, const CallSetup& setup, size_t icons) {
    printf("Calling node %s in %s: %s %s %s\n", o.node.c_str(), node.dir.c_str(), setup.doorProgram.c_str(),
           o.node.c_str(), o.door.c_str());
    printf("DOOR.SYS: %s, %s (%s, %s, security level %d).\n", node.dropPath.c_str(),
           node.writtenDrop.empty() ? "the BBS's, as it stands" : "written for this call and removed after it",
           node.drop.lines[1].c_str(), node.drop.lines[10].c_str(), node.drop.callerSecurity);
    printf("The line: %s names the caller's pseudo-terminal; %s line %d names the protocol driver %s.\n",
           setup.lineSetting.c_str(), node.configName.c_str(), ConfigProtocolDriver,
           node.items[ConfigProtocolDriver].c_str());
    if (o.hasDir.empty())
        printf("The caller has no icon files; it receives into %s.\n", setup.diskDir.c_str());
    else
        printf("The caller has %zu file(s) of %s; it receives into %s.\n", icons, o.hasDir.c_str(),
               setup.diskDir.c_str());
    printf("Keys: %s.\n", PlanText(setup.plan).c_str());
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        printf("The sysop's console follows on this terminal.\n");
        fflush(stdout);
        sleep(2);
    }
    fflush(stdout);
}

// What a sysop reads at the end: the call's verdict, and where to look when
// the door stopped on something of the node.
int Verdict(const CallOutcome& outcome, const NodeCallOptions& o) {
    std::string fault = CallFault(outcome);
    if (fault.empty()) {
        printf("--- The call ended normally%s.\n",
               outcome.logEnd.empty() ? "" : (" (the door's log: end " + outcome.logEnd + ")").c_str());
        return ExitDone;
    }
    printf("--- The call did not end normally: %s.\n", fault.c_str());
    for (const char* nodeFault : {"halt ", "stop ", "error ", "refused"})
        if (outcome.logEnd.rfind(nodeFault, 0) == 0)
            printf("--- 'talvire-setup check %s' in %s tells what the door met.\n", o.node.c_str(), o.nodeDir.c_str());
    return ExitFailed;
}

}  // namespace

int CallNode(const NodeCallOptions& options) {
    NodeCallOptions o = options;
    std::error_code ec;
    for (const std::string& dir : {o.nodeDir, o.hasDir})
        if (!dir.empty() && !fs::is_directory(dir, ec))
            return Refuse(dir + (fs::exists(dir, ec) ? ": not a directory" : ": no such directory"));
    std::vector<std::string> keys;
    std::string bad;
    if (o.keysGiven && !ParseKeys(o.keys, keys, bad)) return Refuse("--keys " + o.keys + ": " + bad);
    // The door reads its command line in upper case.
    o.door = UpperCaseLetters(o.door);
    Node node;
    node.dir = fs::absolute(o.nodeDir).lexically_normal().string();
    if (!o.hasDir.empty()) o.hasDir = fs::absolute(o.hasDir).lexically_normal().string();
    std::string doorProgram = FindTheDoor();
    if (doorProgram.empty()) return Refuse("cannot find the door talvire beside this program or on PATH");
    // The node's names are the door's, relative to the node's directory.
    if (chdir(node.dir.c_str()) != 0) return Refuse(node.dir + ": " + strerror(errno));

    std::string why;
    if (!ReadTheConfiguration(o, node, why) || !ReadTheCatalogue(o, node, why)) return Refuse(why);
    CallSetup setup;
    setup.plan.given = o.keysGiven;
    setup.plan.keys = keys;
    std::string scratch = MakeScratchDir("talvire-call");
    if (scratch.empty()) return Refuse(std::string("cannot make a temporary directory: ") + strerror(errno));
    setup.diskDir = scratch + "/CALLER";
    size_t icons = 0;
    if (!CopyTheIcons(o.hasDir, setup.diskDir, icons, why) || !TakeTheDropFile(o, node, why)) {
        fs::remove_all(scratch, ec);
        return Refuse(why);
    }
    setup.lineSetting = LineSettingOf(node, why);
    if (!o.keysGiven && o.door == "DOOR") {
        setup.plan.hotKey = FirstChoosableHotKey(node);
        if (setup.plan.hotKey.empty() && why.empty())
            why = "no door on the first page of TALVIXX.DAT is open to security level " +
                  std::to_string(node.drop.callerSecurity) + " (DOOR.SYS line 15) with a hot key a caller can "
                  "press; give --keys or --door";
    }
    if (setup.lineSetting.empty() || !why.empty()) {
        RemoveTheWrittenDropFile(node);
        fs::remove_all(scratch, ec);
        return Refuse(why);
    }
    setup.doorProgram = doorProgram;
    setup.doorWords = {o.node, o.door};
    setup.nodeDir = node.dir;
    setup.environment = DoorEnvironment();
    ChooseTheLog(setup, scratch);
    setup.bps = o.bps;
    setup.roundTripMs = o.roundTripMs;
    PrintTheCall(o, node, setup, icons);

    Files before = DiskContents(setup.diskDir);
    CallOutcome outcome = PlayCall(setup);
    PrintCallAccount(outcome, before, setup.diskDir, scratch);
    RemoveTheWrittenDropFile(node);
    fs::remove_all(scratch, ec);
    return Verdict(outcome, o);
}
