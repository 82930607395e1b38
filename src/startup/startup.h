// Start-up: the configuration file, DOOR.SYS, the door catalogue and the port.
#pragma once

#include <cstdint>
#include <string>

void ReadConfiguration();
void ReadDropFile();
void LookUpDoor();
void OpenCallerPort();

// The one character before the first colon of the port line (or its last
// character); ends the program for an empty line.
std::string GetPort(const std::string& portLine);
int16_t HexDigitValue(const std::string& digit);

// One 260-byte record of the door catalogue, fields as stored (blank padded).
constexpr int DoorRecordLength = 260;
struct DoorRecord {
    std::string code;           // bytes 0-5
    std::string hotKey;         // byte 6
    std::string title;          // 7-46
    std::string spare;          // 47-86
    std::string infoFile;       // 87-126
    std::string iconListFile;   // 127-166
    std::string iconArchive;    // 167-206
    std::string iconDir;        // 207-246
    std::string securityLevel;  // 247-256
    std::string askLimit;       // 257-259
};

// Cuts a record read from the catalogue into its fields.
DoorRecord DoorRecordFromBytes(const std::string& bytes);

// Copies the chosen door's fields (trimmed) into the session facts and
// returns the door's security level; sets AskLimit too.
int32_t TakeChosenDoor(const DoorRecord& door, int location);
