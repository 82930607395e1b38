// `check`: what would go wrong for a caller on this node.  Reads what the
// door reads through the door's own readers (its file names, its line
// reading, its name matching and drive map, its number reading, the halts
// and errors it would end with), changes nothing, and prints one line per
// problem: where, what goes wrong, what to do; then lines beginning
// "note:" for what harms no caller by itself, and one closing line with
// the count.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check.h"
#include "doorrecord.h"
#include "faults.h"
#include "iconrecord.h"
#include "menus.h"
#include "platform.h"
#include "rip.h"
#include "scan.h"
#include "setup.h"
#include "startup.h"
#include "talvire.h"
#include "toolbox.h"

void Problem(Findings& found, const std::string& where, const std::string& text) {
    std::printf("%s: %s\n", where.c_str(), text.c_str());
    found.problems++;
}

void Note(Findings& found, const std::string& text) {
    std::printf("note: %s\n", text.c_str());
    found.notes++;
}

std::string At(const std::string& file, int line) { return ShownText(file) + ":" + std::to_string(line); }

std::string ErrorText(int errorNumber) { return "error " + DecimalText(errorNumber); }

std::string ShownPath(const std::string& dosName) { return ShownText(HostPath(dosName)); }

std::string WhereTheDoorLooks(const std::string& dosName) {
    std::string setting = DriveSettingName(dosName);
    if (setting.empty()) return "";
    std::string drive = dosName.substr(0, 2), looked = Quoted(ShownPath(dosName));
    const char* root = std::getenv(setting.c_str());
    if (root == nullptr || *root == '\0')
        return " (" + setting + " is not set, so the door drops the drive " + drive + " and looks for " + looked +
               "; set " + setting + " to the directory that stands for " + drive + ")";
    return " (" + drive + " is " + setting + ", so the door looks for " + looked + ")";
}

namespace {

// The second word that lets the caller choose from the catalogue; any
// other names one door.
constexpr char CatalogueModeWord[] = "DOOR";

// The caller's button in the door menu is 270 pixels wide and the font 8,
// so 33 characters fit: the hot key and 32 of the title.
constexpr size_t TitleThatFits = 32;

bool IsDirectory(const std::string& hostPath) {
    struct stat st {};
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file the door finds but cannot read: what it is, and what to do.  A
// FIFO, device or directory is named for what it is, since the door never
// reads one.
struct Unreadable {
    std::string what, fix;
};
Unreadable DescribeUnreadable(const std::string& hostPath, int failure = 0) {
    FileKind kind = FileKindAt(hostPath);
    if (kind != FileKind::Regular && kind != FileKind::Missing)
        return {std::string("is ") + FileKindText(kind) + ", which the door never reads", "put the file itself there"};
    std::string why = failure != 0 ? std::string(" (") + std::strerror(failure) + ")" : "";
    return {"cannot be read" + why, "let the door's user read it"};
}

// The command line as the door splits it: the words joined with single
// blanks, upper-cased, then the node or path and the door code (or DOOR).
struct CommandLine {
    std::string nodeOrPath, doorCode;
};
CommandLine AsTheDoorSplitsIt(const std::vector<std::string>& words) {
    std::string tail;
    for (const std::string& word : words) tail += (tail.empty() ? "" : " ") + word;
    size_t first = tail.find_first_not_of(' ');
    std::string text = UpperCaseLetters(first == std::string::npos ? "" : tail.substr(first));
    CommandLine line;
    int position = 1;
    line.nodeOrPath = NextWord(position, text, " ");
    if (!line.nodeOrPath.empty()) line.doorCode = NextWord(position, text, " ");
    return line;
}

// ------------------------------------------------------- configuration

// The node configurations of the current directory, as the door finds
// them by name: TALVIRE, the node, .CFG, in any case.
std::vector<std::string> NodeConfigurationsHere() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        std::string name = entry.path().filename().string(), upper = UpperCaseLetters(name);
        if (upper.size() > 11 && upper.compare(0, 7, "TALVIRE") == 0 &&
            upper.compare(upper.size() - 4, 4, ".CFG") == 0 && entry.is_regular_file(error))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string NamesText(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); i++)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ShownText(names[i]);
    return text;
}

