// The door's platform: what it needs of the machine, on POSIX.
//
// The door was designed around a PC: a UART driven by a serial kit, an
// 80 x 25 text screen, the BIOS timer tick, the PC speaker, DOS files and
// DOS's load-and-execute.  This layer gives the rest of the program those
// services on Linux; the page in README.md beside this file says, service
// by service, how.  Each routine says what it does when the machine says
// no: most file routines end the program through RaiseError (faults.h),
// the serial kit treats a failing line as a lost carrier, and the routines
// that say they report give a result instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- serial kit
// The seven operations of the serial kit.  Port 0 leaves the link closed.
// A line that cannot be opened (no device at that UART address, a device
// the machine refuses) leaves the link closed, with the reason in
// LastOpenPort().failure for the door to stop on.  A speed the device
// refuses keeps the BBS's, with one line on standard error.
void OpenPort(int16_t port, int16_t& irq, int16_t dataBits, int16_t parity,
              int32_t speed, int16_t flowControl, int16_t accessMode);
// Lets queued output leave (given up after 10 s without progress), puts the
// line's modes, speed and modem lines back as OpenPort found them; nothing
// to do on a closed link.  Failures are ignored: the line is the BBS's again.
void ClosePort();
// ClosePort on the fatal-signal road, safe in a signal handler: what a hold
// has collected is dropped, queued output gets at most a second to leave,
// and the line's settings go back as ClosePort puts them.
void ClosePortNow();
// While the link is open, a hang-up of the far end (end of file, EIO and
// its kin, POLLHUP, a closed socket, DCD off) is no failure: it is latched
// as a lost carrier, which CarrierLost reports, InputWaiting then reads as
// no input and TransmitText as a line that takes nothing more.  Any other
// read or write failure is a fault at location 6 (RaiseError).  A line
// that takes no byte of what the door sends for 60 seconds (or for the
// idle limit, when that is set and shorter) has a caller who no longer
// reads: it counts as hung up too.  On a closed link
// InputWaiting, ReadInputChar and CarrierLost give 0 and TransmitText sends
// nothing.
void FlushInput();
int16_t InputWaiting();
int16_t ReadInputChar();  // 0 when nothing is waiting
int16_t CarrierLost();
void TransmitText(const std::string& text);

// What belongs together (a screen, one icon's lines) reaches the line in
// one write: from HoldTransmissions to the matching ReleaseTransmissions
// (they nest) TransmitText only collects, in order, and the release sends
// it all at once.  Held bytes also leave before the door waits for
// anything (FlushInput, WaitForActivity, a tick's sleep, an outside
// program) and when the port closes, so a hold never delays a byte past a
// moment the door waits; the bytes sent are the same either way.
void HoldTransmissions();
void ReleaseTransmissions();

// The slowest line the door serves: a 2 400 bit/s modem, also behind a BBS
// whose DOOR.SYS gives a fixed DTE rate instead of that speed.
constexpr int32_t SlowestLineBitsPerSecond = 2400;
// How long the bytes handed to the line so far would still take to reach
// the caller on such a line (10 bits a byte, each byte counted from when it
// was handed over, an idle line earning no credit): the latest moment from
// which a terminal's answer to the last of them can still be on its way
// back.  0 on a closed link.
int32_t LineBacklogMilliseconds();

// On a TCP socket, each write leaves at once instead of waiting for the
// far end to acknowledge the one before (TCP_NODELAY): without it a second
// small write waits for the far end's delayed acknowledgement, some 40 ms.
// True when the socket took the setting; false for any other descriptor.
// OpenPort sets it on a socket line (ClosePort puts it back); a program
// handed the line shares the door's socket and with it the setting.
bool SendWritesAtOnce(int fd);

// What OpenPort was last given and which device it opened (empty when the
// link stayed closed); for the sysop's diagnostics and for tests.
struct OpenPortRecord {
    bool called = false;
    int16_t port = 0, irq = 0, dataBits = 0, parity = 0;
    int32_t speed = 0;
    int16_t flowControl = 0, accessMode = 0;
    std::string device;
    // Why a port other than 0 left the link closed, as the sysop reads it
    // ("Cannot open the caller's line DEVICE: REASON", "No serial port at
    // UART address 2E8h"); "" when the line opened or for port 0.
    std::string failure;
};
const OpenPortRecord& LastOpenPort();

