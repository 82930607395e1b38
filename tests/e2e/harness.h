// End-to-end harness: runs the real talvire binary in a node directory with
// its caller's line on one pseudo-terminal (played by the simulated caller)
// and its standard input and output on a second pseudo-terminal that plays
// the sysop's console, whose screen is kept as 80 x 25 cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simcaller.h"

// ----------------------------------------------------------- node fixtures
// A fresh directory under the test temp area; removed by RemoveTree.
std::string MakeTempDir(const std::string& tag);
void RemoveTree(const std::string& path);
// A fresh temporary directory (MakeTempDir), removed when the test leaves
// the scope, also through a failed ASSERT.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& dir);  // names, sorted
// Sets a file's modification time to a local date "MM-DD-YY" (or
// "MM-DD-YYYY") and time "hh:mm:ss".
void SetFileDate(const std::string& path, const std::string& date, const std::string& time = "12:00:00");

// Lines joined, each followed by CR LF (pass "\n" for Linux-style files).
std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n");
// How many lines a text has: its LF characters.
int LineCount(const std::string& text);

// The 13 configuration lines; fields left as given.
struct ConfigLines {
    std::string bbsType = "GENERIC";
    std::string irqSetting = "0";
    std::string baseAddress = "";
    std::string portSpeed = "0";
    std::string multiNode = "N";
    std::string dropFileDir = ".";
    std::string dropFileType = "DOORSYS";
    std::string workDir = "";
    std::string protocolDriver = "";
    std::string archiverProgram = "/usr/bin/7z";
    std::string archiverOptions = "a -tzip -bd -y";
    std::string qmodemWarn = "N";
    std::string bbsName = "Test BBS";
};
std::string ConfigText(const ConfigLines& c, const std::string& end = "\r\n");

// A DOOR.SYS of `lineCount` lines (20 by default, more allowed).
struct DropFileLines {
    std::string port = "COM1:";
    std::string speed = "38400";
    std::string name = "JOHN CALLER";
    std::string security = "100";
    std::string minutes = "45";
    int lineCount = 20;
};
std::string DoorSysText(const DropFileLines& d, const std::string& end = "\r\n");

// One 260-byte catalogue record; texts are blank padded to their widths
// (securityLevel and askLimit right-aligned unless given at full width).
struct DoorEntry {
    std::string code, hotKey, title, infoFile, iconListFile, iconArchive, iconDir;
    std::string securityLevel = "0", askLimit = "5";
};
std::string DoorRecordBytes(const DoorEntry& e);

// One 38-byte icon list record.
struct IconEntry {
    std::string name;
    int32_t size = 0;
    std::string date;  // as stored, for example "01-31-94"
};
std::string IconRecordBytes(const IconEntry& e);

// Whether this process may give a door a mount namespace of its own
// (DoorOptions::readOnlyDirectory).
bool CanMountForDoor();

// The path of the built door binary and of the project's protocol driver.
std::string TalvireBinary();
std::string ZmodemDriverBinary();

// --------------------------------------------------------------- door runs
struct ConsoleScreen {
    unsigned char character[25][80];
    unsigned char foreground[25][80];
    unsigned char background[25][80];
    int cursorRow = 1, cursorColumn = 1;  // 1-based
    // Row r (1-based) as CP437 bytes, trailing blanks removed.
    std::string Row(int r) const;
    // The text at row r from column c (1-based), n characters.
    std::string Text(int r, int c, int n) const;
    // First row (1-based) holding text, or 0.
    int FindRow(const std::string& text) const;
};

struct DoorOptions {
    std::string dir;                                         // the door's current directory
    std::vector<std::string> args;                           // command-line words
    std::vector<std::pair<std::string, std::string>> env;    // added to the environment
    int comPort = 1;        // the line is offered as TALVIRE_COM<comPort>; 0: no line
    std::string lineEnvName;  // instead of TALVIRE_COM<n>, e.g. "TALVIRE_UART_2E8"
    bool consoleIsTerminal = true;  // stdin/stdout on the console pty, else /dev/null
    // The line is a socket (one end of a socket pair, as descriptor 3 and
    // offered as fd:3), as a BBS passes a telnet caller, instead of a
    // pseudo-terminal.  The caller sees the end of the stream once the door
    // and its children have closed it.
    bool socketLine = false;
    // With socketLine: a TCP connection over the loopback interface instead
    // of a socket pair, as a BBS's socket relay hands the door its caller
    // (the simulated caller holds the far end, with the kernel's default
    // options: Nagle's algorithm and delayed acknowledgements).
    bool tcpLine = false;
    bool childSignalIgnored = false;  // started with SIGCHLD ignored, as some BBSes do
    bool lineHangsUpOnClose = false;  // HUPCL set on the line, as a serial port's default has it
    long fileSizeLimit = 0;  // > 0: no file the door writes grows past this (a full disk)
    // Made read-only for the door alone (a read-only bind mount in a mount
    // namespace of its own; needs root, see CanMountForDoor).
    std::string readOnlyDirectory;
};

struct DoorRun;  // opaque
using DoorRunPtr = std::unique_ptr<DoorRun, void (*)(DoorRun*)>;

DoorRunPtr StartDoor(const DoorOptions& door, const CallerProfile& caller);

SimCaller& Caller(DoorRun& run);
// All bytes the door sent on the caller's line so far.
std::string LineReceived(DoorRun& run);
long WaitForLine(DoorRun& run, const std::string& needle, double seconds, long from = 0);
void SendToDoor(DoorRun& run, const std::string& bytes);  // the caller types
void HangUp(DoorRun& run);

// The sysop's console.
ConsoleScreen Screen(DoorRun& run);
bool WaitForConsole(DoorRun& run, const std::string& text, double seconds);
void SendConsoleKeys(DoorRun& run, const std::string& bytes);  // the sysop types
std::string ConsoleBytes(DoorRun& run);  // raw bytes the door wrote to its terminal

// Waits for the door to end; false on time-out.  exitCode gets the exit
// status (or 128 + signal).
bool WaitForExit(DoorRun& run, double seconds, int* exitCode = nullptr);
// Seconds from StartDoor to the door's end (after WaitForExit).
double RunSeconds(DoorRun& run);
// Process ids still alive in the door's process group after it ended.
std::vector<int> LeftoverProcesses(DoorRun& run);
// The door's own process id (-1 when it was not started).  Once the door
// has ended the number may belong to another process: signal with SignalDoor.
int DoorProcessId(DoorRun& run);
// Waits until the door has reached its key wait (see WaitUntilKeyWait); a
// key sent after it is the answer to the screen the door has just sent.
void AwaitKeyWait(DoorRun& run);
// Sends a signal to this door and never to a process that reuses its
// number; false when the door has already been reaped.
bool SignalDoor(DoorRun& run, int signalNumber);
// Whether the line's termios settings (flags, control characters, speeds)
// are now as they were when the door started: 1 yes, 0 no, -1 when the line
// can no longer be asked (the caller has hung up).
int LineSettingsAsFound(DoorRun& run);