// What to do when the configuration the door looks for is not there: it
// may be named wrong, belong to another node, or not be written yet.
void ReportMissingConfiguration(Findings& found, const ConfigReading& config) {
    const std::string& name = config.fileName;
    std::string halts = "the door halts with " + config.fault.haltCode;
    FileKind kind = FileKindAt(HostPath(name));
    if (kind != FileKind::Missing) {
        Problem(found, ShownText(name), std::string("is ") + FileKindText(kind) + ", which the door does not take for "
                                        "its configuration: " + halts + "; put the file itself there");
        return;
    }
    if (config.fault.haltCode == CodeConfigPathMissing) {
        Problem(found, ShownText(name), "missing: " + halts + WhereTheDoorLooks(name) +
                                            "; name the node's configuration file by a path that exists, or give "
                                            "the node number");
        return;
    }
    std::vector<std::string> here = NodeConfigurationsHere();
    std::string directory = Quoted(ShownText(AbsoluteHostPath(".")));
    std::string advice;
    if (here.empty())
        advice = "there is no node configuration in " + directory + ": write " + ShownText(name) +
                 " there, the 13 lines the guide gives under \"The configuration\", each from its first column, "
                 "or run the check in the door's directory";
    else if (config.fault.haltCode == CodeDefaultConfigMissing)
        advice = "it is the file the door reads when the BBS gives no node number, and " + directory + " holds " +
                 NamesText(here) + ": give the node number, as the BBS's door command must";
    else
        advice = directory + " holds " + NamesText(here) + " but no " + ShownText(name) + ": copy one to " +
                 ShownText(name) + " and give its line " + std::to_string(ConfigDropFileDir) +
                 " this node's drop-file directory";
    Problem(found, ShownText(name), "missing: " + halts + "; " + advice);
}

// The configuration the door would read for this first word, read by the
// door's own reader; false with the problem when the door ends there.
bool ReadNodeConfiguration(Findings& found, const std::string& firstWord, ConfigReading& config) {
    config = ReadConfigurationFiles(firstWord, DefaultConfigFileName, WildcatNodeId());
    const ReaderFault& fault = config.fault;
    if (!fault.haltCode.empty()) {
        ReportMissingConfiguration(found, config);
    } else if (fault.errorNumber != 0) {
        Unreadable file = DescribeUnreadable(HostPath(config.fileName));
        Problem(found, ShownText(config.fileName),
                file.what + ": the door stops with " + ErrorText(fault.errorNumber) + "; " + file.fix);
    }
    return !fault.EndsDoor();
}

// "line 7", "lines 1-3, 5-10 and 12".
std::string LinesText(const std::vector<int>& lines) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < lines.size();) {
        size_t last = i;
        while (last + 1 < lines.size() && lines[last + 1] == lines[last] + 1) last++;
        runs.push_back(std::to_string(lines[i]) + (last > i ? "-" + std::to_string(lines[last]) : ""));
        i = last + 1;
    }
    return (lines.size() == 1 ? "line " : "lines ") + NamesText(runs);
}

// Blanks before an item are part of it: a configuration pasted from an
// indented example gives the door a drop-file type, directories and
// programs that all begin with blanks.  The speed, the archiver options and
// the BBS name are read past them.
void CheckLeadingBlanks(Findings& found, const ConfigReading& config) {
    std::vector<int> lines;
    std::string example;
    for (int n = 1; n <= config.itemsSupplied; n++) {
        const std::string& item = config.items[n];
        if (item.empty() || (item[0] != ' ' && item[0] != '\t')) continue;
        if (n == ConfigPortSpeed || n == ConfigArchiverOptions || n == ConfigBbsName) continue;
        lines.push_back(n);
        // The drop-file type shows it best: the door halts at once for it.
        if ((example.empty() || n == ConfigDropFileType) && !TrimBlanks(item).empty())
            example = ", so to it " + Quoted(item) + " is not " + Quoted(TrimBlanks(item));
    }
    if (lines.empty()) return;
    Problem(found, ShownText(config.fileName),
            "leading blanks on " + LinesText(lines) + ": the door takes each line whole" + example +
                "; write every line from its first column (an indented example keeps its indentation when "
                "pasted)");
}