// Blocks until the caller's line has input or hangs up, a local key is
// pending, or maxMilliseconds pass (-1: no limit but the carrier watch).
void WaitForActivity(int maxMilliseconds);

// True once the BBS has hung up on the door (SIGHUP) or ended it (SIGTERM):
// the door then takes the same road as a lost carrier, also in local mode.
bool HangUpSignalled();
// Which of the two came (the first one), 0 while neither has.
int HangUpSignalNumber();
// TALVIRE_IDLE_LIMIT: whole seconds without a key after which a caller who
// has walked away is let go; 0 (no limit) when unset, not a whole positive
// number, or empty.  Years are held at about three, so that counting it in
// milliseconds cannot overflow.
long IdleLimitSeconds();
// A hang-up signal's name as the call log writes it: "SIGHUP", "SIGTERM",
// or the decimal number of any other.
std::string HangUpSignalName(int signalNumber);

// ------------------------------------------------------- outside programs
// Runs the program file at the host path with these arguments, one word
// each (no shell, no PATH), the door's environment and standard handles,
// with the sysop's terminal given back meanwhile, and waits for it to end.
// The result is DOS's: 0 when it ended with exit code 0; its exit code; 256
// + the signal's number when a signal ended it; 512 when how it ended could
// not be learnt (never read as success); or, when it could not be started,
// the DOS error code (2 file not found, 3 path not found, 5 access denied
// or a directory, 8 not enough memory, 11 not a program).  An empty path is
// 2.  The program leads a process group of its own, given the door's
// controlling terminal's foreground for its run.  While it runs, a hang-up
// (the BBS's signal, or the caller's line hanging up) tells the group to
// end (SIGTERM, then SIGKILL after 5 seconds) and the wait goes on until
// the program has; what it leaves running in its group is ended the same
// way once it has ended.
//
// Nothing the program writes reaches the caller unasked: each of its output
// handles named below that would be the caller's line (the BBS ran the door
// on the caller's terminal) goes to a pipe whose text is kept in `text` (at
// most 16 KB) when keepText is set, else to /dev/null.  A handle that leads
// elsewhere (the sysop's terminal, a file) is inherited as it is.
//
// With linePort set (the port number the program is told, the protocol
// driver's "port N"), the program is handed the door's own open line: it
// inherits the line's descriptor, and its environment's setting for that
// port (PortSettingName) names it as "fd:K", so that it finds this line and
// no other device; on a telnet line TALVIRE_TELNET_AGREED gives what the
// caller's client agreed to (TelnetAgreementText).  Nothing is handed over
// while the link is closed.
//
// With onReport set, the program is given a report channel: the write end
// of a pipe, named TALVIRE_REPORT=fd:K in its environment (no program gets
// the door's own TALVIRE_REPORT).  Each line it writes there is handed to
// onReport, its LF taken off, while the door waits for it.
struct ProgramHandles {
    bool inputFromNull = false;  // standard input from /dev/null (the archiver)
    bool outputToo = false;      // standard output as well as standard error
    bool keepText = false;       // keep what would have reached the caller
    int16_t linePort = 0;        // > 0: hand the line over as this port
    void (*onReport)(const std::string& record) = nullptr;
    std::string text;            // what was kept, for the call log
};
uint16_t ExecuteProgram(const std::string& path, const std::vector<std::string>& words,
                        ProgramHandles& handles);
// Tells the outside program now running and its group, if any, to end
// (SIGTERM) without waiting: the fault road's part, safe in a signal handler.
void EndRunningProgram();
// The same on the fatal-signal road, also safe there: SIGTERM to the group,
// SIGKILL to what is left of it after a second, and the terminal's
// foreground back to the door, so that nothing the door started outlives it.
void EndRunningProgramNow();

// ------------------------------------------- shared with the protocol driver
// The driver talks to the caller on the line the door has open, so it must
// find and open that line, and judge its hang-ups, by the door's own rules:
// it links these instead of keeping copies that could drift apart.  None of
// them faults or prints: each program reports a refusal its own way.

