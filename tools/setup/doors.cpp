// `doors ...`: the door catalogue, TALVIXX.DAT, record by record.  Records
// are kept as the bytes read; a change replaces only the bytes of the named
// fields, so everything else (the spare field included) stays as it was.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doorrecord.h"
#include "faults.h"
#include "setup.h"
#include "startup.h"
#include "toolbox.h"

namespace {

struct CatalogueFile {
    std::string path;
    bool missing = false;
    std::vector<std::string> records;  // 260 bytes each
    std::string tail;                  // bytes past the last whole record
};

bool LoadCatalogue(const Options& options, CatalogueFile& catalogue) {
    catalogue.path = CataloguePath(options);
    std::string bytes, reason;
    if (!ReadWholeFile(catalogue.path, bytes, catalogue.missing, reason)) {
        if (catalogue.missing) return true;  // as the door takes it: no doors yet
        Complain("cannot read " + catalogue.path + ": " + reason);
        return false;
    }
    size_t whole = bytes.size() / DoorRecordLength * DoorRecordLength;
    for (size_t at = 0; at < whole; at += DoorRecordLength)
        catalogue.records.push_back(bytes.substr(at, DoorRecordLength));
    catalogue.tail = bytes.substr(whole);
    return true;
}

// For the commands that only read: a missing catalogue lists no doors,
// which a mistyped --catalogue would hide.
bool LoadForReading(const Options& options, CatalogueFile& catalogue) {
    if (!LoadCatalogue(options, catalogue)) return false;
    if (catalogue.missing) Complain("there is no " + catalogue.path + " yet; 'doors add' makes it");
    return true;
}

std::string PartialRecordText(const CatalogueFile& catalogue) {
    return catalogue.path + " ends in " + std::to_string(catalogue.tail.size()) +
           " bytes that are not a whole record (the door ignores them)";
}

// A catalogue that will be written: refused when it ends in a partial
// record, which an appended record would be glued to.
bool LoadForChange(const Options& options, CatalogueFile& catalogue) {
    if (!LoadCatalogue(options, catalogue)) return false;
    if (catalogue.tail.empty()) return true;
    Complain(PartialRecordText(catalogue) + "; 'doors export' and 'doors import' rewrite it without them");
    return false;
}

bool SaveCatalogue(const CatalogueFile& catalogue) {
    std::string bytes;
    for (const std::string& record : catalogue.records) bytes += record;
    std::string reason;
    if (ReplaceFile(catalogue.path, bytes, reason)) return true;
    Complain(reason);
    return false;
}

std::string StoredCode(const std::string& record) { return TrimSpaces(DoorRecordFromBytes(record).code); }

// The first record with that code (blanks removed, exact case), as the
// door finds it; -1 when there is none.
int FindCode(const CatalogueFile& catalogue, const std::string& code) {
    for (size_t r = 0; r < catalogue.records.size(); r++)
        if (StoredCode(catalogue.records[r]) == code) return static_cast<int>(r);
    return -1;
}

const DoorRecordField& FieldNamed(const std::string& name) {
    for (const DoorRecordField& field : DoorRecordLayout)
        if (name == field.name) return field;
    return DoorRecordLayout[0];
}

// The command-line options that set fields, and the fields they set.
struct FieldOption {
    const char* option;
    const char* field;
};
const FieldOption FieldOptions[] = {
    {"key", "hotKey"},       {"title", "title"},          {"info", "infoFile"},         {"icons", "iconListFile"},
    {"archive", "iconArchive"}, {"icon-dir", "iconDir"}, {"security", "securityLevel"}, {"ask-limit", "askLimit"},
};

std::string FieldLabel(const DoorRecordField& field) {
    for (const FieldOption& o : FieldOptions)
        if (std::string(o.field) == field.name) return std::string(field.name) + " (--" + o.option + ")";
    return field.name;
}

std::string TooLong(const std::string& label, size_t width, const std::string& stored) {
    return label + " holds at most " + std::to_string(width) + " characters; " + Quoted(stored) + " has " +
           std::to_string(stored.size());
}

// A number field as the door reads it: blanks around the number skipped
// (other tools wrote numbers left-aligned), then a whole number that a
// signed 32-bit number holds.  A negative one is refused too: the door
// reads it as lower than any caller's level or any count of icons, which
// no sysop means.
bool TakeNumber(const std::string& label, const std::string& stored, std::string& reason) {
    std::string number = TrimSpaces(stored);
    if (!IsWholeNumber(number)) {
        reason = label + " must be a whole number; " + Quoted(stored) + " is not";
        return false;
    }
    double value = ReadNumber(number);
    if (value < 0) {
        reason = label + " must be 0 or more; " + Quoted(stored) + " is negative";
        return false;
    }
    if (!FitsInt32(value)) {
        reason = label + " must fit a signed 32-bit number; " + Quoted(stored) + " does not";
        return false;
    }
    return true;
}

// The stored bytes of a value typed for a field, on the command line or in
// an import, or false with the reason (which names the field by `label`
// and gives its limit).  `doors add`, `set` and `import` take values by
// these rules alone.
bool TakeFieldValue(const DoorRecordField& field, const std::string& label, const std::string& typed,
                    std::string& stored, std::string& reason) {
    std::string bad;
    if (!StoredText(typed, stored, bad)) {
        reason = label + ": " + bad + " has no code page 437 character";
        return false;
    }
    std::string name = field.name;
    if (name == "hotKey" && stored.size() != 1) {
        reason = label + " must be exactly one character; " + Quoted(stored) + " has " + std::to_string(stored.size());
        return false;
    }
    size_t width = static_cast<size_t>(field.width);
    if (stored.size() > width) {
        reason = TooLong(label, width, stored);
        return false;
    }
    if (field.isNumber) return TakeNumber(label, stored, reason);
    // The spare field is kept as the bytes read: the door never reads it
    // and no option sets it.
    int control = name == "spare" ? -1 : FirstControlByte(stored);
    if (control >= 0) {
        reason = label + " holds a control character (byte " + std::to_string(control) + ")";
        return false;
    }
    if (name == "code" && TrimSpaces(stored).empty()) {
        reason = "code must not be empty";
        return false;
    }
    return true;
}

// Puts the typed values of the given options into a record's bytes.
bool ApplyOptions(const Options& options, std::string& record) {
    for (const FieldOption& o : FieldOptions) {
        auto typed = options.values.find(o.option);
        if (typed == options.values.end()) continue;
        const DoorRecordField& field = FieldNamed(o.field);
        std::string stored, reason;
        if (!TakeFieldValue(field, FieldLabel(field), typed->second, stored, reason)) {
            Complain(reason);
            return false;
        }
        record.replace(field.offset, field.width, PadDoorField(field, stored));
    }
    return true;
}

// What the record would cause a caller, and the files it names that are
// not there yet: the door is in the catalogue all the same, so that files
// can come after, but a caller who picks it meets what is missing.
void WarnAbout(const CatalogueFile& catalogue, const std::string& record) {
    DoorRecord door = DoorRecordFromBytes(record);
    for (const std::string& problem : DoorRecordProblems(door)) Complain("warning: " + problem);
    size_t slash = catalogue.path.rfind('/');
    std::string directory = slash == std::string::npos ? "" : slash == 0 ? "/" : catalogue.path.substr(0, slash);
    for (const std::string& missing : MissingDoorFiles(door, directory)) Complain("warning: " + missing);
}

// A catalogue longer than the door counts ends every call that reads it.
void WarnAboutCount(const CatalogueFile& catalogue) {
    if (catalogue.records.size() <= MostDoorsCounted) return;
    Complain("warning: " + catalogue.path + " holds " + std::to_string(catalogue.records.size()) +
             " doors, more than the door counts (" + std::to_string(MostDoorsCounted) + "): it stops with error " +
             std::to_string(ErrOverflow) + " when it reads the catalogue; remove doors");
}

// The code word of the command line in stored form; false after a complaint.
bool TakeCode(const std::string& typed, std::string& code) {
    std::string reason;
    if (TakeFieldValue(FieldNamed("code"), "code", typed, code, reason)) return true;
    Complain(reason);
    return false;
}

// What the export shows of a field: the padding the import puts back left
// off (trailing blanks of text, leading blanks of numbers).  The hot key is
// one character, a blank too, so that an empty one stays refused.
std::string ExportForm(const DoorRecordField& field, const std::string& value) {
    if (std::string(field.name) == "hotKey") return value;
    if (!field.isNumber) return TrimTrailingSpaces(value);
    size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? "" : value.substr(first);
}

std::string ExportHeader() {
    std::string header;
    for (const DoorRecordField& field : DoorRecordLayout) header += (header.empty() ? "" : "\t") + std::string(field.name);
    return header;
}

// The catalogue and the index of the first door with the code named on the
// command line; -1 after a complaint.
int LoadNamedDoor(const Options& options, CatalogueFile& catalogue, bool forChange) {
    std::string code;
    if (!TakeCode(options.words[0], code)) return -1;
    if (!(forChange ? LoadForChange(options, catalogue) : LoadCatalogue(options, catalogue))) return -1;
    int r = FindCode(catalogue, code);
    if (r < 0) Complain("no door with code " + Quoted(code) + " in " + catalogue.path);
    return r;
}

int ListDoors(const Options& options) {
    CatalogueFile catalogue;
    if (!LoadForReading(options, catalogue)) return ExitRefused;
    for (size_t r = 0; r < catalogue.records.size(); r++) {
        DoorRecord door = DoorRecordFromBytes(catalogue.records[r]);
        std::printf("%3zu  %s  %s  %s  %s  %s\n", r + 1, ShownText(door.code).c_str(), ShownText(door.hotKey).c_str(),
                    ShownText(door.securityLevel).c_str(), ShownText(door.askLimit).c_str(),
                    ShownText(TrimTrailingSpaces(door.title)).c_str());
    }
    if (!catalogue.tail.empty()) Complain(PartialRecordText(catalogue));
    return ExitDone;
}

int ShowDoor(const Options& options) {
    CatalogueFile catalogue;
    int r = LoadNamedDoor(options, catalogue, false);
    if (r < 0) return ExitRefused;
    DoorRecord door = DoorRecordFromBytes(catalogue.records[r]);
    std::printf("%-14s %d\n", "record:", r + 1);
    for (const DoorRecordField& field : DoorRecordLayout)
        std::printf("%-14s %s\n", (std::string(field.name) + ":").c_str(),
                    ShownText(ExportForm(field, door.*field.member)).c_str());
    return ExitDone;
}

int AddDoor(const Options& options) {
    for (const char* required : {"key", "title", "info", "icons", "archive", "icon-dir"}) {
        if (!options.values.count(required)) {
            Complain(std::string("doors add needs --") + required);
            std::fputs(DoorsHelp("add"), stderr);
            return ExitUsage;
        }
    }
    CatalogueFile catalogue;
    std::string code;
    if (!TakeCode(options.words[0], code) || !LoadForChange(options, catalogue)) return ExitRefused;
    int existing = FindCode(catalogue, code);
    if (existing >= 0) {
        Complain("a door with code " + Quoted(code) + " is record " + std::to_string(existing + 1) + " of " +
                 catalogue.path + "; a second one would never be found");
        return ExitRefused;
    }
    DoorRecord door;
    door.code = code;
    door.spare = "";
    door.securityLevel = "0";
    door.askLimit = "10";
    std::string record = DoorRecordToBytes(door);
    if (!ApplyOptions(options, record)) return ExitRefused;
    catalogue.records.push_back(record);
    if (!SaveCatalogue(catalogue)) return ExitRefused;
    WarnAbout(catalogue, record);
    WarnAboutCount(catalogue);
    return ExitDone;
}

int SetDoor(const Options& options) {
    if (options.values.empty()) {
        Complain("doors set needs at least one field to change");
        std::fputs(DoorsHelp("set"), stderr);
        return ExitUsage;
    }
    CatalogueFile catalogue;
    int r = LoadNamedDoor(options, catalogue, true);
    if (r < 0) return ExitRefused;
    if (!ApplyOptions(options, catalogue.records[r]) || !SaveCatalogue(catalogue)) return ExitRefused;
    WarnAbout(catalogue, catalogue.records[r]);
    return ExitDone;
}

int RemoveDoor(const Options& options) {
    CatalogueFile catalogue;
    int r = LoadNamedDoor(options, catalogue, true);
    if (r < 0) return ExitRefused;
    catalogue.records.erase(catalogue.records.begin() + r);
    return SaveCatalogue(catalogue) ? ExitDone : ExitRefused;
}

int ExportDoors(const Options& options) {
    CatalogueFile catalogue;
    if (!LoadForReading(options, catalogue)) return ExitRefused;
    std::string text = ExportHeader() + "\n";
    for (const std::string& record : catalogue.records) {
        DoorRecord door = DoorRecordFromBytes(record);
        for (size_t f = 0; f < DoorRecordLayout.size(); f++) {
            const DoorRecordField& field = DoorRecordLayout[f];
            text += (f == 0 ? "" : "\t") + ShownText(ExportForm(field, door.*field.member));
        }
        text += "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!catalogue.tail.empty()) Complain(PartialRecordText(catalogue) + "; they are not exported");
    return std::fflush(stdout) == 0 ? ExitDone : ExitRefused;
}

std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// One line of an export back into a record, each value taken by add's
// rules; false with the reason.
bool RecordFromExportLine(const std::string& line, std::string& record, std::string& reason) {
    std::vector<std::string> values = SplitOn(line, '\t');
    if (values.size() != DoorRecordLayout.size()) {
        reason = "has " + std::to_string(values.size()) + " fields; a door has " +
                 std::to_string(DoorRecordLayout.size()) + ", separated by tabs";
        return false;
    }
    record.clear();
    for (size_t f = 0; f < values.size(); f++) {
        const DoorRecordField& field = DoorRecordLayout[f];
        std::string stored;
        if (!TakeFieldValue(field, field.name, values[f], stored, reason)) return false;
        record += PadDoorField(field, stored);
    }
    return true;
}

// The lines of an import's text without their ends (LF, or CR LF).
std::vector<std::string> ImportLines(const std::string& text) {
    std::vector<std::string> lines = SplitOn(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    return lines;
}

// One pass over the lines, each code looked up in a hash of the codes
// before it, so that a catalogue of any size imports in time linear in it.
// What add refuses is refused with its line and the catalogue stays as it
// was; what add warns about is warned about, with its line, once the new
// catalogue is written.
int ImportDoors(const Options& options) {
    const std::string& source = options.words[0];
    std::string text;
    if (!ReadFileOrComplain(source, text)) return ExitRefused;
    std::vector<std::string> lines = ImportLines(text);
    if (lines.empty() || lines[0] != ExportHeader()) {
        Complain(source + ":1: the first line must be the header that 'doors export' writes:\n  " + ExportHeader());
        return ExitRefused;
    }
    CatalogueFile catalogue;
    catalogue.path = CataloguePath(options);
    catalogue.records.reserve(lines.size() - 1);
    std::unordered_map<std::string, size_t> lineOfCode;
    std::vector<std::string> warnings;
    for (size_t n = 1; n < lines.size(); n++) {
        if (lines[n].empty()) continue;
        std::string where = source + ":" + std::to_string(n + 1) + ": ", record, reason;
        if (!RecordFromExportLine(lines[n], record, reason)) {
            Complain(where + reason);
            return ExitRefused;
        }
        std::string code = StoredCode(record);
        auto earlier = lineOfCode.emplace(code, n + 1);
        if (!earlier.second) {
            Complain(where + "code " + Quoted(code) + " is given on line " + std::to_string(earlier.first->second) +
                     " already; a second door with it would never be found");
            return ExitRefused;
        }
        for (const std::string& problem : DoorRecordProblems(DoorRecordFromBytes(record)))
            warnings.push_back(where + "warning: " + problem);
        catalogue.records.push_back(std::move(record));
    }
    if (!SaveCatalogue(catalogue)) return ExitRefused;
    for (const std::string& warning : warnings) Complain(warning);
    WarnAboutCount(catalogue);
    return ExitDone;
}

}  // namespace

int RunDoors(const std::string& action, const Options& options) {
    if (action == "list") return ListDoors(options);
    if (action == "show") return ShowDoor(options);
    if (action == "add") return AddDoor(options);
    if (action == "set") return SetDoor(options);
    if (action == "remove") return RemoveDoor(options);
    if (action == "export") return ExportDoors(options);
    return ImportDoors(options);
}