// A word that only counts when exactly right: one with blanks around it or
// in another case is read as something else.
void CheckExactWord(Findings& found, const ConfigReading& config, ConfigLine line, const std::string& word,
                    const std::string& meaning) {
    const std::string& item = config.items[line];
    if (item == word || UpperCaseLetters(TrimSpaces(item)) != word) return;
    Problem(found, At(config.fileName, line), Quoted(item) + " is not exactly " + Quoted(word) + ", so the door reads it as " +
                                           meaning + "; write " + word + " alone");
}

void CheckItems(Findings& found, const ConfigReading& config) {
    const ConfigItemList& items = config.items;
    CheckLeadingBlanks(found, config);
    if (config.itemsSupplied < ConfigLineCount)
        Problem(found, ShownText(config.fileName), "has " + std::to_string(config.itemsSupplied) + " lines; the door reads " +
                                                std::to_string(ConfigLineCount) +
                                                " and takes the missing ones as empty; write all of them");
    if (items[ConfigDropFileType] != DoorSysType)
        Problem(found, At(config.fileName, ConfigDropFileType),
                "drop-file type " + Quoted(items[ConfigDropFileType]) + " is not " + DoorSysType +
                    ": the door reads only DOOR.SYS and halts with " + CodeNotDoorSys + "; write " + DoorSysType);
    CheckExactWord(found, config, ConfigBbsType, WildcatBbsType, "another BBS type");
    if (items[ConfigBbsType] == WildcatBbsType)
        CheckExactWord(found, config, ConfigMultiNodeFlag, ConfigYes, "a single-node setup");
    CheckExactWord(found, config, ConfigQModemWarnFlag, ConfigYes, "no QModem Pro warning");
}

std::string DirectoryOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
}

// A BBS that writes DOOR.SYS only for the call (ENiGMA½ always does) leaves
// none between calls: only a directory that is not there is a problem.
void ReportNoDropFile(Findings& found, const ConfigReading& config, const std::string& path) {
    std::string where = At(config.fileName, ConfigDropFileDir), host = HostPath(path);
    std::string halts = "the door halts with " + std::string(CodeNoDropFile);
    FileKind kind = FileKindAt(host);
    if (kind != FileKind::Missing) {
        Problem(found, ShownText(host), std::string("is ") + FileKindText(kind) + ", which the door does not take for "
                                        "DOOR.SYS: " + halts + "; let the BBS write the file itself there");
    } else if (config.items[ConfigDropFileDir].empty()) {
        Problem(found, where, "is empty, so the door looks for " + Quoted(ShownText(host)) + ": " + halts + " unless "
                              "one is there; write the directory where the BBS writes this node's DOOR.SYS");
    } else if (IsDirectory(DirectoryOf(host))) {
        Note(found, where + ": no DOOR.SYS in " + Quoted(ShownText(DirectoryOf(host))) + " yet: right for a BBS that "
                    "writes it only for the call (ENiGMA½ always does, and deletes it after); if this one writes it "
                    "elsewhere, " + halts + ".  The caller's port and level are checked once it is there");
    } else {
        Problem(found, where, "no DOOR.SYS at " + Quoted(ShownText(host)) + ", whose directory does not exist: " + halts +
                              WhereTheDoorLooks(path) + "; line " + std::to_string(ConfigDropFileDir) +
                              " must name the directory where the BBS writes this node's DOOR.SYS");
    }
}

// Reads the DOOR.SYS the door would read (its DOS name in `path`) and
// reports what ends the door there.
DropFileReading CheckDropFile(Findings& found, const ConfigReading& config, std::string& path) {
    const ConfigItemList& items = config.items;
    bool multiNode = IsWildcatMultiNode(items[ConfigBbsType], items[ConfigMultiNodeFlag]);
    path = DropFileLocation(items[ConfigDropFileDir], multiNode ? WildcatNodeId() : "");
    std::string shown = ShownPath(path);
    DropFileReading drop = ReadDoorSysFile(path);
    const ReaderFault& fault = drop.fault;
    if (!fault.haltCode.empty())
        ReportNoDropFile(found, config, path);
    else if (drop.faultLine != 0)
        Problem(found, At(HostPath(path), drop.faultLine), Quoted(drop.lines[drop.faultLine]) +
                                    " does not fit a signed 32-bit number: the door stops with " + ErrorText(fault.errorNumber));
    else if (drop.textRead && drop.lineCount < DropLineCount)
        Problem(found, shown, "has " + std::to_string(drop.lineCount) + " lines; the door reads " +
                                     std::to_string(DropLineCount) + " and stops with " + ErrorText(fault.errorNumber) +
                                     "; have the BBS write a whole DOOR.SYS");
    else if (fault.errorNumber != 0) {
        Unreadable file = DescribeUnreadable(HostPath(path));
        Problem(found, shown, file.what + ": the door stops with " + ErrorText(fault.errorNumber) + "; " + file.fix);
    }
    return drop;
}

