// Faults of the machine rather than of the caller: a full or read-only work
// directory, files that cannot be read, names that are not regular files,
// an icon list that goes away, a protocol driver that cannot be started.  Each takes the road the door's
// design gives it and ends the run with exit code 0, never a crash.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

// What a case needs of the machine beyond an ordinary user's rights.
enum class Needs {
    Nothing,
    Permissions,  // permissions that bind: root reads and writes regardless
    Mount,        // a mount namespace for the door (root)
};

struct MachineFault {
    const char* name;
    Needs needs;
    // Called once the node's files are written; one that changes the
    // node writes them again.
    void (*setUp)(ScanNode& node, DoorOptions& options);
    // Drives the door into the fault; the door then ends by itself.
    void (*drive)(DoorRun& run, ScanNode& node);
    // Console rows (from their start) that the road shows.
    std::vector<std::string> lines;
    // The end of the call log's last line, when the case looks at it.
    std::string logEnd = "";
};

void PrintTo(const MachineFault& fault, std::ostream* out) { *out << fault.name; }

void NoChange(ScanNode&, DoorOptions&) {}
// No writer ever comes: an open that waits for one waits for ever.
void FifoInPlaceOf(const std::string& path) {
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
}
void Scan(DoorRun& run, ScanNode&) { ChooseAtMenu(run, "S"); }

const char NoIcons[] = " There are no icons in your GAME.ICL file!";
const char CopyFailed[] = " Error! While Creating tempFile (Copy) [ ";

const MachineFault Faults[] = {
    {"FullWorkDirectory", Needs::Nothing,
     [](ScanNode& node, DoorOptions& options) {
         // 60 records, 2 280 bytes: the copy's second write runs out of room.
         for (int i = 0; i < 57; i++) AddIcon(node, "MORE" + std::to_string(i) + ".ICN", 10, CallerCopy::None);
         WriteNodeFiles(node);
         options.fileSizeLimit = 1500;
     },
     Scan, {std::string(CopyFailed) + " 61  ]", " Error Prossessing WORK\\", NoIcons}},
    {"ReadOnlyWorkDirectory", Needs::Permissions,
     [](ScanNode& node, DoorOptions&) { chmod((node.dir + "/WORK").c_str(), 0555); }, Scan,
     {std::string(CopyFailed) + " 75  ]", " An ERROR Occurred -- 75", " online  12"}},
    {"ReadOnlyFileSystem", Needs::Mount,
     [](ScanNode& node, DoorOptions& options) { options.readOnlyDirectory = node.dir + "/WORK"; }, Scan,
     {std::string(CopyFailed) + " 70  ]", " An ERROR Occurred -- 70", " online  12"}},
    {"UnreadableCatalogue", Needs::Permissions,
     [](ScanNode& node, DoorOptions&) { chmod((node.dir + "/TALVIXX.DAT").c_str(), 0); },
     [](DoorRun&, ScanNode&) {}, {" An ERROR Occurred -- 75", " online  4"}},
    {"UnreadableInformationFile", Needs::Permissions,
     [](ScanNode& node, DoorOptions&) { chmod((node.dir + "/GAME.TXT").c_str(), 0); }, Scan,
     {" An ERROR Occurred -- 75", " online  11"}},
    // A file that every user may open and no one can read: reading the
    // start of a process's own memory fails with EIO.
    {"InformationFileReadFails", Needs::Nothing,
     [](ScanNode& node, DoorOptions&) {
         unlink((node.dir + "/GAME.TXT").c_str());
         symlink("/proc/self/mem", (node.dir + "/GAME.TXT").c_str());
     },
     Scan, {" An ERROR Occurred -- 57", " online  11"}},
    {"IconListGoneBeforeTheCopy", Needs::Nothing, NoChange,
     [](DoorRun& run, ScanNode& node) {
         ASSERT_GT(WaitForLine(run, MenuSceneEnd, 20), 0) << Dump(run);
         unlink((node.dir + "/GAME.ICL").c_str());
         ChooseAtMenu(run, "S");
     },
     {std::string(CopyFailed) + " 53  ]", " Error Prossessing GAME.ICL", NoIcons}},
    {"IconListGoneDuringTheScan", Needs::Nothing, NoChange,
     [](DoorRun& run, ScanNode& node) {
         long at = ChooseAtMenu(run, "S");
         ASSERT_GT(WaitForLine(run, "!|1F03", 20, at), 0) << Dump(run);
         unlink((node.dir + "/GAME.ICL").c_str());
         // The scan goes on from its copy and sends all three.
         ASSERT_TRUE(WaitForConsole(run, "Good Transfer", 60)) << Dump(run);
         ExpectCallerReceived(node, {"A.ICN", "B.ICN", "C.ICN"});
     },
     {"      Good Transfer.... Transfer completed!"}},
    // Names that are not regular files: each open refuses them at once with
    // the number DOS gave a directory, the road of a file that cannot be
    // read; nothing waits for a FIFO's writer or reads a device's bytes.
    {"CatalogueIsAFifo", Needs::Nothing, [](ScanNode& node, DoorOptions&) { FifoInPlaceOf(node.dir + "/TALVIXX.DAT"); },
     [](DoorRun&, ScanNode&) {}, {" An ERROR Occurred -- 75", " online  4"}, "end error 75 location 4"},
    {"DropFileIsAFifo", Needs::Nothing, [](ScanNode& node, DoorOptions&) { FifoInPlaceOf(node.dir + "/DOOR.SYS"); },
     [](DoorRun&, ScanNode&) {}, {" An ERROR Occurred -- 75", " online  3"}, "end error 75 location 3"},
    {"IconListIsAFifo", Needs::Nothing, [](ScanNode& node, DoorOptions&) { FifoInPlaceOf(node.dir + "/GAME.ICL"); },
     Scan, {std::string(CopyFailed) + " 75  ]", " Error Prossessing GAME.ICL", NoIcons}, "end normal"},
    {"InformationFileIsADevice", Needs::Nothing,
     [](ScanNode& node, DoorOptions&) {
         unlink((node.dir + "/GAME.TXT").c_str());
         symlink("/dev/zero", (node.dir + "/GAME.TXT").c_str());
     },
     Scan, {" An ERROR Occurred -- 75", " online  11"}, "end error 75 location 11"},
    {"DriverNotExecutable", Needs::Nothing,
     [](ScanNode& node, DoorOptions&) {
         node.config.protocolDriver = node.dir + "/driver";
         WriteFile(node.config.protocolDriver, "#!/bin/sh\nexit 0\n");
         chmod(node.config.protocolDriver.c_str(), 0644);
         WriteNodeFiles(node);
     },
     Scan, {"      Transfer Error or Abort by user. Transfer incomplete!"}},
};

