// talvire-setup check: each problem found in a node that has it, with where
// it is; nothing found in a whole node or in the demo's node; the notes;
// the closing line that counts them; a door named after the node.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"
#include "setup_run.h"

using namespace scantest;

namespace {

const std::vector<std::pair<std::string, std::string>> TodaysSettings = {
    {"TALVIRE_NO_RIP_OFF", "Y"}, {"TALVIRE_QUICK_REPLIES", "Y"}, {"TALVIRE_IDLE_LIMIT", "300"}};

// A whole node: configuration, DOOR.SYS, a catalogue of one door with its
// information file, icon list, archive and icons, a work directory.
ScanNode WholeNode() {
    ScanNode node = MakeScanNode("setup-check");
    AddIcon(node, "A.ICN", 800, CallerCopy::None);
    AddIcon(node, "B.ICN", 700, CallerCopy::None);
    return node;
}

// The door's archive of all its icons, made by 7-Zip from these files,
// each stored under its bare name.
void MakeArchive(const ScanNode& node, const std::vector<std::string>& files) {
    std::string archive = node.dir + "/ICONS/GAME.ZIP";
    unlink(archive.c_str());
    std::string command = "7z a -tzip -bd -y '" + archive + "'";
    for (const std::string& file : files) command += " '" + file + "'";
    ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
}

void WriteWholeNode(ScanNode& node) {
    WriteNodeFiles(node);
    MakeArchive(node, {node.dir + "/ICONS/A.ICN", node.dir + "/ICONS/B.ICN"});
}

// The archive made from the node's A.ICN and a B.ICN of these bytes and
// this date in place of the icon directory's.
void ArchiveWithOtherB(const ScanNode& node, const std::string& bytes, const std::string& date = "01-31-94") {
    mkdir((node.dir + "/OTHER").c_str(), 0777);
    WriteFile(node.dir + "/OTHER/B.ICN", bytes);
    SetFileDate(node.dir + "/OTHER/B.ICN", date);
    MakeArchive(node, {node.dir + "/ICONS/A.ICN", node.dir + "/OTHER/B.ICN"});
}

using Environment = std::vector<std::pair<std::string, std::string>>;

ToolRun Check(const ScanNode& node, const std::vector<std::string>& words = {}, bool asUnprivilegedUser = false,
              const Environment& env = {}) {
    ToolOptions options;
    options.dir = node.dir;
    options.env = TodaysSettings;
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.asUnprivilegedUser = asUnprivilegedUser;
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), words.begin(), words.end());
    return RunSetup(args, options);
}

std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The line of the output that begins with `where` and holds `what`, or "".
std::string LineWith(const std::string& out, const std::string& where, const std::string& what) {
    for (const std::string& line : Lines(out))
        if (line.compare(0, where.size(), where) == 0 && line.find(what) != std::string::npos) return line;
    return "";
}

bool IsNote(const std::string& line) { return line.compare(0, 6, "note: ") == 0; }

// The closing line that the lines before it call for: the problems (every
// line but the notes) and the notes counted.
std::string ClosingLineFor(const std::vector<std::string>& before) {
    int problems = 0, notes = 0;
    for (const std::string& line : before) (IsNote(line) ? notes : problems)++;
    auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    std::string closing = problems == 0 ? "no problems found" : count(problems, "problem") + " found";
    return notes == 0 ? closing : closing + "; " + count(notes, "note");
}

// The output's last line is its closing line, and it counts the others.
void ExpectClosingLine(const std::string& out, const std::string& name = "") {
    std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << name;
    std::string closing = lines.back();
    lines.pop_back();
    EXPECT_EQ(closing, ClosingLineFor(lines)) << name << "\n" << out;
}