// The QModem Pro warning the door sends when the sysop asks for it, if it
// is there.
void CheckWarningFile(Findings& found, const ConfigReading& config) {
    if (config.items[ConfigQModemWarnFlag] != ConfigYes || !FileExists(QModemWarningFile)) return;
    std::string bytes;
    if (int error = ReadFileBytes(QModemWarningFile, bytes)) {
        Unreadable file = DescribeUnreadable(HostPath(QModemWarningFile));
        Problem(found, QModemWarningFile, file.what + ": the door stops with " + ErrorText(error) +
                                                 " when a QModem Pro caller comes; " + file.fix);
    }
}

void CheckProgram(Findings& found, const ConfigReading& config, ConfigLine line, const std::string& what) {
    const std::string& name = config.items[line];
    std::string path = HostPath(name);
    struct stat st {};
    std::string fault;
    if (name.empty())
        fault = "is empty";
    else if (stat(path.c_str(), &st) != 0)
        fault = "does not exist" + WhereTheDoorLooks(name);
    else if (!S_ISREG(st.st_mode))
        fault = "is not a file";
    else if (access(path.c_str(), X_OK) != 0)
        fault = "is not executable";
    if (fault.empty()) return;
    Problem(found, At(config.fileName, line), what + " " + Quoted(name) + " " + fault +
                                           ": the door starts it by that name (no PATH search); name an "
                                           "executable file, by its full path");
}

void CheckWorkDir(Findings& found, const ConfigReading& config) {
    const std::string& workDir = config.items[ConfigWorkDir];
    std::string path = workDir.empty() ? "." : HostPath(workDir);
    std::string where = At(config.fileName, ConfigWorkDir);
    if (!IsDirectory(path)) {
        Problem(found, where, "work directory " + Quoted(workDir) + " does not exist" + WhereTheDoorLooks(workDir) +
                           ": every scan fails to copy the icon list; make it or name another");
        return;
    }
    if (access(path.c_str(), W_OK | X_OK) != 0)
        Problem(found, where, "work directory " + Quoted(workDir) +
                           " is not writable by this user: every scan fails to copy the icon list; let the "
                           "door's user write there");
    // The scan's names are UniqueName's directory (it adds the "\"), up to
    // five digits and ".TMP" or ".LST"; the file copy takes 64 characters.
    std::string directory = workDir;
    UniqueName(directory);
    size_t longest = directory.size() + DecimalText(LargestUniqueStart).size() +
                     std::max(std::strlen(ScanCopyExtension), std::strlen(SendListExtension));
    if (longest > LongestDosFileName)
        Problem(found, where, "work directory " + Quoted(workDir) + " makes temporary file names of up to " +
                           std::to_string(longest) + " characters, past the " + std::to_string(LongestDosFileName) +
                           " that the file copy takes: a scan then fails with " + ErrorText(ErrBadFileName) +
                           "; use a directory name of at most " + std::to_string(workDir.size() - (longest - LongestDosFileName)) +
                           " characters");
}

// -------------------------------------------------------------- catalogue