// The setting that names port n's device: TALVIRE_COMn for 1 to 4,
// TALVIRE_UART_<HEX> (upper-case digits, no leading zeros) for an address.
std::string PortSettingName(int16_t port);
// The device that port n (1 to 4, or a UART base address) stands for:
// TALVIRE_COMn / TALVIRE_UART_<HEX>, /dev/ttyS*, or "fd:N".  "" for port 0
// (no line) and for an address that no TALVIRE_UART_<HEX> names and no
// /sys/class/tty/ttyS*/port shows.
std::string PortDevice(int16_t port);

enum class LineKind { Terminal, Socket, Stream };
struct LineDescriptor {
    int fd = -1;
    bool ownFd = false;        // opened here, so its opener closes it; else inherited
    bool nonBlocking = false;  // O_NONBLOCK on an open file description of its own
    LineKind kind = LineKind::Stream;
};
// Opens the line PortDevice named, as the door opens it: a device path
// O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC; "fd:N" the inherited
// descriptor N, a socket or any other non-tty as it is, a tty opened again
// through /proc/self/fd/N (N itself when that fails) so that the opener's
// file flags are its own.  Sets no modes.  When the machine says no (the
// device cannot be opened, no descriptor N was inherited) it returns false
// with the reason in `reason`, and `opened` stays empty (fd -1).
bool OpenLineDescriptor(const std::string& device, LineDescriptor& opened, std::string& reason);

// Whether an errno from reading or writing the line means the far end has
// gone (EIO, EPIPE, ECONNRESET, ENXIO, ESHUTDOWN, ENOTCONN, ETIMEDOUT,
// EHOSTUNREACH, ENETDOWN) rather than a fault of the machine.  Never fails.
bool IsHangUpError(int errnoValue);

// TALVIRE_TELNET is "Y": the BBS left the caller's telnet session running
// on the line.  False when it is unset or anything else.
bool TelnetSetting();

// ------------------------------------------------------------ local console
// An 80 x 25 screen of cells; rows and columns from 1.  Colours are the PC's
// 16 foreground and 8 background colours.  The cells are the door's own;
// drawing them on the sysop's terminal never fails the door: a terminal
// that is gone or refuses a write or a mode is left alone, and without a
// terminal nothing is drawn and no key comes.
void ConsoleClear();
void ConsoleColour(int foreground, int background);
void ConsoleLocate(int row, int column);
void ConsolePrint(const std::string& text);      // the cursor stays behind it
void ConsolePrintLine(const std::string& text);  // then column 1 of the next row
std::string ConsolePollKey();  // "" when none; one char; or NUL + scan code
void ConsoleBell();
void ConsoleRedrawAll();       // after an outside program has used the terminal
// Draws one row of the cells on the terminal at once, also while an outside
// program has it (the protocol driver's progress, which the driver itself
// never writes over); otherwise as ConsoleFlush.
void ConsoleDrawRowNow(int row);
void ConsoleSuspend();         // the sysop's terminal back to normal for a child
void ConsoleResume();          // raw again, then redraw
void ConsoleRestore();         // put the sysop's terminal back for good
// Every routine of the console allocates nothing but ConsolePrint and
// ConsolePrintLine (their text is a std::string): the fatal-signal road
// prints with ConsolePrintLineBytes and ends with ConsoleRestore.
void ConsolePrintLineBytes(const char* text);

// The door's last lines (a halt, a start-up stop, an error, the end of a
// call that the caller did not choose) begin here.  When the sysop's
// terminal does not show the console (standard output is no terminal, or
// it is the caller's line), every line printed from now on is also written
// to standard error, as "talvire:" and the line in plain text (each byte
// as its code page 437 glyph, trailing blanks dropped, empty lines left
// out), unless standard error is the caller's line (LineOnStandardError).
void ConsoleBeginReport();
// A text for standard error once the console is put back for good
// (ConsoleRestore), whether or not a terminal showed it, so that it
// follows the screen; never when standard error is the caller's line.
// A line end is added when it has none.  The last one given is written.
void ConsoleAfterword(const std::string& text);