class MachineFaults : public ::testing::TestWithParam<MachineFault> {};

TEST_P(MachineFaults, TakeTheirRoad) {
    const MachineFault& fault = GetParam();
    if (fault.needs == Needs::Permissions && geteuid() == 0)
        GTEST_SKIP() << "root reads and writes regardless of permissions (ReadOnlyFileSystem and "
                        "InformationFileReadFails stand in)";
    if (fault.needs == Needs::Mount && !CanMountForDoor())
        GTEST_SKIP() << "no mount namespace here (ReadOnlyWorkDirectory stands in)";
    ScanNode node = MakeScanNode(std::string("machine-") + fault.name);
    // Declared after the node, so it runs before the node goes: a work
    // directory made read-only is writable again for the removal, also
    // when an ASSERT ends the test with files left in it.
    struct WritableAtEnd {
        std::string dir;
        ~WritableAtEnd() { chmod(dir.c_str(), 0755); }
    } workWritable{node.dir + "/WORK"};
    for (const char* name : {"A.ICN", "B.ICN", "C.ICN"}) AddIcon(node, name, 300, CallerCopy::None);
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    std::string log = node.dir + "/call.log";
    options.env = {{"TALVIRE_LOG", log}};
    WriteNodeFiles(node);
    fault.setUp(node, options);

    auto run = StartDoor(options, CallerFor(node));
    fault.drive(*run, node);
    int code = -1;
    ASSERT_TRUE(WaitForExit(*run, 60, &code)) << "the door did not end" << Dump(*run);
    EXPECT_EQ(code, 0) << Dump(*run);
    ConsoleScreen screen = Screen(*run);
    for (const std::string& line : fault.lines) {
        bool shown = false;
        for (int r = 1; r <= 25 && !shown; r++) shown = screen.Row(r).compare(0, line.size(), line) == 0;
        EXPECT_TRUE(shown) << "no row begins \"" << line << "\"" << Dump(*run);
    }
    if (!fault.logEnd.empty()) {
        std::string text = ReadFile(log);
        size_t last = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
        std::string lastLine = text.substr(last == std::string::npos ? 0 : last + 1);
        EXPECT_TRUE(EndsWith(lastLine, " " + fault.logEnd + "\n")) << text;
    }
    EXPECT_TRUE(ListDir(node.dir + "/WORK").empty()) << "left in the work directory";
    EXPECT_TRUE(LeftoverProcesses(*run).empty());
}

