// One record of a door's icon list file: 38 bytes, the icon's name, size and
// date.  Pure layout, shared by the scan and the sysop's set-up tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int IconRecordLength = 38;
constexpr int IconNameWidth = 12;  // bytes 0-11
constexpr int IconDateWidth = 8;   // bytes 16-23

struct IconRecord {
    std::string name;    // bytes 0-11, blank padded
    int32_t size = 0;    // 12-15, little-endian
    std::string date;    // 16-23
    int16_t status = 0;  // 30-31, little-endian
    std::string raw;     // all 38 bytes as read; bytes 24-29 and 32-37 kept
};
IconRecord IconRecordFromBytes(const std::string& bytes);
// The record's bytes: name and date blank padded or cut to their widths,
// size and status in place, every other byte as read (NUL in a fresh one).
std::string IconRecordToBytes(const IconRecord& record);
// An icon list file's records in file order: as many as its length holds
// whole (the scan takes the first 32767); the bytes after the last whole
// record are never read.
struct IconList {
    std::vector<IconRecord> icons;
    size_t partialBytes = 0;
};
IconList IconListFromBytes(const std::string& bytes);
// The most icons one scan asks for (its tallies are signed 16-bit).
constexpr int32_t MostIconsScanned = 32767;

// The day number of the record's date, as the scan compares it: blanks and
// NULs around it dropped, a 7-character date given its leading "0".
int32_t RecordDateValue(const IconRecord& record);

// An icon name that names a file of the working icons directory itself:
// no "\", "/" or ":", not "." or "..", no control character, and no "|",
// which no DOS name holds and which would start a RIPscrip command of its
// own.  Only such a name is asked for and sent.
bool IsPlainFileName(const std::string& name);
