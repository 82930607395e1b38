// Faults of the machine rather than of the caller: a full or read-only work
// directory, files that cannot be read, names that are not regular files,
// an icon list that goes away, a protocol driver that cannot be started.  Each takes the road the door's
// design gives it and ends the run with exit code 0, never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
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

}  // namespace