struct ConsoleCell {
    unsigned char character = ' ';
    unsigned char foreground = 7;
    unsigned char background = 0;
};
ConsoleCell ConsoleCellAt(int row, int column);
int ConsoleCursorRow();
int ConsoleCursorColumn();

// ---------------------------------------------------------------- the clock
// The machine's clock cannot fail here; a sleep that a signal cuts short
// ends early, and the waits built on it look at the clock again.
// BIOS timer ticks since local midnight (1 193 180 / 65 536 a second).
uint32_t BiosTickCount();
// Sleeps until the tick count next changes.
void SleepUntilNextTick();
// The time of day as "hh:mm:ss", 24-hour clock.
std::string TimeOfDayText();
// The local date and time as "YYYY-MM-DD hh:mm:ss" ("0000-00-00 00:00:00"
// when the machine cannot tell its local time).
std::string LocalDateTimeText();
// The same into a buffer of 20 bytes ("YYYY-MM-DD hh:mm:ss" and its NUL),
// safe in a signal handler: the real-time clock, moved by the offset from
// UTC that the local time had when the clock last read it (every tick
// count, time of day, local date and time, and every wait for activity
// reads it), so that only a switch to or from summer time since then can
// put it off, by that switch.
void LocalDateTimeNow(char* text);
// Milliseconds on a clock that never jumps, for limits and grace times.
long MonotonicMilliseconds();
// Milliseconds until the time of day reaches its next whole second.
int MillisecondsUntilNextSecond();

// ------------------------------------------------------------ the PC speaker
// Sounds only on a Linux virtual console; elsewhere, or when the console
// refuses, silence (the door's waits between tones are its own).
void SpeakerTone(int hertz);
void SpeakerOff();

// -------------------------------------------------------------------- files
// Unless a routine says it reports, a failure here ends the program through
// PlatformFault and RaiseError with the location the caller gave.
//
// Every data file opened by name here (text files, record files, the whole
// file reads, both ends of the file copy) is a regular file, directly or
// through symbolic links.  A directory, FIFO, socket or device is refused
// without being opened, as DOS refused a directory: access denied, error
// 75 (errno EACCES where a routine reports errno).  So is a symbolic link
// to nothing where the open would create the file: the link is never
// followed to make its target.  Where nothing would be created, such a
// link is a missing file as before (53, or 76 with its directory missing).
// No open waits: a FIFO swapped in meanwhile is refused too.

// What stands at a host path: Missing when the search fails (open then
// tells why), DanglingLink for a symbolic link that leads to no file.
enum class FileKind { Missing, Regular, Directory, Fifo, Socket, CharacterDevice, BlockDevice, DanglingLink, Other };
FileKind FileKindAt(const std::string& hostPath);
// For a sysop's message: "a directory", "a FIFO", "a character device", ...
const char* FileKindText(FileKind kind);

// The host path of a DOS file name: "\" is a separator, X: maps to
// TALVIRE_DRIVE_X (unmapped: dropped), components matched without regard to
// case when they do not exist as written.  Relative names stay relative.
std::string HostPath(const std::string& dosName);
// The same, made absolute from the current directory.
std::string AbsoluteHostPath(const std::string& dosName);
// The setting that maps the drive a DOS name begins with ("TALVIRE_DRIVE_C"
// for "C:\BBS" or "c:bbs"); "" for a name without a drive letter.
std::string DriveSettingName(const std::string& dosName);

// errno -> DOS error code (2 file not found, 3 path not found, 5 access
// denied, ...), and DOS error code -> the program's error number.  With the
// host path of the file concerned, a missing file whose directory is missing
// too is "path not found", as DOS told them apart.
int DosErrorFromErrno(int errnoValue, const std::string& hostPath = "");
int ErrorNumberFromDosError(int dosError);
// errno -> the program's error number as DOS reported the same condition:
// through its error codes, or, for device faults (a write-protected or full
// disk, a drive not ready, an I/O error), through the critical-error
// handler's own numbers.
int ErrorNumberFromErrno(int errnoValue, const std::string& hostPath = "");
// A failing platform call: RaiseError (faults.h) with the mapped number.
[[noreturn]] void PlatformFault(int errnoValue, int location, const std::string& hostPath = "");

