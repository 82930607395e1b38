// Icon lists as third-party door games ship them: names that are not plain
// file names, an icon listed twice, a list as long as the scan can count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";

std::string ZipMembers(const std::string& zip) { return RunUnzip("-Z1 '" + zip + "' | sort"); }

// Adds a record to the list alone: the name need not be a file anywhere.
void AddListedName(ScanNode& node, const std::string& name) {
    Icon icon;
    icon.name = name;
    icon.bytes = "x";
    icon.onBbs = false;
    node.icons.push_back(icon);
}

// A record named to climb out of the working icons directory never sends
// what it names, one at a time or inside the archive: it is an icon the
// BBS lacks, and the caller's terminal is never asked for it.  Nor does a
// name that carries commands of its own reach the terminal as they stand.
TEST(ScanListNames, ANameOutsideTheIconsDirectoryIsNeverSent) {
    for (const char* key : {"C", "Z"}) {
        SCOPED_TRACE(key);
        ScanNode node = MakeScanNode(std::string("scan-names-") + key);
        node.door.askLimit = std::string(key) == "C" ? "5" : "0";
        AddIcon(node, "ABSENT.ICN", 700, CallerCopy::None);
        AddListedName(node, "..\\DOOR.SYS");
        AddListedName(node, "../DOOR.SYS");
        AddListedName(node, "X\r\n!|*");
        WriteNodeFiles(node);
        auto run = StartScanDoor(node, CallerFor(node));
        long menu = ChooseAtMenu(*run, "S");
        if (std::string(key) == "Z") {
            long choice = ChooseOnChoiceScreen(*run, "Z", menu);
            ContinueAfterTransfer(*run, choice);
        }
        ExpectOrderlyEnd(*run, node, 40);

        ConsoleScreen screen = Screen(*run);
        EXPECT_GT(screen.FindRow(" ..\\DOOR.SYS  NOT found in... "), 0) << Dump(*run);
        EXPECT_GT(screen.FindRow(" ../DOOR.SYS  NOT found in... "), 0);
        EXPECT_EQ(CountOf(ConsoleText(*run), " ...Working Icons Directory (ICONS\\)!!"), 3);
        EXPECT_EQ(screen.Text(10, 31, 2), "4 ");  // all four missing
        std::string line = LineReceived(*run);
        EXPECT_EQ(CountOf(line, "!|1F030000"), 1);
        EXPECT_NE(line.find("!|1F030000ABSENT.ICN" + LineEnd), std::string::npos);
        EXPECT_NE(line.find("<>Scanning Icon:  ..\\DOOR.SYS<>"), std::string::npos);
        EXPECT_NE(line.find("<>Scanning Icon:  X?\?!?*<>"), std::string::npos);
        EXPECT_EQ(line.find("X\r\n!|*"), std::string::npos);

        std::vector<std::string> received = ListDir(node.disk);
        if (std::string(key) == "C") {
            EXPECT_EQ(received, std::vector<std::string>{"ABSENT.ICN"});
            ExpectCallerReceived(node, {"ABSENT.ICN"});
        } else {
            EXPECT_EQ(received, std::vector<std::string>{"GAME.zip"});
            EXPECT_EQ(ZipMembers(node.disk + "/GAME.zip"), "ABSENT.ICN\n");
        }
    }
}

// An icon listed twice (also in another case) goes into the send list once,
// so the archiver builds the archive and the caller gets each icon once.
TEST(ScanListNames, AnIconListedTwiceIsSentOnce) {
    ScanNode node = MakeScanNode("scan-twice");
    node.door.askLimit = "0";
    node.config.archiverProgram = RecordingWrapper(node, "archiver", "/usr/bin/7z");
    AddIcon(node, "TWICE.ICN", 900, CallerCopy::None);
    AddIcon(node, "ONCE.ICN", 800, CallerCopy::OtherSize);
    AddIcon(node, "TWICE.ICN", 900, CallerCopy::None);
    node.icons.push_back(node.icons[0]);
    node.icons.back().name = "twice.icn";  // the BBS's TWICE.ICN, found without regard to case
    node.icons.back().onBbs = false;
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    long choice = ChooseOnChoiceScreen(*run, "Z", menu);
    ASSERT_GT(choice, 0);
    EXPECT_NE(LineReceived(*run).find("TALVIRE detects that you are missing 4 icons.", menu), std::string::npos);
    ContinueAfterTransfer(*run, choice);
    ExpectOrderlyEnd(*run, node);

    std::string icons = node.dir + "/ICONS/";
    EXPECT_EQ(ReadFile(node.dir + "/archiver.list"), icons + "TWICE.ICN\r\n" + icons + "ONCE.ICN\r\n");
    EXPECT_GT(Screen(*run).FindRow("      Good Transfer.... Transfer completed!"), 0) << Dump(*run);
    EXPECT_EQ(ZipMembers(node.disk + "/GAME.zip"), "ONCE.ICN\nTWICE.ICN\n");
}

// A node whose list names one icon, which the caller has, `records` times.
ScanNode NodeWithListOf(const std::string& tag, int records) {
    ScanNode node = MakeScanNode(tag);
    AddIcon(node, "SAME.ICN", 300, CallerCopy::Same);
    WriteNodeFiles(node);
    std::string record = ReadFile(node.dir + "/GAME.ICL");
    std::string list;
    list.reserve(record.size() * records);
    for (int i = 0; i < records; i++) list += record;
    WriteFile(node.dir + "/GAME.ICL", list);
    return node;
}

// The longest list the scan counts: 32 767 records, every one answered at
// once and passing, so both passes run over all of them.
TEST(ScanListNames, ALongestListIsScannedToTheEnd) {
    ScanNode node = NodeWithListOf("scan-longest", 32767);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ASSERT_GT(WaitForLine(*run, "<>32767<>", 30, menu), 0) << Dump(*run);
    ContinueAtClosingScreen(*run, menu, 240);
    ExpectOrderlyEnd(*run, node);
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.FindRow("An ERROR Occurred"), 0) << Dump(*run);
    EXPECT_EQ(CountOf(ConsoleText(*run), "Only the first"), 0);
    EXPECT_EQ(screen.Text(9, 31, 6), "32767 ");
    EXPECT_EQ(screen.Text(10, 31, 2), "0 ");
    EXPECT_EQ(CountOf(LineReceived(*run), "!|1F030000SAME.ICN" + LineEnd), 32767);
}

// A longer list: the scan asks for the first 32 767 icons, as the caller's
// screen says, and the sysop's console tells how many were listed.
TEST(ScanListNames, AListPastTheLongestIsCutWithANoteToTheSysop) {
    ScanNode node = NodeWithListOf("scan-past-longest", 40000);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ASSERT_TRUE(WaitForConsole(*run, " Only the first 32767 of the 40000 icons listed are scanned!", 30)) << Dump(*run);
    ASSERT_GT(WaitForLine(*run, "!|1F030000SAME.ICN", 30, menu), 0) << Dump(*run);
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.FindRow(" Only the first 32767 of the 40000 icons listed are scanned!"), 16) << Dump(*run);
    EXPECT_EQ(screen.Text(8, 31, 6), "32767 ");
    std::string line = LineReceived(*run);
    EXPECT_NE(line.find("<>32767<>"), std::string::npos);
    EXPECT_EQ(line.find("<>40000<>"), std::string::npos);
    HangUp(*run);
    EXPECT_TRUE(WaitForExit(*run, 30)) << Dump(*run);
}

}  // namespace