// The output as any user gets it: without the note of a run as root.
std::string WithoutRootNote(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out))
        if (line.compare(0, 30, "note: this check runs as root,") != 0) lines.push_back(line);
    if (lines.empty()) return "";
    lines.back() = ClosingLineFor(std::vector<std::string>(lines.begin(), lines.end() - 1));
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A FIFO in place of a file (no writer ever comes: an open that waits for
// one waits for ever).
void MakeFifoAt(const std::string& path) {
    unlink(path.c_str());
    mkfifo(path.c_str(), 0666);
}

void AddDoor(ScanNode& node, const DoorEntry& door) {
    WriteFile(node.dir + "/TALVIXX.DAT", ReadFile(node.dir + "/TALVIXX.DAT") + DoorRecordBytes(door));
}

DoorEntry DoorLike(const ScanNode& node, const std::string& code, const std::string& hotKey) {
    DoorEntry door = node.door;
    door.code = code;
    door.hotKey = hotKey;
    return door;
}

// Every line of the node's configuration indented as an example shows it.
void IndentConfiguration(ScanNode& node) {
    std::string text = ReadFile(node.dir + "/TALVIRE1.CFG"), indented = "    ";
    for (size_t i = 0; i < text.size(); i++) {
        indented += text[i];
        if (text[i] == '\n' && i + 1 < text.size()) indented += "    ";
    }
    WriteFile(node.dir + "/TALVIRE1.CFG", indented);
}

TEST(SetupCheck, AWholeNodeHasNoProblems) {
    ScanNode node = WholeNode();
    WriteWholeNode(node);
    ToolRun run = Check(node);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(WithoutRootNote(run.out), "no problems found\n");
    // The same file named by its path, in another case (the door upper-cases
    // its command line and finds names in any case); then with the door's
    // code after it, in any case, and with the word that asks for the
    // catalogue.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {node.dir + "/talvire1.cfg"}, {"1", "GAME"}, {"1", "game"}, {"1", "DOOR"}}) {
        ToolRun other = Check(node, words);
        EXPECT_EQ(other.exitCode, 0) << words.back() << "\n" << other.out;
        EXPECT_EQ(WithoutRootNote(other.out), "no problems found\n") << words.back();
    }

    // Without today's settings only notes, and still no problem.
    ToolOptions bare;
    bare.dir = node.dir;
    ToolRun notes = RunSetup({"check"}, bare);
    EXPECT_EQ(notes.exitCode, 0) << notes.out;
    for (const char* setting : {"note: TALVIRE_NO_RIP_OFF=Y is not set: SyncTERM",
                                "note: TALVIRE_QUICK_REPLIES=Y is not set", "note: TALVIRE_IDLE_LIMIT is not set"})
        EXPECT_NE(LineWith(notes.out, setting, ""), "") << notes.out;
    EXPECT_EQ(Lines(WithoutRootNote(notes.out)).back(), "no problems found; 3 notes") << notes.out;
}

TEST(SetupCheck, TheDemoNodeHasNoProblems) {
    std::string dir = MakeTempDir("setup-check-demo");
    std::string nodeDir = dir + "/node";
    ToolOptions options;
    std::string command = std::string(TALVIRE_SIMCALLER_BINARY) + " node '" + nodeDir + "' --driver '" +
                          ZmodemDriverBinary() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    options.dir = nodeDir;
    options.env = TodaysSettings;
    for (const char* door : {"DOOR", "DRAGON", "MAZE", "STARS"}) {
        ToolRun run = RunSetup({"check", "1", door}, options);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(WithoutRootNote(run.out), "no problems found\n") << door;
    }
    RemoveTree(dir);
}

// A run as root is told that every permission passed for root alone; a run
// as another user is not.
TEST(SetupCheck, NotesARunAsRoot) {
    ScanNode node = WholeNode();
    WriteWholeNode(node);
    const std::string note = "note: this check runs as root, for whom every permission passes";
    if (geteuid() == 0) {
        ToolRun run = Check(node);
        EXPECT_NE(LineWith(run.out, note, "run the check as that user too"), "") << run.out;
        EXPECT_EQ(Lines(run.out).back(), "no problems found; 1 note");
        // Another user may go everywhere the door's user goes.
        for (const std::string& dir : {node.dir, node.dir + "/WORK"}) chmod(dir.c_str(), 0777);
        chmod((node.dir + "/TALVIXX.DAT").c_str(), 0666);  // opened for writing with a door code
    }
    ToolRun other = Check(node, {}, true);
    EXPECT_EQ(LineWith(other.out, note, ""), "") << other.out;
    EXPECT_EQ(other.out, "no problems found\n");
}

// A line device that is the terminal the check runs on: the sysop's own.
TEST(SetupCheck, FindsALineDeviceThatIsTheTerminalItRunsOn) {
    ScanNode node = WholeNode();
    WriteWholeNode(node);
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ToolOptions options;
    options.dir = node.dir;
    options.env = TodaysSettings;
    options.env.push_back({"TALVIRE_COM1", name});
    options.inputPath = name;
    ToolRun run = RunSetup({"check"}, options);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(LineWith(run.out, "TALVIRE_COM1: \"" + std::string(name) + "\" is the terminal this check runs on", ""), "")
        << run.out;
    // The same device is no console to a check that runs elsewhere.
    options.inputPath.clear();
    ToolRun elsewhere = RunSetup({"check"}, options);
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.out;
    close(slave);
    close(master);
}