void CheckIconList(Findings& found, const std::string& where, const DoorRecord& door) {
    std::string list = TrimSpaces(door.iconListFile), iconDir = TrimSpaces(door.iconDir);
    std::string bytes;
    if (int error = ReadFileBytes(list, bytes)) {
        Unreadable file = DescribeUnreadable(HostPath(list));
        Problem(found, where, "icon list " + Quoted(list) + " " + file.what + ": the scan's copy of it fails with " +
                                     ErrorText(error) + " and finds no icons; " + file.fix);
        return;
    }
    std::string listName = ShownText(list);
    IconList icons = IconListFromBytes(bytes);
    if (icons.partialBytes != 0)
        Problem(found, listName, "ends in a partial record of " + std::to_string(icons.partialBytes) +
                              " bytes, which the door ignores; make the list again with talvire-setup icons make");
    if (icons.icons.empty()) Problem(found, listName, "holds no icons: the door tells the sysop so and scans nothing");
    if (icons.icons.size() > static_cast<size_t>(MostIconsScanned))
        Problem(found, listName, "holds " + std::to_string(icons.icons.size()) + " icons; a scan asks for the first " +
                              std::to_string(MostIconsScanned) + " only, so no caller is ever sent the other " +
                              std::to_string(icons.icons.size() - MostIconsScanned) + "; keep at most " +
                              std::to_string(MostIconsScanned) + " icons in a door's list");
    bool haveDir = IsDirectory(HostPath(iconDir));
    for (size_t k = 0; k < icons.icons.size() && haveDir; k++) {
        const IconRecord& icon = icons.icons[k];
        std::string name = TrimTrailingSpaces(icon.name);
        std::string iconWhere = listName + ": record " + std::to_string(k + 1) + " (" + ShownText(name) + ")";
        if (!IsPlainFileName(name)) {
            Problem(found, iconWhere, "not a plain file name: the door never asks for it nor sends it, so a caller "
                               "without it never gets it; rename the icon or make the list again");
            continue;
        }
        std::string path = iconDir + "\\" + name;
        struct stat st {};
        if (!FileExists(path) || stat(HostPath(path).c_str(), &st) != 0) {
            Problem(found, iconWhere, "not in the icon directory " + Quoted(iconDir) +
                                   ": a caller without it is never sent it; put the icon there or make the list "
                                   "again");
            continue;
        }
        if (st.st_size != icon.size)
            Problem(found, iconWhere, "the list gives " + std::to_string(icon.size) + " bytes, the icon directory holds " +
                                   std::to_string(st.st_size) +
                                   ": the caller is sent a file that fails the check again on every call; make "
                                   "the list again");
        std::string fileDate = IconDateOf(st.st_mtime);
        if (DateValue(fileDate) != RecordDateValue(icon))
            Problem(found, iconWhere, "the list gives the date " + Quoted(TrimBlanks(icon.date)) +
                                   ", the icon directory's file is of " + fileDate + ": the caller is sent a file that fails the check again on every "
                                   "call; make the list again");
    }
}

void CheckDoorFiles(Findings& found, const std::string& where, const DoorRecord& door, std::set<std::string>& seen) {
    std::string info = TrimSpaces(door.infoFile), archive = TrimSpaces(door.iconArchive);
    std::string list = TrimSpaces(door.iconListFile), iconDir = TrimSpaces(door.iconDir);
    for (const std::string& missing : MissingDoorFiles(door, "")) Problem(found, where, missing);
    std::string bytes;
    if (FileExists(info))
        if (int error = ReadFileBytes(info, bytes)) {
            Unreadable file = DescribeUnreadable(HostPath(info));
            Problem(found, where, "information file " + Quoted(info) + " " + file.what + ": the door stops with " +
                                      ErrorText(error) + " when a caller chooses this door; " + file.fix);
        }
    // Doors sharing a list, an archive and a directory are checked once.
    bool haveDir = IsDirectory(HostPath(iconDir));
    if (FileExists(list) && seen.insert("list\n" + list + '\n' + iconDir).second) CheckIconList(found, where, door);
    if (haveDir && FileExists(archive) && seen.insert("archive\n" + archive + '\n' + list + '\n' + iconDir).second)
        CheckIconArchive(found, where, door);
}

