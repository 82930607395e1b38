// talvire-setup: the sysop's tool for the door catalogue, the icon lists
// and checking a node.  It reads and writes the same records as the door,
// through the door's own layouts and readers, and never prints the door's
// console output: every fault here is a message and an exit code.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "doorrecord.h"

// Exit codes: done; refused or problems found; the command line was wrong.
enum ExitCode { ExitDone = 0, ExitRefused = 1, ExitUsage = 2 };

// A subcommand's command line after its words: options by name (without
// the leading "--") and the other words in order.
struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> words;
    std::string catalogue;  // --catalogue, or empty for the door's own
};

// Messages to the sysop on standard error, prefixed with the program name.
void Complain(const std::string& message);

// ------------------------------------------------------------- sysop text
// Stored texts are code page 437; the sysop's terminal and files are UTF-8.
// Every byte has its own character (byte 0 is U+2400), so a text shown and
// taken back is the same bytes.
std::string ShownText(const std::string& stored);
// false when a character has no code page 437 byte; `bad` then holds it.
bool StoredText(const std::string& shown, std::string& stored, std::string& bad);
// An optional sign and digits, nothing else.
bool IsWholeNumber(const std::string& text);
// The first control character (below 32, or 127) of a stored text; -1 when
// there is none.  No field the sysop types may hold one.
int FirstControlByte(const std::string& stored);
// "s" in quotes, as the sysop would type it.
std::string Quoted(const std::string& stored);

// ------------------------------------------------------------------- files
// The whole file ("-": standard input, whatever it is); false with a reason
// when it cannot be read.  Only a regular file is read, by the door's own
// rule (platform.h): a directory, FIFO, socket, device or link to nothing is
// refused without being opened, the reason saying what it is.  A missing
// file sets missing and gives false.
bool ReadWholeFile(const std::string& path, std::string& bytes, bool& missing, std::string& reason);
// The same, with a complaint naming the file when it cannot be read.
bool ReadFileOrComplain(const std::string& path, std::string& bytes);
// Writes bytes to a new file beside path, flushes it to the disk and
// renames it over path, so that a reader sees the old file or the new one
// and never a torn one.  The file keeps its permissions (and owner where
// allowed).  A symbolic link to a file is followed: the file it names is
// replaced and the link stays.  Anything but a regular file or a free name
// (a device node, a FIFO, a directory, a link to nothing) is refused and
// left as it is.  New files of earlier writes to path that were cut short
// and are more than a minute old are removed first.  false with a reason.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& reason);

// The catalogue the door would open in the current directory, or --catalogue.
std::string CataloguePath(const Options& options);

// The date an icon list gives a file: its local date as MM-DD-YY.
std::string IconDateOf(long modifiedSeconds);

// -------------------------------------------------------------- subcommands
int RunDoors(const std::string& action, const Options& options);
int RunIcons(const std::string& action, const Options& options);
int RunCheck(const Options& options);

// Help texts (also the usage shown after a usage error).
extern const char* const ProgramHelp;
const char* DoorsHelp(const std::string& action);
const char* IconsHelp(const std::string& action);
extern const char* const CheckHelp;

// Problems that a door record would cause a caller, one sentence each,
// shared by `check` and by `doors add`/`set` (which warn about them).
std::vector<std::string> DoorRecordProblems(const DoorRecord& door);
// The files and the directory a door record names that are not there, one
// sentence each with what a caller then meets; relative names are looked
// for in `directory` (the door's, where its catalogue is; "" for the
// current one).  Shared by `check` and by `doors add`/`set`.
std::vector<std::string> MissingDoorFiles(const DoorRecord& door, const std::string& directory);
