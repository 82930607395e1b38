// The parts of `check`: each looks at one thing the door meets and prints
// what it finds, one line each, counted for the closing line.
#pragma once

#include <string>

#include "doorrecord.h"
#include "startup.h"

struct Findings {
    int problems = 0;  // what goes wrong for a caller
    int notes = 0;     // what to know, which by itself harms no caller
};

// "where: text", a problem.
void Problem(Findings& found, const std::string& where, const std::string& text);
// "note: text".
void Note(Findings& found, const std::string& text);

// "FILE:LINE" for a file the sysop named.
std::string At(const std::string& file, int line);
std::string ErrorText(int errorNumber);
// The path the door opens for a DOS name, as the sysop's terminal shows it.
std::string ShownPath(const std::string& dosName);
// For a message about a DOS name that is not there: where the door looked
// when the name begins with a drive letter, and the setting that is missing
// when no TALVIRE_DRIVE_X maps that drive; "" for a name without a drive.
std::string WhereTheDoorLooks(const std::string& dosName);

// The caller's line: the port DOOR.SYS and the configuration give, and the
// device that stands for it.
void CheckPort(Findings& found, const ConfigReading& config, const DropFileReading& drop,
               const std::string& dropPath);
// The call log TALVIRE_LOG names, when it names one.
void CheckCallLog(Findings& found);
// A door's archive of all its icons against its icon list and icon files.
void CheckIconArchive(Findings& found, const std::string& where, const DoorRecord& door);
