// Two nodes scanning at the same time with one shared work directory: each
// works only in temporary files and archives of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

TEST(ScanNodes, TwoNodesSharingTheWorkDirectoryKeepApart) {
    TempDir sharedDir("scan-shared-work");
    const std::string& shared = sharedDir.path;
    ScanNode nodes[2] = {MakeScanNode("scan-node-a"), MakeScanNode("scan-node-b")};
    const char* prefixes[2] = {"NODEA", "NODEB"};
    for (int i = 0; i < 2; i++) {
        ScanNode& node = nodes[i];
        node.config.workDir = shared;
        node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
        std::string p = prefixes[i];
        AddIcon(node, p + "1.ICN", 1000 + i, CallerCopy::None);
        AddIcon(node, p + "2.ICN", 2000 + i, CallerCopy::None);
        AddIcon(node, p + "3.ICN", 3000 + i, CallerCopy::OtherSize);
        WriteNodeFiles(node);
    }
    // Both start together, so both scans make their names in the same
    // moments, from the same clock.
    auto runA = StartScanDoor(nodes[0], CallerFor(nodes[0]));
    auto runB = StartScanDoor(nodes[1], CallerFor(nodes[1]));
    long menuA = WaitForLine(*runA, MenuSceneEnd, 20);
    long menuB = WaitForLine(*runB, MenuSceneEnd, 20);
    ASSERT_GT(menuA, 0);
    ASSERT_GT(menuB, 0);
    AwaitKeyWait(*runA);
    AwaitKeyWait(*runB);
    SendToDoor(*runA, "S");
    SendToDoor(*runB, "S");

    DoorRun* runs[2] = {runA.get(), runB.get()};
    std::string lists[2];
    for (int i = 0; i < 2; i++) {
        ScanNode& node = nodes[i];
        int code = -1;
        ASSERT_TRUE(WaitForExit(*runs[i], 40, &code));
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(LeftoverProcesses(*runs[i]).empty());
        std::string p = prefixes[i];
        std::string icons = node.dir + "/ICONS/";
        EXPECT_EQ(ReadFile(node.dir + "/driver.list"),
                  icons + p + "1.ICN\r\n" + icons + p + "2.ICN\r\n" + icons + p + "3.ICN\r\n");
        ExpectCallerReceived(node, {p + "1.ICN", p + "2.ICN"});
        EXPECT_EQ(Screen(*runs[i]).Text(10, 31, 2), "3 ");
        lists[i] = ReadFile(node.dir + "/driver.tail");
        EXPECT_EQ(lists[i].find("port 1 pB1024 sz @" + shared + "/"), 0u) << lists[i];
    }
    EXPECT_NE(lists[0], lists[1]);  // each its own send list
    EXPECT_TRUE(ListDir(shared).empty());
}

// Nodes 1 and 2 of one BBS run the door in its one directory, with their
// own configuration and DOOR.SYS, and both callers ask for an archive of
// their missing icons at once: both archives are named GAME.zip, and each
// caller gets exactly the icons it lacks.
TEST(ScanNodes, TwoNodesChoosingTheArchiveAtOnceEachGetTheirOwn) {
    ScanNode node = MakeScanNode("scan-nodes-zip");
    node.door.askLimit = "0";
    for (const char* name : {"ICON1.ICN", "ICON2.ICN", "ICON3.ICN"}) AddIcon(node, name, 1500, CallerCopy::None);
    WriteNodeFiles(node);
    ConfigLines second = node.config;
    second.dropFileDir = "NODE2";
    mkdir((node.dir + "/NODE2").c_str(), 0777);
    WriteFile(node.dir + "/TALVIRE2.CFG", ConfigText(second));
    WriteFile(node.dir + "/NODE2/DOOR.SYS", DoorSysText(node.drop));

    // Caller 1 has icon 1, caller 2 has icon 2.
    std::string disks[2] = {node.disk, node.dir + "/CALLER2"};
    mkdir(disks[1].c_str(), 0777);
    for (int i = 0; i < 2; i++) {
        WriteFile(disks[i] + "/" + node.icons[i].name, node.icons[i].bytes);
        SetFileDate(disks[i] + "/" + node.icons[i].name, node.icons[i].date);
    }
    DoorRunPtr runs[2] = {DoorRunPtr(nullptr, nullptr), DoorRunPtr(nullptr, nullptr)};
    for (int i = 0; i < 2; i++) {
        DoorOptions options;
        options.dir = node.dir;
        options.args = {std::to_string(i + 1), "GAME"};
        CallerProfile profile;
        profile.diskDir = disks[i];
        runs[i] = StartDoor(options, profile);
    }
    long choices[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_GT(WaitForLine(*runs[i], MenuSceneEnd, 20), 0) << Dump(*runs[i]);
    }
    // Both doors wait for their key before either gets it, so that the two
    // go on at once.
    for (auto& run : runs) AwaitKeyWait(*run);
    for (auto& run : runs) SendToDoor(*run, "S");
    for (int i = 0; i < 2; i++) {
        choices[i] = WaitForLine(*runs[i], ChoiceSceneEnd, 30);
        ASSERT_GT(choices[i], 0) << Dump(*runs[i]);
    }
    for (auto& run : runs) AwaitKeyWait(*run);
    for (auto& run : runs) SendToDoor(*run, "Z");
    for (int i = 0; i < 2; i++) ContinueAfterTransfer(*runs[i], choices[i]);

    const char* expected[2] = {"ICON2.ICN\nICON3.ICN\n", "ICON1.ICN\nICON3.ICN\n"};
    for (int i = 0; i < 2; i++) {
        int code = -1;
        ASSERT_TRUE(WaitForExit(*runs[i], 40, &code)) << Dump(*runs[i]);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(LeftoverProcesses(*runs[i]).empty());
        EXPECT_EQ(RunUnzip("-Z1 '" + disks[i] + "/GAME.zip' | sort"), expected[i]) << i + 1;
    }
    EXPECT_TRUE(ListDir(node.dir + "/WORK").empty());
    EXPECT_FALSE(PathExists(node.dir + "/GAME.zip"));
}

}  // namespace
