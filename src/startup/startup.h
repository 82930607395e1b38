// Start-up: the configuration file, DOOR.SYS, the door catalogue and the port.
//
// Each file has a reader that returns what it found, or the fault with which
// the door would end there, and changes nothing; the door's routine acts on
// that (sets the session facts, halts, stops or raises the error), and the
// set-up tool's checker reports it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "doorrecord.h"

void ReadConfiguration();
void ReadDropFile();
void LookUpDoor();
void OpenCallerPort();

// The end of a coded start-up halt, once its sound has played and its lines
// are printed: " Program halted :" + code in colour 7, 54 ticks, the end.
[[noreturn]] void HaltWithCode(const std::string& code);

// A command line without a door code (no second word) that ends in a halt
// or the door-not-found stop also gets the usage on standard error, after
// the console's own lines (ConsoleAfterword): a sysop who runs the door by
// hand learns what it wants.
inline constexpr char NoDoorCodeUsage[] =
    "talvire: no door code on the command line\n"
    "usage: talvire NODE DOOR | talvire NODE DOORCODE   (talvire --help tells more)\n";
void AddUsageWhenNoDoorCode();

// The codes of the start-up halts.
inline constexpr char CodeConfigPathMissing[] = "XC001";     // the path on the command line
inline constexpr char CodeNodeConfigMissing[] = "XC003";     // TALVIREn.CFG of the node
inline constexpr char CodeDefaultConfigMissing[] = "XC005";  // TALVIRE1.CFG
inline constexpr char CodeNotDoorSys[] = "XD001";            // another kind of drop file
inline constexpr char CodeNoDropFile[] = "XD002";            // no DOOR.SYS where it should be
inline constexpr char CodeNonStandardPort[] = "XD003";       // COM3 and up without a UART setting

// How reading a file ends the door, when it does: a coded halt, or an error
// number and the location that ErrorHandler shows.
struct ReaderFault {
    std::string haltCode;  // "" unless a halt
    int errorNumber = 0;   // 0 unless an error
    int location = 0;
    bool EndsDoor() const { return !haltCode.empty() || errorNumber != 0; }
};

// The lines of a text as the door's text files give them (platform.h), at
// most `most` of them.
std::vector<std::string> TextLines(const std::string& text, int most);

// The one character before the first colon of the port line (or its last
// character); ends the program for an empty line.
std::string GetPort(const std::string& portLine);
int16_t HexDigitValue(const std::string& digit);

// What OpenCallerPort makes of DOOR.SYS line 1 and configuration lines 2
// to 4, without opening anything or ending the program: the port and IRQ
// it passes to OpenPort, or how it ends instead.
struct PortReading {
    bool noPortLine = false;      // line 1 empty: the stop " NO port specified"
    ReaderFault fault;            // error 5 (a colon first), XD003, or 6 (IRQ or speed too large)
    bool configuredUart = false;  // line 2 is not "0": the port is line 3's address
    std::string portText;
    int16_t portNumber = 0;       // 0: no line (a local logon)
    int16_t portIrq = 0;
    int32_t speed = 0;
};
PortReading ReadPortSettings(const std::string& portLine, const std::string& irqSetting,
                             const std::string& baseAddressText, const std::string& portSpeed);

// ------------------------------------------------- the configuration file
// 13 lines, one item each, known by line number.  The default file, a
// node's own file, and the Wildcat multi-node rule (all texts exact).
constexpr int ConfigLineCount = 13;
enum ConfigLine {
    ConfigBbsType = 1,
    ConfigIrqSetting,
    ConfigBaseAddress,
    ConfigPortSpeed,
    ConfigMultiNodeFlag,
    ConfigDropFileDir,
    ConfigDropFileType,
    ConfigWorkDir,
    ConfigProtocolDriver,
    ConfigArchiverProgram,
    ConfigArchiverOptions,
    ConfigQModemWarnFlag,
    ConfigBbsName,
};
using ConfigItemList = std::array<std::string, ConfigLineCount + 1>;  // [0] unused
inline constexpr char DefaultConfigFileName[] = "TALVIRE1.CFG";
inline constexpr char WildcatBbsType[] = "WILDCAT";
// The one text of a yes-or-no item (multi-node, QModem Pro warning) that
// means yes.
inline constexpr char ConfigYes[] = "Y";
std::string NodeConfigFileName(const std::string& node);
bool IsWildcatMultiNode(const std::string& bbsType, const std::string& multiNodeFlag);
// The node number a Wildcat multi-node BBS gives (WCNODEID), "" without one.
std::string WildcatNodeId();

