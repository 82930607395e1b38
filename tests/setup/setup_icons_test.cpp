// talvire-setup icons ...: icon lists made from a directory, listed, and
// read by a real scan of the door.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"
#include "setup_run.h"

using namespace scantest;

namespace {

ToolRun RunInDir(const std::string& dir, const std::vector<std::string>& args) {
    ToolOptions options;
    options.dir = dir;
    return RunSetup(args, options);
}

// One record per plain file in name order, the name upper-cased, size and
// local date, every other byte 0; hidden files and directories left out.
TEST(SetupIcons, MakeWritesOneFreshRecordPerFileInNameOrder) {
    TempDir temp("setup-icons");
    const std::string& dir = temp.path;
    std::string icons = dir + "/icons";
    mkdir(icons.c_str(), 0777);
    mkdir((icons + "/SUB").c_str(), 0777);
    WriteFile(icons + "/b.icn", "12345");
    SetFileDate(icons + "/b.icn", "01-31-1994", "23:59:30");
    WriteFile(icons + "/A.ICN", "abc");
    SetFileDate(icons + "/A.ICN", "12-01-2025", "00:00:10");
    WriteFile(icons + "/.hidden", "x");

    ToolRun make = RunInDir(dir, {"icons", "make", "GAME.ICL", "icons"});
    ASSERT_EQ(make.exitCode, 0) << make.err;
    EXPECT_EQ(make.out, "GAME.ICL: 2 icons\n");
    EXPECT_EQ(ReadFile(dir + "/GAME.ICL"),
              IconRecordBytes({"A.ICN", 3, "12-01-25"}) + IconRecordBytes({"B.ICN", 5, "01-31-94"}));

    ToolRun list = RunInDir(dir, {"icons", "list", "GAME.ICL"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "A.ICN                 3  12-01-25\n"
                        "B.ICN                 5  01-31-94\n");
}

// A name that does not fit, or two files that are one icon in upper case:
// refused, and the list keeps its old bytes.
TEST(SetupIcons, MakeRefusesNamesTheListCannotHold) {
    const struct {
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {{"OK.ICN", "LONGNAME1234.ICN"}, "an icon's name holds at most 12 characters; this one has 16"},
        {{"X.ICN", "x.icn"}, "two files are both the icon \"X.ICN\""},
    };
    for (const auto& k : cases) {
        TempDir temp("setup-icons-refuse");
        const std::string& dir = temp.path;
        mkdir((dir + "/icons").c_str(), 0777);
        for (const std::string& name : k.files) WriteFile(dir + "/icons/" + name, "data");
        const std::string before = IconRecordBytes({"OLD.ICN", 9, "01-01-94"});
        WriteFile(dir + "/GAME.ICL", before);
        ToolRun make = RunInDir(dir, {"icons", "make", "GAME.ICL", "icons"});
        EXPECT_EQ(make.exitCode, 1);
        EXPECT_NE(make.err.find(k.message), std::string::npos) << make.err;
        EXPECT_EQ(ReadFile(dir + "/GAME.ICL"), before);
        EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"GAME.ICL", "icons"}));
    }
}

// A scan asks for the first 32 767 icons of a list: a directory of one more
// makes no list, and the old one stays; at 32 767 the list is made.
TEST(SetupIcons, MakeRefusesMoreIconsThanAScanAsksFor) {
    TempDir temp("setup-icons-many");
    const std::string& dir = temp.path;
    mkdir((dir + "/icons").c_str(), 0777);
    for (int i = 0; i < 32768; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "I%05d.ICN", i);
        WriteFile(dir + "/icons/" + name, "");
    }
    const std::string before = IconRecordBytes({"OLD.ICN", 9, "01-01-94"});
    WriteFile(dir + "/GAME.ICL", before);
    ToolRun refused = RunInDir(dir, {"icons", "make", "GAME.ICL", "icons"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("icons: 32768 icons, and a scan asks for the first 32767 only"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(dir + "/GAME.ICL"), before);

    unlink((dir + "/icons/I00000.ICN").c_str());
    ToolRun made = RunInDir(dir, {"icons", "make", "GAME.ICL", "icons"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "GAME.ICL: 32767 icons\n");
}

TEST(SetupIcons, ListReportsAPartialRecord) {
    TempDir temp("setup-icons-partial");
    const std::string& dir = temp.path;
    WriteFile(dir + "/GAME.ICL", IconRecordBytes({"ONE.ICN", 1, "01-01-94"}) + "12345");
    ToolRun list = RunInDir(dir, {"icons", "list", "GAME.ICL"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.out, "ONE.ICN               1  01-01-94\n");
    EXPECT_NE(list.err.find("ends in 5 bytes that are not a whole record"), std::string::npos) << list.err;
}

// The door scans with a list the tool made from its working icons
// directory: it finds the icons the caller has with the same size and
// date, and sends the others.
TEST(SetupIcons, ADoorScanReadsTheListItMade) {
    ScanNode node = MakeScanNode("setup-icons-scan");
    AddIcon(node, "SAME1.ICN", 1200, CallerCopy::Same);
    AddIcon(node, "OLDER.ICN", 900, CallerCopy::OtherDate);
    AddIcon(node, "SAME2.ICN", 300, CallerCopy::Same);
    AddIcon(node, "ABSENT.ICN", 2000, CallerCopy::None);
    WriteNodeFiles(node);
    WriteFile(node.dir + "/GAME.ICL", "");
    ToolRun make = RunInDir(node.dir, {"icons", "make", "GAME.ICL", "ICONS"});
    ASSERT_EQ(make.exitCode, 0) << make.err;

    auto run = StartScanDoor(node, CallerFor(node));
    ChooseAtMenu(*run, "S");
    ExpectOrderlyEnd(*run, node, 40);
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(9, 31, 2), "2 ") << Dump(*run);   // found
    EXPECT_EQ(screen.Text(10, 31, 2), "2 ") << Dump(*run);  // missing
    ExpectCallerReceived(node, {"OLDER.ICN", "ABSENT.ICN"});
}

}  // namespace