// The catalogue, each record and the files it names; false when the door
// finds no catalogue to read.
bool CheckCatalogue(Findings& found, const std::string& path, CatalogueReading& catalogue) {
    std::string bytes;
    FileKind kind;
    if (int failure = ReadHostFileBytes(path, bytes, WholeFileAccess::ReadOnly, kind)) {
        if (failure == ENOENT && kind == FileKind::Missing) {
            Problem(found, path, "no door catalogue here: callers see no doors, and no door named by the BBS is "
                                    "found; add doors with talvire-setup doors add");
        } else {
            Unreadable file = DescribeUnreadable(path, failure);
            Problem(found, path, file.what + ": the door stops with " +
                                        ErrorText(ErrorNumberFromErrno(failure, path)) + " when it opens it; " + file.fix);
        }
        return false;
    }
    // The door given a door code opens the catalogue for writing as well.
    std::string ignored;
    FileKind writable;
    if (int failure = ReadHostFileBytes(path, ignored, WholeFileAccess::ReadWriteCreate, writable))
        Problem(found, path, "may not be written by this user (" + std::string(strerror(failure)) +
                                 "): the door opens it for reading and writing when the BBS names a door, and stops "
                                 "with " + ErrorText(ErrorNumberFromErrno(failure, path)) +
                                 "; let the door's user write it");
    catalogue = CatalogueFromBytes(bytes);
    if (catalogue.partialBytes != 0)
        Problem(found, path, "ends in a partial record of " + std::to_string(catalogue.partialBytes) +
                          " bytes, which the door ignores; 'talvire-setup doors export' and 'doors import' "
                          "rewrite it without them");
    if (catalogue.errorNumber != 0)
        Problem(found, path, "holds " + std::to_string(catalogue.doors.size()) + " doors, more than the door can count: it stops with " +
                          ErrorText(catalogue.errorNumber) + " when it reads the catalogue; remove doors");
    // The door takes the first record with a code, so a map of the first
    // one seen tells which records it never finds.
    std::map<std::string, size_t> firstWithCode;
    std::map<std::string, size_t> firstWithKeyOnPage;
    std::set<std::string> listsSeen;
    for (size_t r = 1; r <= catalogue.doors.size(); r++) {
        const DoorRecord& door = catalogue.doors[r - 1];
        std::string code = DoorCodeOf(door);
        std::string where = path + ": record " + std::to_string(r) + " (" + ShownText(code) + ")";
        for (const std::string& problem : DoorRecordProblems(door)) Problem(found, where, problem);
        auto earlier = firstWithCode.emplace(code, r);
        if (!earlier.second)
            Problem(found, where, "repeats the code of record " + std::to_string(earlier.first->second) +
                               ": the door always finds that one; give each door its own code");
        std::string page = std::to_string((r - 1) / DoorsPerMenuPage) + door.hotKey;
        auto sameKey = firstWithKeyOnPage.emplace(page, r);
        if (!sameKey.second)
            Problem(found, where, "hot key " + Quoted(door.hotKey) + " repeats record " +
                               std::to_string(sameKey.first->second) +
                               " on the same page of the door menu, so only that door can be chosen; give it "
                               "another key");
        CheckDoorFiles(found, where, door, listsSeen);
    }
    return true;
}

// The door the BBS names on the command line, as LookUpDoor takes it: the
// first record with that code, open to the caller of DOOR.SYS.
void CheckNamedDoor(Findings& found, const std::string& path, const CatalogueReading& catalogue,
                    const std::string& code, const DropFileReading& drop, const std::string& dropPath) {
    int32_t r = FirstDoorWithCode(catalogue, code);
    if (r == 0) {
        std::string hint;
        for (size_t k = 0; k < catalogue.doors.size() && hint.empty(); k++)
            if (UpperCaseLetters(DoorCodeOf(catalogue.doors[k])) == code)
                hint = " (record " + std::to_string(k + 1) + " has " + Quoted(DoorCodeOf(catalogue.doors[k])) +
                       ", which the upper-cased command line never matches)";
        Problem(found, path, "no door has the code " + Quoted(code) + hint + ": the door stops with \"Sorry but " +
                                 ShownText(code) + " was not found to be setup in the TSETUP...?..error\"; add the "
                                 "door, or give the BBS's door command a code that 'talvire-setup doors list' shows");
        return;
    }
    DoorNumbers numbers = ReadDoorNumbers(catalogue.doors[r - 1]);
    bool callerKnown = drop.textRead && !drop.fault.EndsDoor();
    if (numbers.securityLevelError != 0 || !callerKnown || drop.callerSecurity >= numbers.securityLevel) return;
    Problem(found, At(HostPath(dropPath), 15),
            "the caller's security level " + DecimalText(drop.callerSecurity) + " is below the " +
                DecimalText(numbers.securityLevel) + " of door " + Quoted(code) + " (record " + std::to_string(r) +
                "): the door stops with \"" + ShownText(drop.callerName) +
                " does not have High enough security level for icons.\"; lower the door's level "
                "(talvire-setup doors set " + ShownText(code) + " --security N) or let the BBS give its callers a "
                "higher one");
}

