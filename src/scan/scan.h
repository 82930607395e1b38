// The icon scan, the icon list and temporary files, and delivery.
#pragma once

#include <array>
#include <cstdint>
#include <string>

void ScanIcons();

// Delivery by choice "C" (each missing icon), "Z" (archive of the missing
// ones) or "S" (the door's archive of all icons).
void DeliverIcons(const std::string& choice);

// A file name (directory + digits, no extension) that no file has yet.
// Appends "\" to a non-empty directory that lacks it.
std::string UniqueName(std::string& directory);

// One 38-byte record of an icon list file.
constexpr int IconRecordLength = 38;
struct IconRecord {
    std::string name;    // bytes 0-11, blank padded
    int32_t size = 0;    // 12-15, little-endian
    std::string date;    // 16-23
    int16_t status = 0;  // 30-31, little-endian
    std::string raw;     // all 38 bytes as read; bytes 24-29 and 32-37 kept
};
IconRecord IconRecordFromBytes(const std::string& bytes);
std::string IconRecordToBytes(const IconRecord& record);

// Sets ScanCopyName and SendListName for a new scan and claims both names
// by creating the files empty, so that nodes sharing the work directory
// never write into each other's files.
void MakeTempFileNames();

// A file-query reply cut at each "." into slots 1 to 6 ([0] unused); the
// cutting stops after the first empty part has been stored, and slots past
// that keep what an earlier reply put there.
constexpr int ReplyFieldCount = 6;
using ReplyFieldSlots = std::array<std::string, ReplyFieldCount + 1>;
void CutReplyFields(const std::string& reply, ReplyFieldSlots& fields);
