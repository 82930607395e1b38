// `check`, a door's archive of all its icons: the archive a caller gets
// for "all icons" must hold the icons of the door's list, each with the
// bytes of the icon directory's file and the list's date, or the caller's
// next scan finds them wrong and sends them again.  A ZIP's central
// directory gives every name, size, CRC-32 and date without unpacking
// anything; an ARJ archive is left to its archiver.
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "iconrecord.h"
#include "platform.h"
#include "setup.h"
#include "toolbox.h"
#include "zframes.h"

namespace {

struct ZipEntry {
    std::string name;
    uint32_t crc = 0;
    uint64_t size = 0;  // unpacked
    uint16_t dosDate = 0;
};

uint32_t Little(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; i--) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The entries of a ZIP's central directory; false with the reason when
// there is none to read.
bool ReadZipDirectory(const std::string& bytes, std::vector<ZipEntry>& entries, std::string& reason) {
    constexpr size_t EndLength = 22, EntryLength = 46;
    // The end record is last, after a comment of at most 65535 bytes.
    size_t end = std::string::npos;
    for (size_t at = bytes.size() >= EndLength ? bytes.size() - EndLength + 1 : 0; at-- > 0;) {
        if (bytes.compare(at, 4, "PK\x05\x06") == 0) {
            end = at;
            break;
        }
        if (bytes.size() - at > EndLength + 65535) break;
    }
    if (end == std::string::npos) {
        reason = "is not a ZIP archive (it has no central directory)";
        return false;
    }
    uint32_t count = Little(bytes, end + 10, 2), offset = Little(bytes, end + 16, 4);
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        reason = "is a ZIP64 archive, which this check does not read";
        return false;
    }
    size_t at = offset;
    for (uint32_t n = 0; n < count; n++) {
        if (at + EntryLength > bytes.size() || bytes.compare(at, 4, "PK\x01\x02") != 0) {
            reason = "has a central directory that is cut short or damaged";
            return false;
        }
        size_t nameLength = Little(bytes, at + 28, 2), extra = Little(bytes, at + 30, 2),
               comment = Little(bytes, at + 32, 2);
        if (at + EntryLength + nameLength > bytes.size()) {
            reason = "has a central directory that is cut short or damaged";
            return false;
        }
        ZipEntry entry;
        entry.dosDate = static_cast<uint16_t>(Little(bytes, at + 14, 2));
        entry.crc = Little(bytes, at + 16, 4);
        entry.size = Little(bytes, at + 24, 4);
        entry.name = bytes.substr(at + EntryLength, nameLength);
        entries.push_back(entry);
        at += EntryLength + nameLength + extra + comment;
    }
    return true;
}

// A ZIP's CRC-32 is ZMODEM's: the protocol driver's routine serves both.
uint32_t Crc32(const std::string& bytes) {
    return ~ZCrc32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A ZIP's DOS date as an icon list writes dates: MM-DD-YY.
std::string DosDateText(uint16_t date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u-%02u-%02u", (date >> 5) & 15u, date & 31u, (1980u + (date >> 9)) % 100u);
    return text;
}

// One icon of the list against its entry in the archive.
void CompareIcon(Findings& found, const std::string& where, const std::string& iconDir, const IconRecord& icon,
                 const ZipEntry& entry) {
    const std::string again = ": a caller who takes the archive gets an icon that every scan finds wrong and sends "
                              "again; make the archive again from the icon directory";
    std::string bytes;
    std::string path = iconDir + "\\" + TrimTrailingSpaces(icon.name);
    if (FileExists(path) && ReadFileBytes(path, bytes) == 0) {
        if (entry.size != bytes.size()) {
            Problem(found, where, "the archive holds " + std::to_string(entry.size) + " bytes, the icon directory's "
                                  "file " + std::to_string(bytes.size()) + again);
            return;
        }
        if (entry.crc != Crc32(bytes)) {
            Problem(found, where, "the archive holds other bytes than the icon directory's file (its CRC-32 differs)" +
                                      again);
            return;
        }
    }
    std::string date = DosDateText(entry.dosDate);
    if (DateValue(date) != RecordDateValue(icon))
        Problem(found, where, "the archive gives the date " + date + ", the list " + Quoted(TrimBlanks(icon.date)) +
                                  again);
}

}  // namespace

void CheckIconArchive(Findings& found, const std::string& where, const DoorRecord& door) {
    std::string archive = TrimSpaces(door.iconArchive), list = TrimSpaces(door.iconListFile);
    if (UpperCaseLetters(SplitFileSpec(archive).extension) != ".ZIP") return;
    std::string bytes, listBytes, reason;
    if (int error = ReadFileBytes(archive, bytes)) {
        Problem(found, where, "icon archive " + Quoted(archive) + " cannot be read (" + ErrorText(error) +
                                  "): a caller who asks for all icons gets none; let the door's user read it");
        return;
    }
    std::vector<ZipEntry> entries;
    if (!ReadZipDirectory(bytes, entries, reason)) {
        Problem(found, where, "icon archive " + Quoted(archive) + " " + reason + ": a caller who asks for all icons "
                              "gets a file that does not unpack; make it again with the archiver (7z a -tzip)");
        return;
    }
    if (!FileExists(list) || ReadFileBytes(list, listBytes) != 0) return;  // the list's own check tells
    std::map<std::string, const ZipEntry*> byName;  // upper case, as DOS names match
    for (const ZipEntry& entry : entries)
        if (!entry.name.empty() && entry.name.back() != '/') byName.emplace(UpperCaseLetters(entry.name), &entry);
    std::string shownArchive = ShownText(archive), iconDir = TrimSpaces(door.iconDir);
    std::set<std::string> listed;
    for (const IconRecord& icon : IconListFromBytes(listBytes).icons) {
        std::string name = TrimTrailingSpaces(icon.name);
        if (!IsPlainFileName(name)) continue;  // never sent: the list's check tells
        listed.insert(UpperCaseLetters(name));
        std::string iconWhere = shownArchive + ": " + ShownText(name);
        auto entry = byName.find(UpperCaseLetters(name));
        if (entry == byName.end())
            Problem(found, iconWhere, "not in the archive: a caller who takes it still lacks the icon and is sent it "
                                      "on the next scan; make the archive again from the icon directory");
        else
            CompareIcon(found, iconWhere, iconDir, icon, *entry->second);
    }
    for (const auto& [name, entry] : byName)
        if (!listed.count(name))
            Problem(found, shownArchive + ": " + ShownText(entry->name),
                    "in the archive but not in the icon list: the archive was made from other icons; make it again "
                    "from the icon directory, or the list with talvire-setup icons make");
}