void NoteSettings(Findings& found) {
    auto isSet = [](const char* name, const char* value) {
        const char* setting = std::getenv(name);
        return setting && (value ? std::string(setting) == value : *setting != '\0');
    };
    if (!isSet("TALVIRE_NO_RIP_OFF", "Y"))
        Note(found, "TALVIRE_NO_RIP_OFF=Y is not set: SyncTERM, the terminal most RIP callers use now, then gets a "
             "session of raw RIPscrip text; set it in the door's environment");
    if (!isSet("TALVIRE_QUICK_REPLIES", "Y"))
        Note(found, "TALVIRE_QUICK_REPLIES=Y is not set: every icon a caller lacks costs a whole wait, and every icon a "
             "round trip, although today's terminals answer at once and in order; set it to send the queries ahead "
             "of their answers");
    if (!isSet("TALVIRE_IDLE_LIMIT", nullptr))
        Note(found, "TALVIRE_IDLE_LIMIT is not set: a caller who walks away holds the node; set it to the seconds "
             "without a key after which the door ends the session");
}

// Root passes every permission test, so what the BBS's own user may not
// do goes unseen.
void NoteRoot(Findings& found) {
    if (geteuid() != 0) return;
    Note(found, "this check runs as root, for whom every permission passes: the BBS's user may still be refused "
                "the work directory, the log or the icons; run the check as that user too");
}

std::string CountText(int count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

void PrintClosingLine(const Findings& found) {
    std::string line = found.problems == 0 ? "no problems found" : CountText(found.problems, "problem") + " found";
    if (found.notes != 0) line += "; " + CountText(found.notes, "note");
    std::printf("%s\n", line.c_str());
}

}  // namespace

std::vector<std::string> MissingDoorFiles(const DoorRecord& door, const std::string& directory) {
    // Relative names are the door's, from its directory; a drive or a root
    // is where it is.
    auto from = [&directory](const std::string& name) {
        bool rooted = !name.empty() && (name[0] == '\\' || name[0] == '/');
        return directory.empty() || rooted || !DriveSettingName(name).empty() ? name : directory + "/" + name;
    };
    std::string info = TrimSpaces(door.infoFile), list = TrimSpaces(door.iconListFile);
    std::string archive = TrimSpaces(door.iconArchive), iconDir = TrimSpaces(door.iconDir);
    std::vector<std::string> missing;
    if (!FileExists(from(info)))
        missing.push_back("information file " + Quoted(info) + " is missing" + WhereTheDoorLooks(info) +
                          ": the caller sees no door information");
    if (!FileExists(from(list)))
        missing.push_back("icon list " + Quoted(list) + " is missing" + WhereTheDoorLooks(list) +
                          ": scans of this door find no icons; make it with talvire-setup icons make");
    if (!FileExists(from(archive)))
        missing.push_back("icon archive " + Quoted(archive) + " is missing" + WhereTheDoorLooks(archive) +
                          ": a caller who asks for all icons gets none");
    if (!IsDirectory(HostPath(from(iconDir))))
        missing.push_back("icon directory " + Quoted(iconDir) + " is missing" + WhereTheDoorLooks(iconDir) +
                          ": no missing icon can be sent");
    return missing;
}

