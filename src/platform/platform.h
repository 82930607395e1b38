// The door's platform: what it needs of the machine, on POSIX.
//
// The door was designed around a PC: a UART driven by a serial kit, an
// 80 x 25 text screen, the BIOS timer tick, the PC speaker and DOS files.
// This layer gives the rest of the program those services on Linux; the
// page in README.md beside this file says, service by service, how.
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------- serial kit
// The seven operations of the serial kit.  Port 0 leaves the link closed.
void OpenPort(int16_t port, int16_t& irq, int16_t dataBits, int16_t parity,
              int32_t speed, int16_t flowControl, int16_t accessMode);
void ClosePort();
void FlushInput();
int16_t InputWaiting();
int16_t ReadInputChar();
int16_t CarrierLost();
void TransmitText(const std::string& text);

// What OpenPort was last given and which device it opened (empty when the
// link stayed closed); for the sysop's diagnostics and for tests.
struct OpenPortRecord {
    bool called = false;
    int16_t port = 0, irq = 0, dataBits = 0, parity = 0;
    int32_t speed = 0;
    int16_t flowControl = 0, accessMode = 0;
    std::string device;
};
const OpenPortRecord& LastOpenPort();

// The device that port n (1 to 4, or a UART base address) stands for:
// TALVIRE_COMn / TALVIRE_UART_<HEX>, /dev/ttyS*, or "fd:N".
std::string PortDevice(int16_t port);

// Blocks until the caller's line has input or hangs up, a local key is
// pending, or maxMilliseconds pass (-1: no limit but the carrier watch).
void WaitForActivity(int maxMilliseconds);

// While an outside program works the line, the door watches it for a
// hang-up only: its input is the program's.  LineHangUpWatch gives the
// descriptor to poll (-1: no line, or it has already hung up) with the
// events to ask for, and how long a poll may block (-1: no limit), since a
// carrier drop on a line with modem lines makes no poll event.  After the
// poll, LineHungUpAfterWatch takes its revents (0 if the line was not in
// it) and tells whether the caller has gone; the loss is latched, so that
// CheckCarrier sees it too.  Neither reads a byte.
int LineHangUpWatch(short& events, int& maxMilliseconds);
bool LineHungUpAfterWatch(short revents);

// True once the BBS has hung up on the door (SIGHUP) or ended it (SIGTERM):
// the door then takes the same road as a lost carrier, also in local mode.
bool HangUpSignalled();
// Which of the two came (the first one), 0 while neither has.
int HangUpSignalNumber();

// ------------------------------------------------------------ local console
// An 80 x 25 screen of cells; rows and columns from 1.  Colours are the PC's
// 16 foreground and 8 background colours.
void ConsoleClear();
void ConsoleColour(int foreground, int background);
void ConsoleLocate(int row, int column);
void ConsolePrint(const std::string& text);      // the cursor stays behind it
void ConsolePrintLine(const std::string& text);  // then column 1 of the next row
std::string ConsolePollKey();  // "" when none; one char; or NUL + scan code
void ConsoleBell();
void ConsoleRedrawAll();       // after an outside program has used the terminal
void ConsoleSuspend();         // the sysop's terminal back to normal for a child
void ConsoleResume();          // raw again, then redraw
void ConsoleRestore();         // put the sysop's terminal back for good

struct ConsoleCell {
    unsigned char character = ' ';
    unsigned char foreground = 7;
    unsigned char background = 0;
};
ConsoleCell ConsoleCellAt(int row, int column);
int ConsoleCursorRow();
int ConsoleCursorColumn();

// ---------------------------------------------------------------- the clock
// BIOS timer ticks since local midnight (1 193 180 / 65 536 a second).
uint32_t BiosTickCount();
// Sleeps until the tick count next changes.
void SleepUntilNextTick();
// The time of day as "hh:mm:ss", 24-hour clock.
std::string TimeOfDayText();
// Milliseconds until the time of day reaches its next whole second.
int MillisecondsUntilNextSecond();

// ------------------------------------------------------------ the PC speaker
void SpeakerTone(int hertz);
void SpeakerOff();

// -------------------------------------------------------------------- files
// The host path of a DOS file name: "\" is a separator, X: maps to
// TALVIRE_DRIVE_X (unmapped: dropped), components matched without regard to
// case when they do not exist as written.  Relative names stay relative.
std::string HostPath(const std::string& dosName);
// The same, made absolute from the current directory.
std::string AbsoluteHostPath(const std::string& dosName);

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
// A failing platform call: ErrorHandler with the mapped number.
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
// created empty when opened.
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

// A whole file read at once without faulting, for the readers that report
// what they found: 0 with the file's bytes, or the error number that the
// faulting routines raise for the same failure (53 a missing file, 76 its
// directory missing too, 75 a directory or a refused access, 57 an I/O
// error, ...) with bytes empty.  ReadOnly opens as OpenTextForReading does;
// ReadWriteCreate as OpenRecordFile does with ReadWrite: a missing file is
// created empty, and one that may not be written is refused (75).
enum class WholeFileAccess { ReadOnly, ReadWriteCreate };
int ReadFileBytes(const std::string& dosName, std::string& bytes,
                  WholeFileAccess access = WholeFileAccess::ReadOnly);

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
// fd:0 or fd:1, so the console must keep off standard input and output.
bool LineOnStandardIo();

// File length and modification time of a DOS file name; a failure goes to
// PlatformFault with the given location.
int64_t FileLength(const std::string& dosName, int location);
int64_t FileModifiedTime(const std::string& dosName, int location);  // seconds since 1970
void SetFileModifiedTime(const std::string& dosName, int64_t seconds, int location);
// The registry of open text and record files that CloseAllFiles empties.
void RememberOpenFile(int fd);
void ForgetOpenFile(int fd);