// Text files, read one line at a time: a line ends at CR (one LF right after
// it dropped) or at a lone LF (one CR right after it dropped); NUL dropped;
// the last line needs no end.  Reading past the end is error 62.
struct TextFile {
    int fd = -1;
    std::string buffer;
    size_t position = 0;
    bool endOfFile = false;
};
void OpenTextForReading(TextFile& file, const std::string& dosName, int location);
// A text already held in memory, read line by line with the same rule; only
// reading past its end faults.
void TextFromBytes(TextFile& file, const std::string& bytes);
bool TextAtEnd(TextFile& file, int location);
std::string ReadTextLine(TextFile& file, int location);
// Creates (empties) a text file; each line written ends with CR LF.
void CreateTextFile(TextFile& file, const std::string& dosName, int location);
void WriteTextLine(TextFile& file, const std::string& line, int location);
void CloseTextFile(TextFile& file);

// Record files, accessed by record number from 1.  A missing file is
// created empty when opened.  No lock is taken: nodes read and write a
// shared file together, as they did on DOS.
enum class RecordAccess { ReadWrite, ReadOnlyShared };
struct RecordFile {
    int fd = -1;
    int recordLength = 0;
};
void OpenRecordFile(RecordFile& file, const std::string& dosName, int recordLength,
                    RecordAccess access, int location);
int32_t RecordCount(RecordFile& file, int location);  // length / record length
// A record past the end reads as NUL bytes.
std::string ReadRecord(RecordFile& file, int32_t number, int location);
void WriteRecord(RecordFile& file, int32_t number, const std::string& bytes, int location);
void CloseRecordFile(RecordFile& file);

void DeleteFileNamed(const std::string& dosName, int location);

// Copies the file at sourcePath to destinationPath (created, or emptied)
// through a buffer of bufferSize bytes, and gives the copy the source's
// date and time.  An empty destinationPath stands for a name DOS would
// refuse: once the source has opened, the copy fails with error 64 at the
// destination.  On failure: errorNumber (the program's numbering, a full
// disk 61) and indicator, 1 when the source could not be read (what is not
// a regular file is access denied, 75), 2 for the destination; a copy that
// the disk could not hold whole is deleted.
struct CopyResult {
    bool ok = true;
    int errorNumber = 0;
    int indicator = 0;
};
CopyResult CopyFileContents(const std::string& sourcePath, const std::string& destinationPath,
                            int bufferSize);

// A directory search: true when something that is not a directory has that
// host path, whatever its permissions (stat, which opens nothing); false
// when the search fails for any reason.
bool IsFileAt(const std::string& hostPath);

// Creating a file or directory that must not exist yet, so that nodes
// sharing a directory never take the same name: Claimed when this call made
// it (a file empty, a directory with mode 0777 less the umask), Taken when
// it already existed, Failed when it cannot be made at all.
enum class Claim { Claimed, Taken, Failed };
Claim ClaimNewFile(const std::string& hostPath);
Claim ClaimNewDirectory(const std::string& hostPath);
// Removes a file the door made; a failure is ignored.
void DiscardFile(const std::string& hostPath);
// Removes every entry of the directory, then the directory itself;
// failures are ignored (what stays is left as it is).
void RemoveDirectoryWithFiles(const std::string& hostPath);

// Appends the bytes to the file (created with mode 0666 less the umask) in
// one write, opening and closing it for this call alone, without waiting
// (a FIFO with no reader takes nothing).  Gives nothing back: a file that
// cannot be opened or written loses these bytes only, and a write the disk
// cut short is taken back, so the file holds them whole or not at all.
void AppendToFile(const std::string& name, const std::string& bytes);
// Whether AppendToFile could open that name, found without writing or
// creating anything, for the set-up tool's checker: 0, or the errno that
// its open would meet (ENXIO for a FIFO no program reads, EISDIR, EACCES
// for a file or a directory this user may not write, ENOENT or ENOTDIR
// for a directory that is missing).
int AppendWouldFail(const std::string& name);

