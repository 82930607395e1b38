#include "iconrecord.h"

#include "toolbox.h"

static int32_t LittleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<int32_t>(value);
}

static int16_t LittleEndian16(const std::string& bytes, size_t at) {
    uint16_t value = static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                           (static_cast<unsigned char>(bytes[at + 1]) << 8));
    return static_cast<int16_t>(value);
}

static void PutLittleEndian(std::string& bytes, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; i++) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Puts a text field in place, blank padded or cut to its width.
static void PutField(std::string& bytes, size_t at, size_t width, const std::string& text) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    bytes.replace(at, width, field);
}

IconRecord IconRecordFromBytes(const std::string& bytes) {
    IconRecord record;
    record.raw = bytes.substr(0, IconRecordLength);
    record.raw.resize(IconRecordLength, '\0');
    record.name = record.raw.substr(0, IconNameWidth);
    record.size = LittleEndian32(record.raw, 12);
    record.date = record.raw.substr(16, IconDateWidth);
    record.status = LittleEndian16(record.raw, 30);
    return record;
}

std::string IconRecordToBytes(const IconRecord& record) {
    std::string bytes = record.raw.substr(0, IconRecordLength);
    bytes.resize(IconRecordLength, '\0');
    PutField(bytes, 0, IconNameWidth, record.name);
    PutLittleEndian(bytes, 12, static_cast<uint32_t>(record.size), 4);
    PutField(bytes, 16, IconDateWidth, record.date);
    PutLittleEndian(bytes, 30, static_cast<uint16_t>(record.status), 2);
    return bytes;
}

IconList IconListFromBytes(const std::string& bytes) {
    IconList list;
    size_t count = bytes.size() / IconRecordLength;
    list.partialBytes = bytes.size() % IconRecordLength;
    list.icons.reserve(count);
    for (size_t k = 0; k < count; k++)
        list.icons.push_back(IconRecordFromBytes(bytes.substr(k * IconRecordLength, IconRecordLength)));
    return list;
}

int32_t RecordDateValue(const IconRecord& record) {
    std::string date = TrimBlanks(record.date);
    if (date.size() == 7) date = "0" + date;
    return DateValue(date);
}

bool IsPlainFileName(const std::string& name) {
    if (name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 32 || c == 127 || c == '\\' || c == '/' || c == ':' || c == '|') return false;
    }
    return true;
}
