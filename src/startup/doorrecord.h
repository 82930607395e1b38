// The door catalogue's record: 260 bytes, ten fixed fields, no separators.
// Pure layout, shared by the door (which only reads the catalogue) and the
// sysop's set-up tool (which writes it).
#pragma once

#include <array>
#include <string>

// The one catalogue, shared by every node, in the door's current directory.
inline constexpr char DoorCatalogueName[] = "TALVIXX.DAT";

constexpr int DoorRecordLength = 260;

// One record, fields as stored (blank padded, numbers as text).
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

// Where each field lies.  Text fields are blank padded on the right, the
// two numbers right-aligned; the door removes the blanks when it reads them.
struct DoorRecordField {
    const char* name;  // as the design names it: DoorRecord.<name>
    int offset;
    int width;
    bool isNumber;
    std::string DoorRecord::*member;
};
inline constexpr std::array<DoorRecordField, 10> DoorRecordLayout = {{
    {"code", 0, 6, false, &DoorRecord::code},
    {"hotKey", 6, 1, false, &DoorRecord::hotKey},
    {"title", 7, 40, false, &DoorRecord::title},
    {"spare", 47, 40, false, &DoorRecord::spare},
    {"infoFile", 87, 40, false, &DoorRecord::infoFile},
    {"iconListFile", 127, 40, false, &DoorRecord::iconListFile},
    {"iconArchive", 167, 40, false, &DoorRecord::iconArchive},
    {"iconDir", 207, 40, false, &DoorRecord::iconDir},
    {"securityLevel", 247, 10, true, &DoorRecord::securityLevel},
    {"askLimit", 257, 3, true, &DoorRecord::askLimit},
}};

// Cuts a record read from the catalogue into its fields; a short record is
// taken as if blanks followed it.
DoorRecord DoorRecordFromBytes(const std::string& bytes);
// The 260 bytes of a record: each field cut or padded to its width (text on
// the right, numbers on the left).  A record cut from bytes gives the same
// bytes back.
std::string DoorRecordToBytes(const DoorRecord& door);
// A value as it stands in its field: padded with blanks to the width, on the
// right for text and on the left for numbers, or cut to the width.
std::string PadDoorField(const DoorRecordField& field, const std::string& value);