struct ConfigReading {
    ReaderFault fault;           // XC001, XC003, XC005, or a failed read
    std::string nodeOrPath;      // NodeOrPath afterwards: WCNODEID may replace it
    std::string configFileName;  // ConfigFileName afterwards
    std::string fileName;        // the file read last, or the one the halt names
    ConfigItemList items;        // items past a file's end keep the earlier file's
    int itemsSupplied = 0;       // the most lines one file gave (up to 13)
    int filesRead = 0;
};
// The files ReadConfiguration reads for the command line's first word
// (nodeOrPath), starting from `items`: a path of three or more characters
// is that file; one or two characters name the node's own file; none the
// default one, and on a Wildcat multi-node BBS then also the node's own.
ConfigReading ReadConfigurationFiles(const std::string& nodeOrPath, const std::string& configFileName,
                                     const std::string& wildcatNodeId, const ConfigItemList& items = {});

// ------------------------------------------------------------- DOOR.SYS
// Only this drop-file type is read.  The first 20 lines are read.  On a
// Wildcat multi-node BBS the node number follows the directory directly
// (C:\WC\NODE + 2); otherwise wildcatNode is empty.
inline constexpr char DoorSysType[] = "DOORSYS";
constexpr int DropLineCount = 20;
std::string DropFileLocation(const std::string& dropFileDir, const std::string& wildcatNode);

struct DropFileReading {
    ReaderFault fault;   // XD002, a failed read, a short file (62), a number beyond 32 bits (6)
    bool textRead = false;  // the file was read; its lines follow
    std::array<std::string, DropLineCount + 1> lines;  // [0] unused
    int lineCount = 0;   // lines read: 20, or as many as the file has
    int faultLine = 0;   // the line whose number does not fit, when that is the fault
    // Known once the 20 lines are read:
    std::string callerName;        // line 10
    std::string connectSpeedText;  // line 2
    // Known when nothing ended the reading:
    int32_t minutesLeft = 0;       // line 19
    int32_t callerSecurity = 0;    // line 15
};
// A DOOR.SYS text as ReadDropFile takes it.
DropFileReading DoorSysFromText(const std::string& text);
// The same from the file: XD002 when FileExists finds none.
DropFileReading ReadDoorSysFile(const std::string& path);

// --------------------------------------------------------- the catalogue
// The most doors the door counts (DoorCount is signed 16-bit); a catalogue
// of more ends it with overflow (6) when it reads the catalogue.
constexpr size_t MostDoorsCounted = 32767;
struct CatalogueReading {
    std::vector<DoorRecord> doors;  // record n is doors[n - 1]
    size_t partialBytes = 0;        // after the last whole record; never read
    int errorNumber = 0;  // overflow (6): more records than DoorCount holds
};
CatalogueReading CatalogueFromBytes(const std::string& bytes);
// The code the door matches a record by: its field, blanks at both ends
// removed, compared exactly.
std::string DoorCodeOf(const DoorRecord& door);
// The number of the first record with that code; 0 when there is none.
int32_t FirstDoorWithCode(const CatalogueReading& catalogue, const std::string& code);

// A door's two numbers as the door reads them: the security level as a
// signed 32-bit number, the ask limit as a signed 16-bit one, each with the
// overflow (6) reading it meets (else 0).
struct DoorNumbers {
    int32_t securityLevel = 0;
    int16_t askLimit = 0;
    int securityLevelError = 0;
    int askLimitError = 0;
};
DoorNumbers ReadDoorNumbers(const DoorRecord& door);

// Copies the chosen door's fields (trimmed) into the session facts and
// returns the door's security level.
int32_t TakeChosenDoor(const DoorRecord& door, int location);
// Sets AskLimit from a door the caller may use; read only then, so that a
// malformed limit of a door the caller is refused never ends the program.
void TakeAskLimit(const DoorRecord& door, int location);