INSTANTIATE_TEST_SUITE_P(Machine, MachineFaults, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ fatal signals
// A signal of the machine's own faults ends the door from its handler,
// where nothing may allocate: the error lines on the console, the call
// log's end line, the caller's line put back and nothing left running,
// also of an outside program's group that ignores SIGTERM.
struct FatalSignal {
    const char* name;
    int signalNumber;
    bool driverRunning;  // the signal comes while the protocol driver runs
    const char* errorLine;
    const char* logEnd;
};

void PrintTo(const FatalSignal& fault, std::ostream* out) { *out << fault.name; }

// A driver that notes it runs, then waits in a child of its own; both
// ignore SIGTERM, so only SIGKILL ends them.
std::string StubbornDriver(const ScanNode& node) {
    std::string path = node.dir + "/stubborn-driver";
    WriteFile(path, "#!/bin/sh\ntrap '' TERM\n: > '" + path + ".running'\nsleep 600\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Seconds since the epoch of a log line's local date and time.
long LogLineSeconds(const std::string& line) {
    std::tm fields{};
    if (!strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &fields)) return -1;
    return static_cast<long>(timegm(&fields));
}

const FatalSignal FatalSignalCases[] = {
    {"SegvAtTheMenu", SIGSEGV, false, " An ERROR Occurred -- 51", "end error 51 location 0"},
    // Sent, not raised by a division: no division by zero, so an overflow.
    {"FpeAtTheMenu", SIGFPE, false, " An ERROR Occurred -- 6", "end error 6 location 0"},
    {"BusWhileTheDriverRuns", SIGBUS, true, " An ERROR Occurred -- 51", "end error 51 location 0"},
};

class FatalSignals : public ::testing::TestWithParam<FatalSignal> {};

TEST_P(FatalSignals, EndTheDoorInOrder) {
    const FatalSignal& fault = GetParam();
    ScanNode node = MakeScanNode(std::string("fatal-") + fault.name);
    for (const char* name : {"A.ICN", "B.ICN"}) AddIcon(node, name, 300, CallerCopy::None);
    if (fault.driverRunning) node.config.protocolDriver = StubbornDriver(node);
    WriteNodeFiles(node);
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    options.lineHangsUpOnClose = true;  // the door clears HUPCL: putting it back shows
    std::string log = node.dir + "/call.log";
    // Half an hour off any whole-hour zone: the handler's own reckoning of
    // the local time must get the zone's offset right.
    options.env = {{"TALVIRE_LOG", log}, {"TZ", "ABC-05:30"}};
    auto run = StartDoor(options, CallerFor(node));
    long menu = WaitForLine(*run, MenuSceneEnd, 20);
    ASSERT_GT(menu, 0) << Dump(*run);
    if (fault.driverRunning) {
        ChooseAtMenu(*run, "S");
        std::string running = node.config.protocolDriver + ".running";
        for (int i = 0; i < 3000 && !PathExists(running); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PathExists(running)) << Dump(*run);
    } else {
        AwaitKeyWait(*run);
    }
    EXPECT_EQ(LineSettingsAsFound(*run), 0);
    SignalDoor(*run, fault.signalNumber);

    int code = -1;
    ASSERT_TRUE(WaitForExit(*run, 30, &code)) << "the door did not end" << Dump(*run);
    EXPECT_EQ(code, 0);
    ConsoleScreen screen = Screen(*run);
    // The lines follow the cursor, over whatever the screen showed there.
    int row = screen.FindRow(fault.errorLine + std::string(" "));
    ASSERT_GT(row, 0) << Dump(*run);
    EXPECT_EQ((screen.Row(row + 1) + " ").compare(0, 11, " online  0 "), 0) << screen.Row(row + 1);

    std::string text = ReadFile(log);
    size_t last = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    ASSERT_NE(last, std::string::npos) << text;
    std::string before = text.substr(0, last);
    before = before.substr(before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1);
    std::string lastLine = text.substr(last + 1);
    static const std::regex endLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 1 "JOHN CALLER" (.*)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lastLine, m, endLine)) << text;
    EXPECT_EQ(m[1], fault.logEnd) << text;
    long gap = LogLineSeconds(lastLine) - LogLineSeconds(before);
    EXPECT_TRUE(gap >= 0 && gap < 60) << "the end line's time is off the line before it:\n" << text;

    EXPECT_EQ(LineSettingsAsFound(*run), 1);
    EXPECT_TRUE(ListDir(node.dir + "/WORK").empty()) << "left in the work directory";
    // The group's second of grace, then SIGKILL: all gone by the door's end.
    EXPECT_TRUE(LeftoverProcesses(*run).empty());
}

INSTANTIATE_TEST_SUITE_P(Machine, FatalSignals, ::testing::ValuesIn(FatalSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
