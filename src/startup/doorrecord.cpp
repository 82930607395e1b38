#include "doorrecord.h"

DoorRecord DoorRecordFromBytes(const std::string& bytes) {
    std::string b = bytes;
    b.resize(DoorRecordLength, ' ');
    DoorRecord door;
    for (const DoorRecordField& field : DoorRecordLayout) door.*field.member = b.substr(field.offset, field.width);
    return door;
}

std::string PadDoorField(const DoorRecordField& field, const std::string& value) {
    size_t width = static_cast<size_t>(field.width);
    if (value.size() >= width) return value.substr(0, width);
    std::string blanks(width - value.size(), ' ');
    return field.isNumber ? blanks + value : value + blanks;
}

std::string DoorRecordToBytes(const DoorRecord& door) {
    std::string bytes;
    bytes.reserve(DoorRecordLength);
    for (const DoorRecordField& field : DoorRecordLayout) bytes += PadDoorField(field, door.*field.member);
    return bytes;
}
