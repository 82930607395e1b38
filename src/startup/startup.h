// Start-up: the configuration file, DOOR.SYS, the door catalogue and the port.
#pragma once

#include <cstdint>
#include <string>

#include "doorrecord.h"

void ReadConfiguration();
void ReadDropFile();
void LookUpDoor();
void OpenCallerPort();

// The end of a coded start-up halt, once its sound has played and its lines
// are printed: " Program halted :" + code in colour 7, 54 ticks, the end.
[[noreturn]] void HaltWithCode(const std::string& code);

// The one character before the first colon of the port line (or its last
// character); ends the program for an empty line.
std::string GetPort(const std::string& portLine);
int16_t HexDigitValue(const std::string& digit);

// The configuration file: 13 lines, one item each.  The default file, a
// node's own file, and the Wildcat multi-node rule (both texts exact).
constexpr int ConfigLineCount = 13;
inline constexpr char DefaultConfigFileName[] = "TALVIRE1.CFG";
std::string NodeConfigFileName(const std::string& node);
bool IsWildcatMultiNode(const std::string& bbsType, const std::string& multiNodeFlag);

// DOOR.SYS: the first 20 lines are read.  On a Wildcat multi-node BBS the
// node number follows the directory directly (C:\WC\NODE + 2); otherwise
// wildcatNode is empty.
constexpr int DropLineCount = 20;
std::string DropFileLocation(const std::string& dropFileDir, const std::string& wildcatNode);

// Copies the chosen door's fields (trimmed) into the session facts and
// returns the door's security level.
int32_t TakeChosenDoor(const DoorRecord& door, int location);
// Sets AskLimit from a door the caller may use; read only then, so that a
// malformed limit of a door the caller is refused never ends the program.
void TakeAskLimit(const DoorRecord& door, int location);
