// talvire-setup check: each problem found in a node that has it, with where
// it is; nothing found in a whole node or in the demo's node.
#include <gtest/gtest.h>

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

void WriteWholeNode(ScanNode& node) {
    WriteNodeFiles(node);
    WriteFile(node.dir + "/ICONS/GAME.ZIP", "PK");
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

// The line of the output that begins with `where` and holds `what`, or "".
std::string LineWith(const std::string& out, const std::string& where, const std::string& what) {
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        if (line.compare(0, where.size(), where) == 0 && line.find(what) != std::string::npos) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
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

TEST(SetupCheck, AWholeNodeHasNoProblems) {
    ScanNode node = WholeNode();
    WriteWholeNode(node);
    ToolRun run = Check(node);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // The same file named by its path, in another case (the door upper-cases
    // its command line and finds names in any case).
    ToolRun byPath = Check(node, {node.dir + "/talvire1.cfg"});
    EXPECT_EQ(byPath.exitCode, 0) << byPath.out;

    // Without today's settings only notes, and still no problem.
    ToolOptions bare;
    bare.dir = node.dir;
    ToolRun notes = RunSetup({"check"}, bare);
    EXPECT_EQ(notes.exitCode, 0) << notes.out;
    for (const char* setting : {"note: TALVIRE_NO_RIP_OFF=Y is not set: SyncTERM",
                                "note: TALVIRE_QUICK_REPLIES=Y is not set", "note: TALVIRE_IDLE_LIMIT is not set"})
        EXPECT_NE(LineWith(notes.out, setting, ""), "") << notes.out;
    RemoveTree(node.dir);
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
    ToolRun run = RunSetup({"check"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    RemoveTree(dir);
}

// Each problem the checker knows, in a node that has it: the line says
// where (file and line, or record) and what.  Rows with an empty `what`
// are the edges that are not problems.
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
         {}, "TALVIRE2.CFG: ", "missing or unreadable: the door halts with XC003", {}, false, {{"WCNODEID", "2"}}},
        {"Wildcat node without its DOOR.SYS", [](ScanNode& n) { n.config.bbsType = "WILDCAT"; n.config.multiNode = "Y"; },
         [](ScanNode& n) {
             ConfigLines node2 = n.config;
             node2.dropFileDir = "NODE";
             WriteFile(n.dir + "/TALVIRE2.CFG", ConfigText(node2));
         }, "TALVIRE2.CFG:6: ", "no DOOR.SYS at \"NODE2\\DOOR.SYS\"", {}, false, {{"WCNODEID", "2"}}},
        {"no DOOR.SYS", {}, [](ScanNode& n) { unlink((n.dir + "/DOOR.SYS").c_str()); }, "TALVIRE1.CFG:6: ",
         "no DOOR.SYS at \".\\DOOR.SYS\": the door halts with XD002"},
        {"short DOOR.SYS", [](ScanNode& n) { n.drop.lineCount = 19; }, {}, ".\\DOOR.SYS: ", "has 19 lines"},
        {"driver not executable", [](ScanNode& n) { n.config.protocolDriver = n.dir + "/driver"; },
         [](ScanNode& n) { WriteFile(n.dir + "/driver", "#!/bin/sh\n"); }, "TALVIRE1.CFG:9: ",
         "/driver\" is not executable: the door starts it by that name"},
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
        {"DOOR.SYS that is a FIFO", {}, [](ScanNode& n) { MakeFifoAt(n.dir + "/DOOR.SYS"); }, ".\\DOOR.SYS: ",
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
         "missing or unreadable: the door halts with XC005"},
        {"no configuration for the node", {}, {}, "TALVIRE2.CFG: ", "missing or unreadable: the door halts with XC003",
         {"2"}},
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
            EXPECT_EQ(run.exitCode, 1) << k.name << "\n" << run.out;
            EXPECT_NE(LineWith(run.out, k.where, k.what), "") << k.name << "\n" << run.out << run.err;
        }
        RemoveTree(node.dir);
    }
}

}  // namespace