// A whole file read at once without faulting, for the readers that report
// what they found: 0 with the file's bytes, or the error number that the
// faulting routines raise for the same failure (53 a missing file, 76 its
// directory missing too, 75 a refused access or anything that is not a
// regular file, 57 an I/O error, ...) with bytes empty.  ReadOnly opens as
// OpenTextForReading does; ReadWriteCreate as OpenRecordFile does with
// ReadWrite: a missing file is created empty, and one that may not be
// written is refused (75).
enum class WholeFileAccess { ReadOnly, ReadWriteCreate };
int ReadFileBytes(const std::string& dosName, std::string& bytes,
                  WholeFileAccess access = WholeFileAccess::ReadOnly);
// The same by host path, for the set-up tool, which names files as the
// sysop typed them: 0, or the errno of the failure (EACCES for what is not
// a regular file), with `kind` telling what stood at the path.
int ReadHostFileBytes(const std::string& hostPath, std::string& bytes, WholeFileAccess access, FileKind& kind);

// The scan's files as host paths kept in plain buffers (scratch.cpp), so
// that the fault road can remove them from a signal handler.  An empty path
// forgets a slot.  RemoveScratchPaths unlinks the files (not a read-only
// one), then removes the archive's directory, and forgets every slot; it is
// async-signal-safe.
enum ScratchSlot { ScratchScanCopy, ScratchSendList, ScratchArchive, ScratchArchiveDir, ScratchSlotCount };
void KeepScratchPath(ScratchSlot slot, const std::string& hostPath);
void RemoveScratchPaths();
// Closes every text and record file still open (the lost-carrier road).
void CloseAllFiles();

// ------------------------------------------- shared by the platform services
// Installs the SIGHUP/SIGTERM handlers (hang-up flag and self-pipe), ignores
// SIGPIPE and registers ConsoleRestore with atexit.  Every platform entry
// point calls it, so calling it first thing in Main is optional; it may be
// called any number of times.
void PlatformStart();
// The read end of the self-pipe: readable once HangUpSignalled() is true.
int HangUpSignalFd();

// Draws on the sysop's terminal whatever changed on the cell screen.  Waits
// call it before they block; nothing is drawn in between.
void ConsoleFlush();
// Standard input when the console reads local keys from it, else -1.
int ConsoleKeyboardFd();
// How long (ms) a wait may block before ConsolePollKey must run again: the
// rest of a half-received key sequence's grace time, -1 when none.
int ConsoleKeyWaitLimit();
// Moves the bytes waiting on standard input into the console's key queue
// (a wait calls it when the keyboard wakes it); true when any arrived.
bool ConsoleTakeKeyBytes();
// The caller's line is on standard input or output: from now on the console
// neither draws nor reads keys (and gives the terminal modes back).
void ConsoleLeaveStandardIo();
// True when a configured line device (TALVIRE_COMn / TALVIRE_UART_*) is
// fd:0 or fd:1, or the terminal that standard input or output is (however
// it is named), so the console must keep off standard input and output.
bool LineOnStandardIo();
// What a line device path is to the process that opens it, for the set-up
// tool's checker: the terminal this process runs on (its standard input,
// output or error, or its controlling terminal), a name that stands for
// the controlling terminal of whoever opens it (/dev/tty), or the machine's
// console (/dev/console, /dev/tty0).  NotConsole for anything else, for
// "fd:N" (a descriptor only the BBS hands over) and for a path that cannot
// be looked at.
enum class LineConsole { NotConsole, ThisTerminal, AnyControllingTerminal, MachineConsole };
LineConsole LineDeviceConsole(const std::string& device);

// True when standard error leads to the caller's line: a configured line
// device that is fd:2 or standard error's own file or terminal, or the
// line opened since (even once it is closed again).  Safe in a signal
// handler.
bool LineOnStandardError();

// File length and modification time of a DOS file name; a failure goes to
// PlatformFault with the given location.
int64_t FileLength(const std::string& dosName, int location);
int64_t FileModifiedTime(const std::string& dosName, int location);  // seconds since 1970
void SetFileModifiedTime(const std::string& dosName, int64_t seconds, int location);
// The registry of open text and record files that CloseAllFiles empties.
void RememberOpenFile(int fd);
void ForgetOpenFile(int fd);