std::vector<std::string> DoorRecordProblems(const DoorRecord& door) {
    std::vector<std::string> problems;
    std::string code = TrimSpaces(door.code);
    bool lower = false, blank = false, control = false;
    for (unsigned char c : code) {
        lower = lower || (c >= 'a' && c <= 'z');
        blank = blank || c == ' ';
        control = control || c < 32 || c == 127;
    }
    if (lower)
        problems.push_back("code " + Quoted(code) + " has lower-case letters, and the door upper-cases its "
                           "command line, so the BBS can never name this door; write it in upper case");
    if (blank || control)
        problems.push_back("code " + Quoted(code) + " holds a blank or a control character, so the BBS's "
                           "command line can never pass it whole; choose another code");
    const std::string& key = door.hotKey;
    if (key == NextPageKey || key == QuitKey)
        problems.push_back("hot key " + key + (key == NextPageKey ? " pages" : " quits") +
                           " the door menu, so this door can never be chosen there; give it another key");
    else if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
        problems.push_back("hot key " + key + " is lower case and the door reads keys in upper case, so this "
                           "door can never be chosen; use " + UpperCaseLetters(key));
    // Only what a sysop cannot type: add, set and import refuse it, so it
    // comes from another tool.
    const struct {
        const char* what;
        const std::string& field;
        bool sent;  // to the caller's terminal, on the door's button
    } texts[] = {{"hot key", door.hotKey, true},          {"title", door.title, true},
                 {"information file", door.infoFile, false}, {"icon list", door.iconListFile, false},
                 {"icon archive", door.iconArchive, false},  {"icon directory", door.iconDir, false}};
    for (const auto& t : texts) {
        int control = FirstControlByte(t.field);
        if (control < 0) continue;
        problems.push_back(std::string(t.what) + " holds a control character (byte " + std::to_string(control) + "): " +
                           (t.sent ? "the door sends it to the caller's terminal as it stands, where it can end a "
                                     "RIPscrip command or begin another"
                                   : "the door looks for a name that no sysop meant") +
                           "; set it again with talvire-setup doors set");
    }
    std::string title = TrimTrailingSpaces(door.title);
    if (title.size() > TitleThatFits)
        problems.push_back("title is " + std::to_string(title.size()) + " characters: the caller's button (270 "
                           "pixels, 8 a character) holds " + std::to_string(TitleThatFits) +
                           "; shorten it");
    DoorNumbers numbers = ReadDoorNumbers(door);
    const struct {
        const char* what;
        const std::string& field;
        long read;
        int errorNumber;
        const char* width;
        const char* when;
    } fields[] = {{"security level", door.securityLevel, numbers.securityLevel, numbers.securityLevelError, "32", "it reads it"},
                  {"ask limit", door.askLimit, numbers.askLimit, numbers.askLimitError, "16", "a caller who may use the door chooses it"}};
    for (const auto& f : fields) {
        std::string text = TrimSpaces(f.field);
        if (f.errorNumber != 0)
            problems.push_back(std::string(f.what) + " " + Quoted(text) + " does not fit a signed " + f.width +
                               "-bit number: the door stops with " + ErrorText(f.errorNumber) + " when " + f.when);
        // The door reads a number from the start of the field and stops at
        // the first character that cannot continue it; "high" is 0.
        else if (!text.empty() && !IsWholeNumber(text))
            problems.push_back(std::string(f.what) + " " + Quoted(text) + " is not a whole number; the door reads it as " +
                               DecimalText(f.read) + "; write the number alone");
    }
    return problems;
}

int RunCheck(const Options& options) {
    Findings found;
    CommandLine line = AsTheDoorSplitsIt(options.words);
    ConfigReading config;
    DropFileReading drop;
    std::string dropPath;
    if (ReadNodeConfiguration(found, line.nodeOrPath, config)) {
        CheckItems(found, config);
        drop = CheckDropFile(found, config, dropPath);
        if (drop.textRead && !drop.fault.EndsDoor()) CheckPort(found, config, drop, dropPath);
        CheckProgram(found, config, ConfigProtocolDriver, "protocol driver");
        CheckProgram(found, config, ConfigArchiverProgram, "archiver");
        CheckWorkDir(found, config);
        CheckWarningFile(found, config);
    }
    std::string cataloguePath = CataloguePath(options);
    CatalogueReading catalogue;
    bool haveCatalogue = CheckCatalogue(found, cataloguePath, catalogue);
    if (haveCatalogue && line.doorCode != CatalogueModeWord && !line.doorCode.empty())
        CheckNamedDoor(found, cataloguePath, catalogue, line.doorCode, drop, dropPath);
    CheckCallLog(found);
    NoteSettings(found);
    NoteRoot(found);
    PrintClosingLine(found);
    return found.problems == 0 ? ExitDone : ExitRefused;
}
