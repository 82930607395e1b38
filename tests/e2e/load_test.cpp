// Sixteen nodes of one BBS running the door at the same time: one door
// directory (catalogue, icon list, icons, work directory) and a DOOR.SYS
// directory and configuration file per node, each node with a caller of
// its own who lacks a different set of icons.  Half choose each missing
// icon on its own (C), half the archive of the missing ones (Z).  Every
// caller ends with exactly its own missing icons, and nothing of the scans
// stays behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

constexpr int NodeCount = 16;
const std::vector<std::string> IconNames = {"A.ICN", "B.ICN", "C.ICN", "D.ICN", "E.ICN", "F.ICN"};

// Caller n has icon k of the first four when bit k of n is set; the last
// two it always lacks, so that every caller lacks at least two and no two
// lack the same set.
bool CallerHas(int node, size_t icon) { return icon < 4 && ((node >> icon) & 1) != 0; }

std::set<std::string> Missing(int node) {
    std::set<std::string> names;
    for (size_t k = 0; k < IconNames.size(); k++)
        if (!CallerHas(node, k)) names.insert(IconNames[k]);
    return names;
}

std::set<std::string> ArchiveEntries(const std::string& archive) {
    std::set<std::string> names;
    std::string list = RunUnzip("-Z1 '" + archive + "'");
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) names.insert(list.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

struct Node {
    int number = 0;
    std::string disk;
    char choice = 'C';
    DoorRunPtr run{nullptr, nullptr};
    int exitCode = -1;
    bool ended = false;
};

// One caller's whole call: the scan, its choice, the transfer, the
// closing screen.
void Call(Node& node) {
    DoorRun& run = *node.run;
    long at = ChooseAtMenu(run, "S");
    at = ChooseOnChoiceScreen(run, std::string(1, node.choice), at, 90);
    ContinueAfterTransfer(run, at);
    node.ended = WaitForExit(run, 120, &node.exitCode);
}

TEST(Load, SixteenNodesSharingOneDoorEachGetTheirOwnIcons) {
    // The door's directory as one node would have it; the nodes' own files
    // are added below.  Made before the nodes' runs, it goes after them.
    ScanNode shared = MakeScanNode("load-door");
    shared.door.askLimit = "1";
    for (const std::string& name : IconNames) AddIcon(shared, name, 2000 + name[0], CallerCopy::None);
    WriteNodeFiles(shared);
    const std::string& door = shared.dir;

    Node nodes[NodeCount];
    for (int i = 0; i < NodeCount; i++) {
        Node& node = nodes[i];
        node.number = i + 1;
        node.choice = i % 2 == 0 ? 'C' : 'Z';
        std::string n = std::to_string(node.number);
        ConfigLines config;
        config.dropFileDir = "NODE" + n;
        config.workDir = "WORK";
        config.protocolDriver = ZmodemDriverBinary();
        WriteFile(door + "/TALVIRE" + n + ".CFG", ConfigText(config));
        mkdir((door + "/NODE" + n).c_str(), 0777);
        WriteFile(door + "/NODE" + n + "/DOOR.SYS", DoorSysText(DropFileLines{}));
        node.disk = door + "/CALLER" + n;
        mkdir(node.disk.c_str(), 0777);
        for (size_t k = 0; k < IconNames.size(); k++) {
            if (!CallerHas(i, k)) continue;
            WriteFile(node.disk + "/" + IconNames[k], ReadFile(door + "/ICONS/" + IconNames[k]));
            SetFileDate(node.disk + "/" + IconNames[k], "01-31-94");
        }
    }
    std::vector<std::string> doorFiles = ListDir(door);

    for (Node& node : nodes) {
        DoorOptions options;
        options.dir = door;
        options.args = {std::to_string(node.number), "GAME"};
        CallerProfile caller;
        caller.diskDir = node.disk;
        node.run = StartDoor(options, caller);
    }
    std::vector<std::thread> calls;
    for (Node& node : nodes) calls.emplace_back(Call, std::ref(node));
    for (std::thread& call : calls) call.join();

    for (Node& node : nodes) {
        SCOPED_TRACE("node " + std::to_string(node.number) + " choosing " + node.choice);
        ASSERT_TRUE(node.ended) << Dump(*node.run);
        EXPECT_EQ(node.exitCode, 0);
        EXPECT_TRUE(LeftoverProcesses(*node.run).empty());
        std::set<std::string> had, missing = Missing(node.number - 1);
        for (size_t k = 0; k < IconNames.size(); k++)
            if (CallerHas(node.number - 1, k)) had.insert(IconNames[k]);
        std::set<std::string> received;
        for (const std::string& name : ListDir(node.disk))
            if (!had.count(name)) received.insert(name);
        if (node.choice == 'C') {
            EXPECT_EQ(received, missing);
            for (const std::string& name : missing)
                EXPECT_EQ(ReadFile(node.disk + "/" + name), ReadFile(door + "/ICONS/" + name)) << name;
        } else {
            EXPECT_EQ(received, std::set<std::string>{"GAME.zip"});
            std::string archive = node.disk + "/GAME.zip";
            EXPECT_EQ(ArchiveEntries(archive), missing);
            for (const std::string& name : missing)
                EXPECT_EQ(RunUnzip("-p '" + archive + "' '" + name + "'"), ReadFile(door + "/ICONS/" + name))
                    << name;
        }
    }
    EXPECT_TRUE(ListDir(door + "/WORK").empty()) << "a scan's file or archive directory was left";
    EXPECT_EQ(ListDir(door), doorFiles);
}

}  // namespace
