// `check`: what would go wrong for a caller on this node.  Reads what the
// door reads through the door's own readers (its file names, its line
// reading, its name matching and drive map, its number reading, the halts
// and errors it would end with), changes nothing, and prints one line per
// problem: where, what goes wrong, what to do.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

namespace {

// The caller's button in the door menu is 270 pixels wide and the font 8,
// so 33 characters fit: the hot key and 32 of the title.
constexpr size_t TitleThatFits = 32;

void Problem(int& problems, const std::string& where, const std::string& text) {
    std::printf("%s: %s\n", where.c_str(), text.c_str());
    problems++;
}

void Note(const std::string& text) { std::printf("note: %s\n", text.c_str()); }

std::string At(const std::string& file, int line) { return ShownText(file) + ":" + std::to_string(line); }

std::string ErrorText(int errorNumber) { return "error " + DecimalText(errorNumber); }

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

// ------------------------------------------------------- configuration

// The configuration the door would read for this first word, read by the
// door's own reader; false with the problem when the door ends there.
bool ReadNodeConfiguration(int& problems, const std::string& firstWord, ConfigReading& config) {
    config = ReadConfigurationFiles(firstWord, DefaultConfigFileName, WildcatNodeId());
    const ReaderFault& fault = config.fault;
    if (!fault.haltCode.empty())
        Problem(problems, ShownText(config.fileName), "missing or unreadable: the door halts with " + fault.haltCode +
                                     "; give the BBS's door command the node number or configuration file it has");
    else if (fault.errorNumber != 0) {
        Unreadable file = DescribeUnreadable(HostPath(config.fileName));
        Problem(problems, ShownText(config.fileName),
                file.what + ": the door stops with " + ErrorText(fault.errorNumber) + "; " + file.fix);
    }
    return !fault.EndsDoor();
}

// A word that only counts when exactly right: one with blanks around it or
// in another case is read as something else.
void CheckExactWord(int& problems, const ConfigReading& config, ConfigLine line, const std::string& word,
                    const std::string& meaning) {
    const std::string& item = config.items[line];
    if (item == word || UpperCaseLetters(TrimSpaces(item)) != word) return;
    Problem(problems, At(config.fileName, line), Quoted(item) + " is not exactly " + Quoted(word) + ", so the door reads it as " +
                                           meaning + "; write " + word + " alone");
}

void CheckItems(int& problems, const ConfigReading& config) {
    const ConfigItemList& items = config.items;
    if (config.itemsSupplied < ConfigLineCount)
        Problem(problems, ShownText(config.fileName), "has " + std::to_string(config.itemsSupplied) + " lines; the door reads " +
                                                std::to_string(ConfigLineCount) +
                                                " and takes the missing ones as empty; write all of them");
    if (items[ConfigDropFileType] != DoorSysType)
        Problem(problems, At(config.fileName, ConfigDropFileType),
                "drop-file type " + Quoted(items[ConfigDropFileType]) + " is not " + DoorSysType +
                    ": the door reads only DOOR.SYS and halts with " + CodeNotDoorSys + "; write " + DoorSysType);
    CheckExactWord(problems, config, ConfigBbsType, WildcatBbsType, "another BBS type");
    if (items[ConfigBbsType] == WildcatBbsType)
        CheckExactWord(problems, config, ConfigMultiNodeFlag, ConfigYes, "a single-node setup");
    CheckExactWord(problems, config, ConfigQModemWarnFlag, ConfigYes, "no QModem Pro warning");
}

void CheckDropFile(int& problems, const ConfigReading& config) {
    const ConfigItemList& items = config.items;
    bool multiNode = IsWildcatMultiNode(items[ConfigBbsType], items[ConfigMultiNodeFlag]);
    std::string path = DropFileLocation(items[ConfigDropFileDir], multiNode ? WildcatNodeId() : "");
    DropFileReading drop = ReadDoorSysFile(path);
    const ReaderFault& fault = drop.fault;
    if (!fault.haltCode.empty())
        Problem(problems, At(config.fileName, ConfigDropFileDir),
                "no DOOR.SYS at " + Quoted(path) + ": the door halts with " + fault.haltCode + "; line " +
                    std::to_string(ConfigDropFileDir) + " must name the directory where the BBS writes this node's DOOR.SYS");
    else if (drop.faultLine != 0)
        Problem(problems, At(path, drop.faultLine), Quoted(drop.lines[drop.faultLine]) +
                                    " does not fit a signed 32-bit number: the door stops with " + ErrorText(fault.errorNumber));
    else if (drop.textRead && drop.lineCount < DropLineCount)
        Problem(problems, ShownText(path), "has " + std::to_string(drop.lineCount) + " lines; the door reads " +
                                     std::to_string(DropLineCount) + " and stops with " + ErrorText(fault.errorNumber) +
                                     "; have the BBS write a whole DOOR.SYS");
    else if (fault.errorNumber != 0) {
        Unreadable file = DescribeUnreadable(HostPath(path));
        Problem(problems, ShownText(path), file.what + ": the door stops with " + ErrorText(fault.errorNumber) + "; " + file.fix);
    }
}

// The QModem Pro warning the door sends when the sysop asks for it, if it
// is there.
void CheckWarningFile(int& problems, const ConfigReading& config) {
    if (config.items[ConfigQModemWarnFlag] != ConfigYes || !FileExists(QModemWarningFile)) return;
    std::string bytes;
    if (int error = ReadFileBytes(QModemWarningFile, bytes)) {
        Unreadable file = DescribeUnreadable(HostPath(QModemWarningFile));
        Problem(problems, QModemWarningFile, file.what + ": the door stops with " + ErrorText(error) +
                                                 " when a QModem Pro caller comes; " + file.fix);
    }
}

void CheckProgram(int& problems, const ConfigReading& config, ConfigLine line, const std::string& what) {
    const std::string& name = config.items[line];
    std::string path = HostPath(name);
    struct stat st {};
    std::string fault;
    if (name.empty())
        fault = "is empty";
    else if (stat(path.c_str(), &st) != 0)
        fault = "does not exist";
    else if (!S_ISREG(st.st_mode))
        fault = "is not a file";
    else if (access(path.c_str(), X_OK) != 0)
        fault = "is not executable";
    if (fault.empty()) return;
    Problem(problems, At(config.fileName, line), what + " " + Quoted(name) + " " + fault +
                                           ": the door starts it by that name (no PATH search); name an "
                                           "executable file, by its full path");
}

void CheckWorkDir(int& problems, const ConfigReading& config) {
    const std::string& workDir = config.items[ConfigWorkDir];
    std::string path = workDir.empty() ? "." : HostPath(workDir);
    std::string where = At(config.fileName, ConfigWorkDir);
    if (!IsDirectory(path)) {
        Problem(problems, where, "work directory " + Quoted(workDir) +
                           " does not exist: every scan fails to copy the icon list; make it or name another");
        return;
    }
    if (access(path.c_str(), W_OK | X_OK) != 0)
        Problem(problems, where, "work directory " + Quoted(workDir) +
                           " is not writable by this user: every scan fails to copy the icon list; let the "
                           "door's user write there");
    // The scan's names are UniqueName's directory (it adds the "\"), up to
    // five digits and ".TMP" or ".LST"; the file copy takes 64 characters.
    std::string directory = workDir;
    UniqueName(directory);
    size_t longest = directory.size() + DecimalText(LargestUniqueStart).size() +
                     std::max(std::strlen(ScanCopyExtension), std::strlen(SendListExtension));
    if (longest > LongestDosFileName)
        Problem(problems, where, "work directory " + Quoted(workDir) + " makes temporary file names of up to " +
                           std::to_string(longest) + " characters, past the " + std::to_string(LongestDosFileName) +
                           " that the file copy takes: a scan then fails with " + ErrorText(ErrBadFileName) +
                           "; use a directory name of at most " + std::to_string(workDir.size() - (longest - LongestDosFileName)) +
                           " characters");
}

// -------------------------------------------------------------- catalogue

void CheckIconList(int& problems, const std::string& where, const DoorRecord& door) {
    std::string list = TrimSpaces(door.iconListFile), iconDir = TrimSpaces(door.iconDir);
    std::string bytes;
    if (!FileExists(list)) {
        Problem(problems, where, "icon list " + Quoted(list) + " is missing: scans of this door find no icons; make it with "
                                                     "talvire-setup icons make");
        return;
    }
    if (int error = ReadFileBytes(list, bytes)) {
        Unreadable file = DescribeUnreadable(HostPath(list));
        Problem(problems, where, "icon list " + Quoted(list) + " " + file.what + ": the scan's copy of it fails with " +
                                     ErrorText(error) + " and finds no icons; " + file.fix);
        return;
    }
    std::string listName = ShownText(list);
    IconList icons = IconListFromBytes(bytes);
    if (icons.partialBytes != 0)
        Problem(problems, listName, "ends in a partial record of " + std::to_string(icons.partialBytes) +
                              " bytes, which the door ignores; make the list again with talvire-setup icons make");
    if (icons.icons.empty()) Problem(problems, listName, "holds no icons: the door tells the sysop so and scans nothing");
    if (icons.icons.size() > static_cast<size_t>(MostIconsScanned))
        Problem(problems, listName, "holds " + std::to_string(icons.icons.size()) + " icons; a scan asks for the first " +
                              std::to_string(MostIconsScanned) + " only, so no caller is ever sent the other " +
                              std::to_string(icons.icons.size() - MostIconsScanned) + "; keep at most " +
                              std::to_string(MostIconsScanned) + " icons in a door's list");
    bool haveDir = IsDirectory(HostPath(iconDir));
    for (size_t k = 0; k < icons.icons.size() && haveDir; k++) {
        const IconRecord& icon = icons.icons[k];
        std::string name = TrimTrailingSpaces(icon.name);
        std::string iconWhere = listName + ": record " + std::to_string(k + 1) + " (" + ShownText(name) + ")";
        if (!IsPlainFileName(name)) {
            Problem(problems, iconWhere, "not a plain file name: the door never asks for it nor sends it, so a caller "
                               "without it never gets it; rename the icon or make the list again");
            continue;
        }
        std::string path = iconDir + "\\" + name;
        struct stat st {};
        if (!FileExists(path) || stat(HostPath(path).c_str(), &st) != 0) {
            Problem(problems, iconWhere, "not in the icon directory " + Quoted(iconDir) +
                                   ": a caller without it is never sent it; put the icon there or make the list "
                                   "again");
            continue;
        }
        if (st.st_size != icon.size)
            Problem(problems, iconWhere, "the list gives " + std::to_string(icon.size) + " bytes, the icon directory holds " +
                                   std::to_string(st.st_size) +
                                   ": the caller is sent a file that fails the check again on every call; make "
                                   "the list again");
        std::string fileDate = IconDateOf(st.st_mtime);
        if (DateValue(fileDate) != RecordDateValue(icon))
            Problem(problems, iconWhere, "the list gives the date " + Quoted(TrimBlanks(icon.date)) +
                                   ", the icon directory's file is of " + fileDate + ": the caller is sent a file that fails the check again on every "
                                   "call; make the list again");
    }
}

void CheckDoorFiles(int& problems, const std::string& where, const DoorRecord& door, std::set<std::string>& listsSeen) {
    std::string info = TrimSpaces(door.infoFile), archive = TrimSpaces(door.iconArchive);
    std::string iconDir = TrimSpaces(door.iconDir);
    std::string bytes;
    if (!FileExists(info)) {
        Problem(problems, where, "information file " + Quoted(info) + " is missing: the caller sees no door information");
    } else if (int error = ReadFileBytes(info, bytes)) {
        Unreadable file = DescribeUnreadable(HostPath(info));
        Problem(problems, where, "information file " + Quoted(info) + " " + file.what + ": the door stops with " +
                                     ErrorText(error) + " when a caller chooses this door; " + file.fix);
    }
    if (!FileExists(archive))
        Problem(problems, where, "icon archive " + Quoted(archive) + " is missing: a caller who asks for all icons gets none");
    if (!IsDirectory(HostPath(iconDir)))
        Problem(problems, where, "icon directory " + Quoted(iconDir) + " is missing: no missing icon can be sent");
    // Doors sharing a list and a directory are checked once.
    if (listsSeen.insert(TrimSpaces(door.iconListFile) + '\n' + iconDir).second) CheckIconList(problems, where, door);
}

void CheckCatalogue(int& problems, const std::string& path) {
    std::string bytes;
    FileKind kind;
    if (int failure = ReadHostFileBytes(path, bytes, WholeFileAccess::ReadOnly, kind)) {
        if (failure == ENOENT && kind == FileKind::Missing) {
            Problem(problems, path, "no door catalogue here: callers see no doors, and no door named by the BBS is "
                                    "found; add doors with talvire-setup doors add");
        } else {
            Unreadable file = DescribeUnreadable(path, failure);
            Problem(problems, path, file.what + ": the door stops with " +
                                        ErrorText(ErrorNumberFromErrno(failure, path)) + " when it opens it; " + file.fix);
        }
        return;
    }
    CatalogueReading catalogue = CatalogueFromBytes(bytes);
    if (catalogue.partialBytes != 0)
        Problem(problems, path, "ends in a partial record of " + std::to_string(catalogue.partialBytes) +
                          " bytes, which the door ignores; 'talvire-setup doors export' and 'doors import' "
                          "rewrite it without them");
    if (catalogue.errorNumber != 0)
        Problem(problems, path, "holds " + std::to_string(catalogue.doors.size()) + " doors, more than the door can count: it stops with " +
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
        for (const std::string& problem : DoorRecordProblems(door)) Problem(problems, where, problem);
        auto earlier = firstWithCode.emplace(code, r);
        if (!earlier.second)
            Problem(problems, where, "repeats the code of record " + std::to_string(earlier.first->second) +
                               ": the door always finds that one; give each door its own code");
        std::string page = std::to_string((r - 1) / DoorsPerMenuPage) + door.hotKey;
        auto sameKey = firstWithKeyOnPage.emplace(page, r);
        if (!sameKey.second)
            Problem(problems, where, "hot key " + Quoted(door.hotKey) + " repeats record " +
                               std::to_string(sameKey.first->second) +
                               " on the same page of the door menu, so only that door can be chosen; give it "
                               "another key");
        CheckDoorFiles(problems, where, door, listsSeen);
    }
}

void NoteSettings() {
    auto isSet = [](const char* name, const char* value) {
        const char* setting = std::getenv(name);
        return setting && (value ? std::string(setting) == value : *setting != '\0');
    };
    if (!isSet("TALVIRE_NO_RIP_OFF", "Y"))
        Note("TALVIRE_NO_RIP_OFF=Y is not set: SyncTERM, the terminal most RIP callers use now, then gets a "
             "session of raw RIPscrip text; set it in the door's environment");
    if (!isSet("TALVIRE_QUICK_REPLIES", "Y"))
        Note("TALVIRE_QUICK_REPLIES=Y is not set: every icon a caller lacks costs a whole wait, and every icon a "
             "round trip, although today's terminals answer at once and in order; set it to send the queries ahead "
             "of their answers");
    if (!isSet("TALVIRE_IDLE_LIMIT", nullptr))
        Note("TALVIRE_IDLE_LIMIT is not set: a caller who walks away holds the node; set it to the seconds "
             "without a key after which the door ends the session");
}

}  // namespace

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
    int problems = 0;
    // The door upper-cases its command line, and finds names in any case.
    std::string firstWord = options.words.empty() ? "" : UpperCaseLetters(options.words[0]);
    ConfigReading config;
    if (ReadNodeConfiguration(problems, firstWord, config)) {
        CheckItems(problems, config);
        CheckDropFile(problems, config);
        CheckProgram(problems, config, ConfigProtocolDriver, "protocol driver");
        CheckProgram(problems, config, ConfigArchiverProgram, "archiver");
        CheckWorkDir(problems, config);
        CheckWarningFile(problems, config);
    }
    CheckCatalogue(problems, CataloguePath(options));
    NoteSettings();
    return problems == 0 ? ExitDone : ExitRefused;
}