// The call log is looked at without a line written to it or a file made.
TEST(SetupCheck, LooksAtTheCallLogWithoutWritingIt) {
    ScanNode node = WholeNode();
    WriteWholeNode(node);
    std::string log = node.dir + "/call.log";
    ToolRun run = Check(node, {}, false, {{"TALVIRE_LOG", log}});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(PathExists(log));
    WriteFile(log, "one line\n");
    struct stat before {};
    stat(log.c_str(), &before);
    run = Check(node, {}, false, {{"TALVIRE_LOG", log}});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(ReadFile(log), "one line\n");
    struct stat after {};
    stat(log.c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Each problem the checker knows, in a node that has it: the line says
// where (file and line, record or setting) and what.  Rows with an empty
// `what` are the edges that are not problems; rows marked as notes are
// found as notes, and the check still ends well.  Every run ends with the
// closing line that counts what it printed.
TEST(SetupCheck, FindsEachProblemWhereItIs) {
    const std::string longDir55(55, 'w'), longDir54(54, 'w');
    const struct {
        const char* name;
        std::function<void(ScanNode&)> before;  // changes the node's parts before they are written
        std::function<void(ScanNode&)> after;   // changes the written files
        std::string where, what;
        std::vector<std::string> words = {};
        bool asUnprivilegedUser = false;
        Environment env = {};
        bool isNote = false;
    } cases[] = {
        {"twelve lines", {}, [](ScanNode& n) {
             std::string text = ReadFile(n.dir + "/TALVIRE1.CFG");
             WriteFile(n.dir + "/TALVIRE1.CFG", text.substr(0, text.rfind("Test BBS")));
         }, "TALVIRE1.CFG: ", "has 12 lines; the door reads 13"},
        {"drop-file type", [](ScanNode& n) { n.config.dropFileType = "DOOR32"; }, {}, "TALVIRE1.CFG:7: ",
         "drop-file type \"DOOR32\" is not DOORSYS"},
        {"flag with a blank", [](ScanNode& n) { n.config.qmodemWarn = "Y "; }, {}, "TALVIRE1.CFG:12: ",
         "\"Y \" is not exactly \"Y\""},
        {"multi-node flag with a blank", [](ScanNode& n) { n.config.bbsType = "WILDCAT"; n.config.multiNode = "Y "; },
         {}, "TALVIRE1.CFG:5: ", "\"Y \" is not exactly \"Y\", so the door reads it as a single-node setup"},
        {"Wildcat node without its own file", [](ScanNode& n) { n.config.bbsType = "WILDCAT"; n.config.multiNode = "Y"; },
         {}, "TALVIRE2.CFG: ", "missing: the door halts with XC003", {}, false, {{"WCNODEID", "2"}}},
        {"Wildcat node without its DOOR.SYS", [](ScanNode& n) { n.config.bbsType = "WILDCAT"; n.config.multiNode = "Y"; },
         [](ScanNode& n) {
             ConfigLines node2 = n.config;
             node2.dropFileDir = "NODE";
             WriteFile(n.dir + "/TALVIRE2.CFG", ConfigText(node2));
         }, "TALVIRE2.CFG:6: ", "no DOOR.SYS at \"NODE2/DOOR.SYS\", whose directory does not exist: the door halts "
            "with XD002", {}, false, {{"WCNODEID", "2"}}},
        {"no DOOR.SYS yet", {}, [](ScanNode& n) { unlink((n.dir + "/DOOR.SYS").c_str()); }, "TALVIRE1.CFG:6: ",
         "no DOOR.SYS in \".\" yet: right for a BBS that writes it only for the call", {}, false, {}, true},
        {"no directory for DOOR.SYS", [](ScanNode& n) { n.config.dropFileDir = "NONODE"; }, {}, "TALVIRE1.CFG:6: ",
         "no DOOR.SYS at \"NONODE/DOOR.SYS\", whose directory does not exist"},
        {"drop-file directory on a drive without its map", [](ScanNode& n) { n.config.dropFileDir = "D:\\NODE1"; },
         {}, "TALVIRE1.CFG:6: ", "no DOOR.SYS at \"/NODE1/DOOR.SYS\", whose directory does not exist: the door halts "
         "with XD002 (TALVIRE_DRIVE_D is not set, so the door drops the drive D: and looks for \"/NODE1/DOOR.SYS\"; "
         "set TALVIRE_DRIVE_D to the directory that stands for D:)"},
        {"empty drop-file directory", [](ScanNode& n) { n.config.dropFileDir = ""; }, {}, "TALVIRE1.CFG:6: ",
         "is empty, so the door looks for \"/DOOR.SYS\""},
        {"short DOOR.SYS", [](ScanNode& n) { n.drop.lineCount = 19; }, {}, "./DOOR.SYS: ", "has 19 lines"},
        {"local logon", [](ScanNode& n) { n.drop.port = "COM0:"; }, {}, "./DOOR.SYS:1: ",
         "\"COM0:\" is a local logon (port 0): the door opens no line, so nothing reaches the caller and it ends with "
         "\"Not a RIP caller\" on the console"},
        {"local logon as WWIV writes it", [](ScanNode& n) { n.drop.port = "COM0"; }, {}, "./DOOR.SYS:1: ",
         "is a local logon (port 0)"},
        {"no port line", [](ScanNode& n) { n.drop.port = ""; }, {}, "./DOOR.SYS:1: ",
         "is empty: the door stops with \" NO port specified in  ... error\""},
        {"colon first on the port line", [](ScanNode& n) { n.drop.port = ":COM1"; }, {}, "./DOOR.SYS:1: ",
         "begins with a colon, so no port number stands before it: the door stops with error 5"},
        {"COM3 without its IRQ", [](ScanNode& n) { n.drop.port = "COM3:"; }, {}, "./DOOR.SYS:1: ",
         "\"COM3:\" is COM3, and with line 2 \"0\" the door knows only COM1 and COM2: it halts with XD003"},
        {"IRQ that does not fit", [](ScanNode& n) { n.config.irqSetting = "40000"; n.config.baseAddress = "2E8"; }, {},
         "TALVIRE1.CFG:2: ", "\"40000\" does not fit a signed 16-bit number: the door stops with error 6"},
        {"speed that does not fit", [](ScanNode& n) { n.config.portSpeed = "9999999999"; }, {}, "TALVIRE1.CFG:4: ",
         "\"9999999999\" does not fit a signed 32-bit number: the door stops with error 6"},
        {"configured UART without an address", [](ScanNode& n) { n.config.irqSetting = "5"; }, {}, "TALVIRE1.CFG:3: ",
         "line 2 is \"5\", not \"0\", so the port is this line's UART address, and \"\" is address 0: the door opens "
         "no line"},
        {"configured UART without a device", [](ScanNode& n) { n.config.irqSetting = "5"; n.config.baseAddress = "ABC"; },
         {}, "TALVIRE1.CFG:3: ", "no serial port has the UART address ABC and TALVIRE_UART_ABC is not set"},
        {"configured UART with its device", [](ScanNode& n) { n.config.irqSetting = "5"; n.config.baseAddress = "ABC"; },
         {}, "TALVIRE1.CFG:3: ", "", {}, false, {{"TALVIRE_UART_ABC", "/dev/null"}}},
        {"line device that is any controlling terminal", {}, {}, "TALVIRE_COM1: ",
         "\"/dev/tty\" stands for the controlling terminal of whoever opens it, which the door cannot tell from its "
         "own console", {}, false, {{"TALVIRE_COM1", "/dev/tty"}}},
        {"line device that is the machine's console", {}, {}, "TALVIRE_COM1: ",
         "\"/dev/console\" is the machine's console, where no caller is", {}, false, {{"TALVIRE_COM1", "/dev/console"}}},
        {"line device the BBS hands over", {}, {}, "TALVIRE_COM1", "", {}, false, {{"TALVIRE_COM1", "fd:0"}}},
        {"call log in a directory that does not exist", {}, {}, "TALVIRE_LOG: ",
         "\"/nowhere/call.log\" is in a directory that does not exist: every line of the call log is lost", {}, false,
         {{"TALVIRE_LOG", "/nowhere/call.log"}}},
        {"call log that is a directory", {}, {}, "TALVIRE_LOG: ", "\"WORK\" is a directory", {}, false,
         {{"TALVIRE_LOG", "WORK"}}},
        {"call log that is a FIFO without a reader", {}, [](ScanNode& n) { MakeFifoAt(n.dir + "/call.log"); },
         "TALVIRE_LOG: ", "\"call.log\" is a FIFO that no program reads", {}, false, {{"TALVIRE_LOG", "call.log"}}},
        {"call log the door's user may not write", {}, [](ScanNode& n) {
             chmod(n.dir.c_str(), 0755);
             WriteFile(n.dir + "/call.log", "");
             chmod((n.dir + "/call.log").c_str(), 0444);
         }, "TALVIRE_LOG: ", "\"call.log\" may not be written by this user", {}, true, {{"TALVIRE_LOG", "call.log"}}},
        {"call log in a directory the door's user may not write", {}, [](ScanNode& n) { chmod(n.dir.c_str(), 0555); },
         "TALVIRE_LOG: ", "\"call.log\" may not be written by this user", {}, true, {{"TALVIRE_LOG", "call.log"}}},
        {"catalogue the door's user may not write", {}, [](ScanNode& n) {
             chmod(n.dir.c_str(), 0755);
             for (const char* file : {"TALVIXX.DAT", "TALVIRE1.CFG", "DOOR.SYS"}) chmod((n.dir + "/" + file).c_str(), 0444);
         }, "TALVIXX.DAT: ", "may not be written by this user (Permission denied): the door opens it for reading and "
            "writing when the BBS names a door, and stops with error 75", {}, true},
        {"call log that is there", {}, [](ScanNode& n) { WriteFile(n.dir + "/call.log", ""); }, "TALVIRE_LOG", "",
         {}, false, {{"TALVIRE_LOG", "call.log"}}},
        {"driver not executable", [](ScanNode& n) { n.config.protocolDriver = n.dir + "/driver"; },
         [](ScanNode& n) { WriteFile(n.dir + "/driver", "#!/bin/sh\n"); }, "TALVIRE1.CFG:9: ",
         "/driver\" is not executable: the door starts it by that name"},
        {"driver on a drive without its map", [](ScanNode& n) { n.config.protocolDriver = "C:\\NOWHERE\\TZ"; }, {},
         "TALVIRE1.CFG:9: ", "protocol driver \"C:\\NOWHERE\\TZ\" does not exist (TALVIRE_DRIVE_C is not set, so the "
         "door drops the drive C: and looks for \"/NOWHERE/TZ\""},
        {"leading blanks", {}, [](ScanNode& n) { IndentConfiguration(n); }, "TALVIRE1.CFG: ",
         "leading blanks on lines 1-3, 5-10 and 12: the door takes each line whole, so to it \"    DOORSYS\" is not "
         "\"DOORSYS\"; write every line from its first column"},
        {"a leading blank the door skips", [](ScanNode& n) {
             n.config.portSpeed = " 0";
             n.config.archiverOptions = " a -tzip";
             n.config.bbsName = "  Test BBS";
         }, {}, "TALVIRE1.CFG: ", ""},
        {"archiver missing", [](ScanNode& n) { n.config.archiverProgram = "/nowhere/7z"; }, {}, "TALVIRE1.CFG:10: ",
         "archiver \"/nowhere/7z\" does not exist"},
        {"work directory missing", [](ScanNode& n) { n.config.workDir = "NOWORK"; }, {}, "TALVIRE1.CFG:8: ",
         "work directory \"NOWORK\" does not exist"},
        {"work directory not writable", {}, [](ScanNode& n) {
             chmod(n.dir.c_str(), 0755);
             chmod((n.dir + "/WORK").c_str(), 0555);
         }, "TALVIRE1.CFG:8: ", "work directory \"WORK\" is not writable", {}, true},
        {"work directory too long", [&](ScanNode& n) {
             mkdir((n.dir + "/" + longDir55).c_str(), 0777);
             n.config.workDir = longDir55;
         }, {}, "TALVIRE1.CFG:8: ", "makes temporary file names of up to 65 characters, past the 64"},
        {"work directory just short enough", [&](ScanNode& n) {
             mkdir((n.dir + "/" + longDir54).c_str(), 0777);
             n.config.workDir = longDir54;
         }, {}, "TALVIRE1.CFG:8: ", ""},
        {"code repeated", {}, [](ScanNode& n) { AddDoor(n, DoorLike(n, "GAME", "H")); },
         "TALVIXX.DAT: record 2 (GAME): ", "repeats the code of record 1"},
        {"code in lower case", [](ScanNode& n) { n.door.code = "game"; }, {}, "TALVIXX.DAT: record 1 (game): ",
         "has lower-case letters"},
        {"hot key +", [](ScanNode& n) { n.door.hotKey = "+"; }, {}, "TALVIXX.DAT: record 1 (GAME): ",
         "hot key + pages the door menu"},
        {"hot key Q", [](ScanNode& n) { n.door.hotKey = "Q"; }, {}, "TALVIXX.DAT: record 1 (GAME): ",
         "hot key Q quits the door menu"},
        {"hot key lower case", [](ScanNode& n) { n.door.hotKey = "g"; }, {}, "TALVIXX.DAT: record 1 (GAME): ",
         "hot key g is lower case"},
        {"hot key repeated on a page", {}, [](ScanNode& n) { AddDoor(n, DoorLike(n, "OTHER", "G")); },
         "TALVIXX.DAT: record 2 (OTHER): ", "hot key \"G\" repeats record 1 on the same page"},
        {"hot key repeated on the next page", {}, [](ScanNode& n) {
             const std::string keys = "ABCDEFHIJKLMN";  // records 2 to 14, none of them G
             for (int r = 2; r <= 14; r++) AddDoor(n, DoorLike(n, "D" + std::to_string(r), keys.substr(r - 2, 1)));
             AddDoor(n, DoorLike(n, "NEXT", "G"));
         }, "TALVIXX.DAT: record 15 (NEXT): ", ""},
        {"title of 33", [](ScanNode& n) { n.door.title = std::string(33, 'T'); }, {}, "TALVIXX.DAT: record 1 (GAME): ",
         "title is 33 characters: the caller's button (270 pixels, 8 a character) holds 32"},
        {"title of 32", [](ScanNode& n) { n.door.title = std::string(32, 'T'); }, {}, "TALVIXX.DAT: record 1 (GAME): ", ""},
        {"security level too large", [](ScanNode& n) { n.door.securityLevel = "9999999999"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "security level \"9999999999\" does not fit a signed 32-bit number"},
        {"security level not a number", [](ScanNode& n) { n.door.securityLevel = "high"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "security level \"high\" is not a whole number; the door reads it as 0"},
        {"ask limit not a number", [](ScanNode& n) { n.door.askLimit = "2.6"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "ask limit \"2.6\" is not a whole number; the door reads it as 3"},
        {"information file missing", {}, [](ScanNode& n) { unlink((n.dir + "/GAME.TXT").c_str()); },
         "TALVIXX.DAT: record 1 (GAME): ", "information file \"GAME.TXT\" is missing"},
        {"icon list missing", {}, [](ScanNode& n) { unlink((n.dir + "/GAME.ICL").c_str()); },
         "TALVIXX.DAT: record 1 (GAME): ", "icon list \"GAME.ICL\" is missing"},
        {"icon archive missing", {}, [](ScanNode& n) { unlink((n.dir + "/ICONS/GAME.ZIP").c_str()); },
         "TALVIXX.DAT: record 1 (GAME): ", "icon archive \"ICONS\\GAME.ZIP\" is missing"},
        {"icon directory missing", [](ScanNode& n) { n.door.iconDir = "NOICONS"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "icon directory \"NOICONS\" is missing"},
        {"icon directory on a drive without its map", [](ScanNode& n) { n.door.iconDir = "C:\\ICONS"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "icon directory \"C:\\ICONS\" is missing (TALVIRE_DRIVE_C is not set, so "
         "the door drops the drive C: and looks for \"/ICONS\"; set TALVIRE_DRIVE_C to the directory that stands for "
         "C:): no missing icon can be sent"},
        {"icon directory on a mapped drive", [](ScanNode& n) { n.door.iconDir = "C:\\ICONS"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "", {}, false, {{"TALVIRE_DRIVE_C", "."}}},
        {"icon archive without an icon", {}, [](ScanNode& n) { MakeArchive(n, {n.dir + "/ICONS/A.ICN"}); },
         "ICONS\\GAME.ZIP: B.ICN: ", "not in the archive: a caller who takes it still lacks the icon"},
        {"icon archive with an icon the list lacks", {}, [](ScanNode& n) {
             WriteFile(n.dir + "/EXTRA.ICN", "extra");
             MakeArchive(n, {n.dir + "/ICONS/A.ICN", n.dir + "/ICONS/B.ICN", n.dir + "/EXTRA.ICN"});
         }, "ICONS\\GAME.ZIP: EXTRA.ICN: ", "in the archive but not in the icon list"},
        {"icon archive with an icon of another size", {}, [](ScanNode& n) { ArchiveWithOtherB(n, n.icons[1].bytes + "x"); },
         "ICONS\\GAME.ZIP: B.ICN: ", "the archive holds 701 bytes, the icon directory's file 700: a caller who takes "
         "the archive gets an icon that every scan finds wrong"},
        {"icon archive with other bytes", {}, [](ScanNode& n) {
             std::string bytes = n.icons[1].bytes;
             bytes[350] ^= 1;
             ArchiveWithOtherB(n, bytes);
         }, "ICONS\\GAME.ZIP: B.ICN: ", "the archive holds other bytes than the icon directory's file (its CRC-32 differs)"},
        {"icon archive with another date", {}, [](ScanNode& n) { ArchiveWithOtherB(n, n.icons[1].bytes, "02-01-94"); },
         "ICONS\\GAME.ZIP: B.ICN: ", "the archive gives the date 02-01-94, the list \"01-31-94\""},
        {"icon archive with names in lower case", {}, [](ScanNode& n) {
             mkdir((n.dir + "/LOWER").c_str(), 0777);
             for (const char* name : {"A.ICN", "B.ICN"}) {
                 std::string lower = n.dir + "/LOWER/" + std::string(1, static_cast<char>(name[0] + 32)) + ".icn";
                 WriteFile(lower, ReadFile(n.dir + "/ICONS/" + name));
                 SetFileDate(lower, "01-31-94");
             }
             MakeArchive(n, {n.dir + "/LOWER/a.icn", n.dir + "/LOWER/b.icn"});
         }, "ICONS\\GAME.ZIP: ", ""},
        {"icon archive that is no ZIP", {}, [](ScanNode& n) { WriteFile(n.dir + "/ICONS/GAME.ZIP", "PK"); },
         "TALVIXX.DAT: record 1 (GAME): ", "icon archive \"ICONS\\GAME.ZIP\" is not a ZIP archive (it has no central "
         "directory): a caller who asks for all icons gets a file that does not unpack"},
        {"door code not in the catalogue", {}, {}, "TALVIXX.DAT: ", "no door has the code \"TRADE\": the door stops "
         "with \"Sorry but TRADE was not found to be setup in the TSETUP...?..error\"", {"1", "trade"}},
        {"door code in lower case in the catalogue", [](ScanNode& n) { n.door.code = "trade"; }, {}, "TALVIXX.DAT: ",
         "no door has the code \"TRADE\" (record 1 has \"trade\", which the upper-cased command line never matches)",
         {"1", "TRADE"}},
        {"door above the caller's level", [](ScanNode& n) { n.door.securityLevel = "101"; }, {}, "./DOOR.SYS:15: ",
         "the caller's security level 100 is below the 101 of door \"GAME\" (record 1): the door stops with \"JOHN "
         "CALLER does not have High enough security level for icons.\"", {"1", "GAME"}},
        {"door at the caller's level", [](ScanNode& n) { n.door.securityLevel = "100"; }, {}, "./DOOR.SYS:15: ", "",
         {"1", "GAME"}},
        {"door above the caller's level, in catalogue mode", [](ScanNode& n) { n.door.securityLevel = "101"; }, {},
         "./DOOR.SYS:15: ", "", {"1", "DOOR"}},
        {"door code on a node without DOOR.SYS yet", [](ScanNode& n) { n.door.securityLevel = "101"; },
         [](ScanNode& n) { unlink((n.dir + "/DOOR.SYS").c_str()); }, "./DOOR.SYS:15: ", "", {"1", "GAME"}},
        {"icon list with a partial record", {}, [](ScanNode& n) {
             WriteFile(n.dir + "/GAME.ICL", ReadFile(n.dir + "/GAME.ICL") + "12345");
         }, "GAME.ICL: ", "ends in a partial record of 5 bytes"},
        {"icon not in the icon directory", {}, [](ScanNode& n) { unlink((n.dir + "/ICONS/B.ICN").c_str()); },
         "GAME.ICL: record 2 (B.ICN): ", "not in the icon directory \"ICONS\""},
        {"icon name that is not a plain file name", {}, [](ScanNode& n) {
             std::string list = ReadFile(n.dir + "/GAME.ICL");
             list.replace(38, 12, "..\\DOOR.SYS ");  // the name of record 2
             WriteFile(n.dir + "/GAME.ICL", list);
         }, "GAME.ICL: record 2 (..\\DOOR.SYS): ", "not a plain file name"},
        {"icon of another size", {}, [](ScanNode& n) {
             WriteFile(n.dir + "/ICONS/B.ICN", n.icons[1].bytes + "x");
             SetFileDate(n.dir + "/ICONS/B.ICN", "01-31-94");
         }, "GAME.ICL: record 2 (B.ICN): ", "the list gives 700 bytes, the icon directory holds 701"},
        {"icon of another date", {}, [](ScanNode& n) { SetFileDate(n.dir + "/ICONS/B.ICN", "02-01-94"); },
         "GAME.ICL: record 2 (B.ICN): ", "the list gives the date \"01-31-94\", the icon directory's file is of 02-01-94"},
        {"title with a control character", [](ScanNode& n) { n.door.title = "Two\r\nlines"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "title holds a control character (byte 13): the door sends it to the caller's"},
        {"icon directory with a control character", [](ScanNode& n) { n.door.iconDir = "ICONS\x1b"; }, {},
         "TALVIXX.DAT: record 1 (GAME): ", "icon directory holds a control character (byte 27)"},
        {"icon list longer than a scan asks for", {}, [](ScanNode& n) {
             std::string pair = ReadFile(n.dir + "/GAME.ICL"), list;  // A.ICN and B.ICN
             for (int i = 0; i < 20000; i++) list += pair;
             WriteFile(n.dir + "/GAME.ICL", list);
         }, "GAME.ICL: ", "holds 40000 icons; a scan asks for the first 32767 only, so no caller is ever sent the other 7233"},
        {"icon list of the longest", {}, [](ScanNode& n) {
             std::string record = ReadFile(n.dir + "/GAME.ICL").substr(0, 38), list;
             for (int i = 0; i < 32767; i++) list += record;
             WriteFile(n.dir + "/GAME.ICL", list);
             MakeArchive(n, {n.dir + "/ICONS/A.ICN"});
         }, "GAME.ICL: ", ""},
        {"icon list that is a FIFO", {}, [](ScanNode& n) { MakeFifoAt(n.dir + "/GAME.ICL"); },
         "TALVIXX.DAT: record 1 (GAME): ",
         "icon list \"GAME.ICL\" is a FIFO, which the door never reads: the scan's copy of it fails with error 75"},
        {"information file that is a device", {}, [](ScanNode& n) {
             unlink((n.dir + "/GAME.TXT").c_str());
             symlink("/dev/zero", (n.dir + "/GAME.TXT").c_str());
         }, "TALVIXX.DAT: record 1 (GAME): ",
         "information file \"GAME.TXT\" is a character device, which the door never reads: the door stops with error 75"},
        {"catalogue that is a FIFO", {}, [](ScanNode& n) { MakeFifoAt(n.dir + "/TALVIXX.DAT"); }, "TALVIXX.DAT: ",
         "is a FIFO, which the door never reads: the door stops with error 75"},
        {"DOOR.SYS that is a FIFO", {}, [](ScanNode& n) { MakeFifoAt(n.dir + "/DOOR.SYS"); }, "./DOOR.SYS: ",
         "is a FIFO, which the door never reads: the door stops with error 75; put the file itself there"},
        {"QModem Pro warning that is a FIFO", [](ScanNode& n) { n.config.qmodemWarn = "Y"; },
         [](ScanNode& n) { MakeFifoAt(n.dir + "/QMPWARN.RIP"); }, "QMPWARN.RIP: ",
         "is a FIFO, which the door never reads: the door stops with error 75 when a QModem Pro caller comes"},
        {"catalogue missing", {}, [](ScanNode& n) { unlink((n.dir + "/TALVIXX.DAT").c_str()); }, "TALVIXX.DAT: ",
         "no door catalogue here"},
        {"catalogue with a partial record", {}, [](ScanNode& n) {
             WriteFile(n.dir + "/TALVIXX.DAT", ReadFile(n.dir + "/TALVIXX.DAT") + "0123456789");
         }, "TALVIXX.DAT: ", "ends in a partial record of 10 bytes"},
        {"no configuration", {}, [](ScanNode& n) { unlink((n.dir + "/TALVIRE1.CFG").c_str()); }, "TALVIRE1.CFG: ",
         "missing: the door halts with XC005; there is no node configuration in \"/", {}},
        {"no configuration for the node", {}, {}, "TALVIRE2.CFG: ", "missing: the door halts with XC003; \"/", {"2"}},
        {"no configuration for the node, another one there", {}, {}, "TALVIRE2.CFG: ",
         " holds TALVIRE1.CFG but no TALVIRE2.CFG: copy one to TALVIRE2.CFG and give its line 6 this node's drop-file "
         "directory", {"2"}},
        {"no configuration for no node, a node's one there", {}, [](ScanNode& n) {
             rename((n.dir + "/TALVIRE1.CFG").c_str(), (n.dir + "/TALVIRE2.CFG").c_str());
         }, "TALVIRE1.CFG: ", "it is the file the door reads when the BBS gives no node number, and \"/"},
        {"configuration path that is not there", {}, {}, "C:\\BBS\\TALVIRE1.CFG: ", "missing: the door halts with "
         "XC001 (TALVIRE_DRIVE_C is not set, so the door drops the drive C: and looks for \"/BBS/TALVIRE1.CFG\"",
         {"c:\\bbs\\talvire1.cfg"}},
    };
    for (const auto& k : cases) {
        ScanNode node = WholeNode();
        if (k.before) k.before(node);
        WriteWholeNode(node);
        if (k.after) k.after(node);
        ToolRun run = Check(node, k.words, k.asUnprivilegedUser, k.env);
        if (k.what.empty()) {
            EXPECT_EQ(run.exitCode, 0) << k.name << "\n" << run.out;
            EXPECT_EQ(LineWith(run.out, k.where, ""), "") << k.name << "\n" << run.out;
        } else {
            EXPECT_EQ(run.exitCode, k.isNote ? 0 : 1) << k.name << "\n" << run.out;
            EXPECT_NE(LineWith(run.out, (k.isNote ? "note: " : "") + k.where, k.what), "")
                << k.name << "\n" << run.out << run.err;
        }
        ExpectClosingLine(run.out, k.name);
    }
}

}  // namespace
